// udisks2 over the system bus with sd-bus.
#include "platform/udisks.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace platform {
namespace {

const char kService[] = "org.freedesktop.UDisks2";
const char kManager[] = "/org/freedesktop/UDisks2/Manager";
const char kBlock[] = "org.freedesktop.UDisks2.Block";
const char kFilesystem[] = "org.freedesktop.UDisks2.Filesystem";

// Queries answer at once; the unmount, mount and open may wait for a password prompt.
const uint64_t kQueryTimeoutUs = 3ull * 1000 * 1000;
const uint64_t kActionTimeoutUs = 120ull * 1000 * 1000;

// Holds the error of one bus call and frees its name and message at the end of the scope, so texts
// taken from it must be copied before that.
class BusError {
public:
    ~BusError() { sd_bus_error_free(&_e); }
    sd_bus_error* get() { return &_e; }
    const sd_bus_error* get() const { return &_e; }

private:
    sd_bus_error _e = SD_BUS_ERROR_NULL;
};

// Owns one reference to a reply message. Strings and descriptors read from the message belong to
// it, so callers copy them before the Reply goes out of scope. out() is meant for an empty Reply:
// a second call through it would overwrite the pointer without releasing the first message.
class Reply {
public:
    ~Reply() { sd_bus_message_unref(_m); }
    sd_bus_message** out() { return &_m; }
    sd_bus_message* get() const { return _m; }

private:
    sd_bus_message* _m = nullptr;
};

bool fail(UdisksError& error, UdisksFailure kind, const std::string& message)
{
    error.kind = kind;
    error.message = message;
    return false;
}

// Sorts a failed call into a kind the caller can act on. The D-Bus error name decides where there
// is one; r, a negative errno value, counts only without a name, as when the connection itself
// broke. NotAuthorized is matched as a prefix because udisks2 has longer names that start with it,
// such as NotAuthorizedDismissed.
bool failFromBus(UdisksError& error, const BusError& bus, int r)
{
    const sd_bus_error* e = bus.get();
    const std::string name = e->name ? e->name : "";
    std::string message = e->message ? e->message : std::strerror(-r);
    UdisksFailure kind = UdisksFailure::Other;
    if (name == "org.freedesktop.UDisks2.Error.DeviceBusy")
        kind = UdisksFailure::Busy;
    else if (name.rfind("org.freedesktop.UDisks2.Error.NotAuthorized", 0) == 0
             || name == "org.freedesktop.DBus.Error.AccessDenied")
        kind = UdisksFailure::NotAuthorized;
    else if (name == "org.freedesktop.DBus.Error.ServiceUnknown" || name == "org.freedesktop.DBus.Error.NoReply"
             || name == "org.freedesktop.DBus.Error.Spawn.ChildExited"
             || name == "org.freedesktop.DBus.Error.TimedOut" || name == "org.freedesktop.DBus.Error.NameHasNoOwner")
        kind = UdisksFailure::NoService;
    else if (name.empty() && (r == -ENOTCONN || r == -ECONNRESET || r == -ETIMEDOUT))
        kind = UdisksFailure::NoService;
    // udisks2 adds "GDBus.Error:..." prefixes to some texts; keep them: they name the cause.
    return fail(error, kind, message);
}

// An empty a{sv}, or one with "flags" as int32.
int appendOptions(sd_bus_message* m, const int* flags)
{
    int r = sd_bus_message_open_container(m, 'a', "{sv}");
    if (r < 0)
        return r;
    // Without flags the container is still opened and closed, because the method's signature
    // demands the argument even when it has no entries.
    if (flags) {
        r = sd_bus_message_append(m, "{sv}", "flags", "i", *flags);
        if (r < 0)
            return r;
    }
    return sd_bus_message_close_container(m);
}

// Calls a method of udisks2 on bus; args appends the call's arguments. reply receives the answer.
bool callMethod(sd_bus* bus, const std::string& object, const char* interface, const char* method,
                const std::function<int(sd_bus_message*)>& args, uint64_t timeoutUs, Reply& reply,
                UdisksError& error)
{
    // This function holds the reference to call and has to drop it on both ways out: after a
    // failure to build the message and after the bus call.
    sd_bus_message* call = nullptr;
    int r = sd_bus_message_new_method_call(bus, &call, kService, object.c_str(), interface, method);
    if (r >= 0)
        r = args(call);
    if (r < 0) {
        // call is still null when the message could not be created; sd_bus_message_unref accepts
        // that.
        sd_bus_message_unref(call);
        return fail(error, UdisksFailure::Other, std::strerror(-r));
    }
    BusError busError;
    r = sd_bus_call(bus, call, timeoutUs, busError.get(), reply.out());
    sd_bus_message_unref(call);
    if (r < 0)
        return failFromBus(error, busError, r);
    return true;
}

} // namespace

// A failed connection is not reported here: _bus stays null, and objectOf, which the other methods
// call before they use the bus, turns that into NoService. Interactive authorization lets the
// system ask the user for a password during a call, which is why actions get the long timeout.
UdisksClient::UdisksClient()
{
    if (sd_bus_open_system(&_bus) < 0)
        _bus = nullptr;
    else
        sd_bus_set_allow_interactive_authorization(_bus, 1);
}

UdisksClient::~UdisksClient()
{
    if (_bus)
        sd_bus_flush_close_unref(_bus);
}

// Asks udisks2 for the D-Bus object that stands for a device node; the calls on the device itself
// need that object path. The answer is an array of object paths, of which the first is taken. An
// empty array makes the read return 0 and ends as NoDevice.
bool UdisksClient::objectOf(const std::string& devicePath, std::string& object, UdisksError& error)
{
    if (!_bus)
        return fail(error, UdisksFailure::NoService, "the system bus cannot be reached");
    Reply reply;
    const auto args = [&](sd_bus_message* m) {
        // One dictionary entry, "path" with a string variant, describes the device; the method's
        // options follow as a second, empty dictionary.
        const int r = sd_bus_message_append(m, "a{sv}", 1, "path", "s", devicePath.c_str());
        return r < 0 ? r : appendOptions(m, nullptr);
    };
    if (!callMethod(_bus, kManager, "org.freedesktop.UDisks2.Manager", "ResolveDevice", args, kQueryTimeoutUs, reply,
                    error))
        return false;
    const char* path = nullptr;
    if (sd_bus_message_enter_container(reply.get(), 'a', "o") < 0 || sd_bus_message_read(reply.get(), "o", &path) <= 0
        || !path)
        return fail(error, UdisksFailure::NoDevice, "udisks2 does not know " + devicePath);
    // path points into the reply, so the text is copied while the reply still lives.
    object = path;
    return true;
}

// Reads the four properties one by one into a local copy and hands it over only when all have
// arrived, so identity is unchanged on failure.
bool UdisksClient::identity(const std::string& devicePath, BlockIdentity& identity, UdisksError& error)
{
    std::string object;
    if (!objectOf(devicePath, object, error))
        return false;
    BlockIdentity found;
    const struct {
        const char* property;
        std::string* into;
    } wanted[] = {{"IdType", &found.fsType}, {"IdVersion", &found.version}, {"IdLabel", &found.label},
                  {"IdUUID", &found.uuid}};
    for (const auto& w : wanted) {
        // Each round has an error of its own, so sd-bus gets an empty one for every property.
        BusError bus;
        char* value = nullptr;
        const int r = sd_bus_get_property_string(_bus, kService, object.c_str(), kBlock, w.property, bus.get(), &value);
        if (r < 0)
            return failFromBus(error, bus, r);
        *w.into = value ? value : "";
        // sd-bus allocates the string and leaves it to the caller to free.
        free(value);
    }
    identity = found;
    return true;
}

// The && keeps the order: object is filled before Unmount is called on it, and a device that
// cannot be resolved ends the method with the error from objectOf.
bool UdisksClient::unmount(const std::string& devicePath, UdisksError& error)
{
    std::string object;
    Reply reply;
    return objectOf(devicePath, object, error)
        && callMethod(_bus, object, kFilesystem, "Unmount", [](sd_bus_message* m) { return appendOptions(m, nullptr); },
                      kActionTimeoutUs, reply, error);
}

// Has udisks2 open the block device for reading and writing and pass the descriptor over the bus.
// On success the caller owns fd and has to close it.
bool UdisksClient::openExclusive(const std::string& devicePath, int& fd, UdisksError& error)
{
    std::string object;
    Reply reply;
    // On a block device Linux refuses an O_EXCL open with EBUSY while the device is mounted or
    // otherwise claimed.
    const int flags = O_EXCL;
    const auto args = [&](sd_bus_message* m) {
        const int r = sd_bus_message_append(m, "s", "rw");
        return r < 0 ? r : appendOptions(m, &flags);
    };
    if (!objectOf(devicePath, object, error)
        || !callMethod(_bus, object, kBlock, "OpenDevice", args, kActionTimeoutUs, reply, error))
        return false;
    int received = -1;
    if (sd_bus_message_read(reply.get(), "h", &received) <= 0 || received < 0)
        return fail(error, UdisksFailure::Other, "udisks2 returned no device descriptor");
    // The reply owns the descriptor it carries.
    fd = fcntl(received, F_DUPFD_CLOEXEC, 3);
    // Numbers from 3 up keep the duplicate off standard input, output and error even where one of
    // those is closed. A failed duplication leaves -1 in fd.
    if (fd < 0)
        return fail(error, UdisksFailure::Other, std::strerror(errno));
    return true;
}

// Lets udisks2 choose the mount point and copies it out of the reply. mountPoint is written only
// on success.
bool UdisksClient::mount(const std::string& devicePath, std::string& mountPoint, UdisksError& error)
{
    std::string object;
    Reply reply;
    if (!objectOf(devicePath, object, error)
        || !callMethod(_bus, object, kFilesystem, "Mount", [](sd_bus_message* m) { return appendOptions(m, nullptr); },
                       kActionTimeoutUs, reply, error))
        return false;
    const char* path = nullptr;
    if (sd_bus_message_read(reply.get(), "s", &path) <= 0 || !path)
        return fail(error, UdisksFailure::Other, "udisks2 did not say where it mounted the card");
    mountPoint = path;
    return true;
}

} // namespace platform
