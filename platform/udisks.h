#pragma once
// The desktop's disk service, udisks2, on the system bus: what it knows of a block device, and
// the unmount, open and mount that a desktop user (not root) may do through it. udisks2 asks
// polkit, which may ask for a password through the desktop's own agent.
#include "platform/block_identity.h"

#include <string>

struct sd_bus;

namespace platform {

// Why a call failed, as far as a caller must tell it apart.
enum class UdisksFailure {
    None,
    NoService,       // no system bus, or udisks2 not running / not answering
    NoDevice,        // udisks2 does not know the device
    Busy,            // the file system is in use (a program holds a file or folder of it)
    NotAuthorized,   // polkit said no (or the password prompt was dismissed)
    Other,
};

struct UdisksError {
    UdisksFailure kind = UdisksFailure::None;
    std::string message;   // udisks2's own text, or the bus error
};

class UdisksClient {
public:
    UdisksClient();
    ~UdisksClient();
    UdisksClient(const UdisksClient&) = delete;
    UdisksClient& operator=(const UdisksClient&) = delete;

    // False when the system bus cannot be reached.
    bool connected() const { return _bus != nullptr; }

    // IdType, IdVersion, IdLabel, IdUUID of the block device.
    bool identity(const std::string& devicePath, BlockIdentity& identity, UdisksError& error);
    // Filesystem.Unmount.
    bool unmount(const std::string& devicePath, UdisksError& error);
    // Block.OpenDevice("rw", {flags: O_EXCL}): a descriptor the caller owns.
    bool openExclusive(const std::string& devicePath, int& fd, UdisksError& error);
    // Filesystem.Mount; mountPoint receives where it was mounted.
    bool mount(const std::string& devicePath, std::string& mountPoint, UdisksError& error);

private:
    bool objectOf(const std::string& devicePath, std::string& object, UdisksError& error);

    ::sd_bus* _bus = nullptr;
};

} // namespace platform
