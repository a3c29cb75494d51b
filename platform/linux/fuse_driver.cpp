/*
 * Finds the process behind a FUSE block mount from what /proc shows, and runs its program again
 * later with the same options. findFuseDriver ties the first half together: readProcesses gathers
 * facts, chooseFuseDriver judges them without touching a file, programOf settles the path and
 * trustedProgram checks it. This has to happen while the driver still runs, since its /proc
 * entries vanish with it. After the unmount, waitForProcessEnd covers the driver's exit, and
 * startFuseDriver needs only the saved FuseDriver, the device and the mount point.
 */
#include "platform/fuse_driver.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/sysmacros.h>
#include <algorithm>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform {
namespace {

// Arguments in cmdline each end in a NUL byte, so an empty argument in the middle is kept as an
// empty string. A process with no readable command line gives an empty list.
std::vector<std::string> commandLineOf(const std::string& processDir)
{
    std::ifstream in(processDir + "/cmdline", std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> argv;
    size_t start = 0;
    while (start < raw.size()) {
        size_t end = raw.find('\0', start);
        if (end == std::string::npos)
            end = raw.size();
        argv.push_back(raw.substr(start, end - start));
        start = end + 1;
    }
    return argv;
}

// Reads to the end instead of asking for the size, because files under /proc report a size of 0. A
// file that cannot be opened gives an empty string.
std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string linkTarget(const std::string& link)
{
    char target[4096];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0)
        return {};
    // readlink adds no terminating NUL, so the length has to come from n.
    return std::string(target, static_cast<size_t>(n));
}

// The driver's program file: what the process runs, unless that file is gone (updated since).
std::string programOf(const std::string& exe, const std::string& argv0)
{
    // After a package update the kernel reports "/usr/sbin/x (deleted)". That path cannot be run,
    // so the command line's name is used to find the replacement.
    if (!exe.empty() && exe.find(" (deleted)") == std::string::npos)
        return exe;
    if (!argv0.empty() && argv0[0] == '/')
        return argv0;
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name.
    const std::string name = argv0.substr(argv0.rfind('/') + 1);
    if (name.empty())
        return {};
    // A fixed list of system folders instead of PATH, so the environment has no say in which
    // program is found.
    for (const char* dir : {"/sbin/", "/usr/sbin/", "/bin/", "/usr/bin/"}) {
        const std::string candidate = dir + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

std::string joined(const std::vector<std::string>& parts, char separator)
{
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty())
            text += separator;
        text += part;
    }
    return text;
}

} // namespace

// {"mount.exfat-fuse", "-o", "uid=1000,noexec", "/dev/sdb1", "/mnt"} gives "uid=1000" and
// "noexec". Order and duplicates are kept, since fuseDriverCommand joins the list again for the
// new start.
std::vector<std::string> mountHelperOptions(const std::vector<std::string>& argv)
{
    std::vector<std::string> options;
    const auto add = [&options](const std::string& list) {
        for (std::string& option : splitNonEmpty(list, ','))
            options.push_back(std::move(option));
    };
    for (size_t i = 1; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        if (arg == "--")
            break;
        if (arg == "-o") {
            // A trailing "-o" with nothing after it is ignored, which keeps the index inside argv.
            if (i + 1 < argv.size())
                add(argv[++i]);
        } else if (arg.compare(0, 2, "-o") == 0) {
            // The attached form, as in "-ouid=1000".
            add(arg.substr(2));
        } else if (arg == "-t" || arg == "-N") {
            // Skipping it keeps a flag's value from being taken for an option of its own.
            ++i;   // the flag's own argument
        }
    }
    return options;
}

// Device 0:57 gives 57, and 8:1 gives 8388609 (8 * 1048576 + 1). The C library's dev_t lays its
// bits out differently, so mount.device cannot be used directly.
unsigned long fuseConnectionOf(const MountEntry& mount)
{
    // The kernel's own dev_t: 12 bits of major above 20 bits of minor.
    return (static_cast<unsigned long>(major(mount.device)) << 20) | minor(mount.device);
}

long fuseMountUserId(const MountEntry& mount)
{
    const std::string key = "user_id=";
    for (const std::string& option : splitNonEmpty(mount.superOptions, ',')) {
        if (option.compare(0, key.size(), key) != 0)
            continue;
        const std::string value = option.substr(key.size());
        char* rest = nullptr;
        const unsigned long id = std::strtoul(value.c_str(), &rest, 10);
        // strtoul accepts a minus sign and wraps the value, so "-1" is refused by its first
        // character. The upper bound keeps the id within a positive long, leaving -1 free to mean
        // none.
        if (!value.empty() && *rest == '\0' && value[0] != '-' && id <= 0x7fffffffUL)
            return static_cast<long>(id);
        // The first user_id decides: a malformed one is not made up for by a later one.
        return -1;
    }
    return -1;
}

std::vector<uid_t> statusUserIds(const std::string& status)
{
    std::vector<uid_t> uids;
    // Searching with the line feed matches "Uid:" only at the start of a line; a status text that
    // begins with it is handled apart.
    size_t at = status.find("\nUid:");
    if (status.compare(0, 4, "Uid:") == 0)
        at = 0;
    else if (at == std::string::npos)
        return uids;
    else
        ++at;
    const size_t end = status.find('\n', at);
    // The 4 skips "Uid:". Reading numbers until none is left takes in all the ids on the line, so
    // a check of the owner can cover each of them.
    std::istringstream line(status.substr(at + 4, end == std::string::npos ? std::string::npos : end - at - 4));
    unsigned long id = 0;
    while (line >> id)
        uids.push_back(static_cast<uid_t>(id));
    return uids;
}

bool fdinfoFuseConnection(const std::string& fdinfo, unsigned long& connection)
{
    const std::string key = "fuse_connection:";
    size_t at = fdinfo.find(key);
    // The key counts only at the start of a line, so a longer key that ends in the same words is
    // not taken for it.
    if (at == std::string::npos || (at > 0 && fdinfo[at - 1] != '\n'))
        return false;
    const char* value = fdinfo.c_str() + at + key.size();
    char* rest = nullptr;
    connection = std::strtoul(value, &rest, 10);
    // strtoul leaves rest at value when it finds no digits, which tells a missing number from a
    // real 0.
    return rest != value;
}

std::vector<ProcessFacts> readProcesses(const std::string& procDir)
{
    std::vector<ProcessFacts> processes;
    DIR* d = ::opendir(procDir.c_str());
    if (!d)
        return processes;
    // The device number of /dev/fuse identifies its descriptors later, whatever path a process
    // opened it by. If it cannot be read, no process is marked as holding it.
    struct stat fuse {};
    const bool fuseKnown = ::stat("/dev/fuse", &fuse) == 0 && S_ISCHR(fuse.st_mode);
    while (const dirent* e = ::readdir(d)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        // Only entries that are wholly a positive number are processes. This process leaves itself
        // out, so it cannot be taken for the driver.
        if (pid <= 0 || *end != '\0' || pid == ::getpid())
            continue;
        const std::string processDir = procDir + "/" + e->d_name;
        ProcessFacts p;
        p.pid = static_cast<pid_t>(pid);
        // A process may end during the scan or deny access. Its fields then stay empty, and
        // chooseFuseDriver passes it over because holdsFuseDevice is false.
        p.argv = commandLineOf(processDir);
        p.uids = statusUserIds(fileText(processDir + "/status"));
        p.exe = linkTarget(processDir + "/exe");
        if (DIR* fds = ::opendir((processDir + "/fd").c_str())) {
            while (const dirent* f = ::readdir(fds)) {
                if (f->d_name[0] == '.')
                    continue;
                // What the descriptor is, from the open file itself rather than from its name.
                struct stat st {};
                if (::stat((processDir + "/fd/" + f->d_name).c_str(), &st) != 0)
                    continue;
                if (S_ISBLK(st.st_mode)) {
                    p.blockDevices.push_back(st.st_rdev);
                } else if (fuseKnown && S_ISCHR(st.st_mode) && st.st_rdev == fuse.st_rdev) {
                    p.holdsFuseDevice = true;
                    unsigned long connection = 0;
                    if (fdinfoFuseConnection(fileText(processDir + "/fdinfo/" + f->d_name), connection))
                        p.fuseConnections.push_back(connection);
                }
            }
            ::closedir(fds);
        }
        processes.push_back(std::move(p));
    }
    ::closedir(d);
    return processes;
}

bool chooseFuseDriver(const MountEntry& mount, dev_t device, const std::vector<ProcessFacts>& processes,
                      FuseDriver& driver, std::string& why)
{
    const unsigned long connection = fuseConnectionOf(mount);
    // A kernel that names the connection of one /dev/fuse descriptor names it for all.
    bool connectionsKnown = false;
    // Decided over all processes before any is matched, so the weaker test by block device is not
    // mixed with the test by connection.
    for (const ProcessFacts& p : processes)
        connectionsKnown = connectionsKnown || !p.fuseConnections.empty();
    std::vector<const ProcessFacts*> serving;
    for (const ProcessFacts& p : processes) {
        if (!p.holdsFuseDevice)
            continue;
        const bool serves = connectionsKnown
            ? std::find(p.fuseConnections.begin(), p.fuseConnections.end(), connection) != p.fuseConnections.end()
            : std::find(p.blockDevices.begin(), p.blockDevices.end(), device) != p.blockDevices.end();
        if (serves)
            serving.push_back(&p);
    }
    if (serving.empty()) {
        why = "no process serves its FUSE connection " + std::to_string(connection);
        return false;
    }
    // Guessing among several could restart the wrong program, so this refuses and lists their ids.
    if (serving.size() > 1) {
        why = "several processes serve its FUSE connection (";
        for (size_t i = 0; i < serving.size(); ++i)
            why += (i ? ", " : "") + std::to_string(serving[i]->pid);
        why += ")";
        return false;
    }
    const ProcessFacts& p = *serving.front();
    const long mountUser = fuseMountUserId(mount);
    // Each id must be 0 or the mount's user. With user_id=1000, ids 1000 0 0 0 pass and 1001 0 0 0
    // fail. An empty list fails as well, since the owner is then unknown.
    bool ownedRight = !p.uids.empty();
    for (const uid_t uid : p.uids)
        ownedRight = ownedRight && (uid == 0 || (mountUser >= 0 && uid == static_cast<uid_t>(mountUser)));
    if (!ownedRight) {
        why = "the process that serves it (" + std::to_string(p.pid) + ") belongs to "
            + (p.uids.empty() ? std::string("an unknown user") : "user " + std::to_string(p.uids.front()))
            + ", neither root nor the mount's user";
        return false;
    }
    driver = FuseDriver();
    driver.pid = p.pid;
    driver.program = p.exe;
    driver.options = mountHelperOptions(p.argv);
    return true;
}

bool findFuseDriver(const MountEntry& mount, FuseDriver& driver, std::string& why, const std::string& procDir)
{
    dev_t device = 0;
    std::string devicePath;
    if (!isFuseBlockMount(mount) || !blockDeviceOfMount(mount, device, devicePath)) {
        why = "it is no FUSE mount of a block device";
        return false;
    }
    const std::vector<ProcessFacts> processes = readProcesses(procDir);
    // Judged in a copy: driver is assigned only after the program has passed its check.
    FuseDriver chosen;
    if (!chooseFuseDriver(mount, device, processes, chosen, why))
        return false;
    std::vector<std::string> argv;
    // FuseDriver does not carry the command line, so it is fetched again by pid from the same
    // snapshot.
    for (const ProcessFacts& p : processes)
        if (p.pid == chosen.pid)
            argv = p.argv;
    const std::string program = programOf(chosen.program, argv.empty() ? std::string() : argv.front());
    if (program.empty()) {
        why = "the program of process " + std::to_string(chosen.pid) + " is not found";
        return false;
    }
    std::string reason;
    if (!trustedProgram(program, chosen.program, reason)) {
        why = "the program of process " + std::to_string(chosen.pid) + " is not safe to run as root: " + reason;
        return false;
    }
    driver = chosen;
    return true;
}

// Looks at least once, even with a timeout of 0. With 50 it looks at 0, 20, 40 and 60 ms before
// giving up.
bool waitForProcessEnd(pid_t pid, int timeoutMs, const std::string& procDir)
{
    const std::string stat = procDir + "/" + std::to_string(pid) + "/stat";
    for (int waited = 0;; waited += 20) {
        std::ifstream in(stat);
        std::string line;
        if (!in || !std::getline(in, line))
            return true;
        // A process that has ended but was not reaped yet is "Z" (its parent may never reap it).
        const size_t paren = line.rfind(')');
        // The line reads "1234 (name) S ...". The name may itself contain parentheses or spaces,
        // so the state letter is found two places after the last ')'.
        if (paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z')
            return true;
        if (waited >= timeoutMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Options "uid=1000" and "noexec" become the single argument "uid=1000,noexec" after "-o". Without
// options "-o" is left out, as it would otherwise swallow the device path.
std::vector<std::string> fuseDriverCommand(const FuseDriver& driver, const std::string& devicePath,
                                           const std::string& mountPoint)
{
    std::vector<std::string> argv{driver.program};
    if (!driver.options.empty()) {
        argv.push_back("-o");
        argv.push_back(joined(driver.options, ','));
    }
    argv.push_back(devicePath);
    argv.push_back(mountPoint);
    return argv;
}

bool startFuseDriver(const FuseDriver& driver, const std::string& devicePath, const std::string& mountPoint,
                     std::string& error)
{
    // argv below points into these strings, so command must stay alive and unchanged until the
    // spawn.
    const std::vector<std::string> command = fuseDriverCommand(driver, devicePath, mountPoint);
    std::vector<char*> argv;
    for (const std::string& arg : command)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    // What the program says goes to a file of its own: the driver stays behind as a daemon, and
    // a pipe it kept would never end.
    char name[] = "/tmp/kavrin-mount-XXXXXX";
    // The name is removed right after opening; the open descriptor keeps the file alive, and it
    // disappears once the last holder closes it.
    const int out = ::mkostemp(name, O_CLOEXEC);
    if (out < 0) {
        error = std::string("cannot make a temporary file: ") + std::strerror(errno);
        return false;
    }
    ::unlink(name);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Duplicates on 1 and 2 do not inherit close-on-exec, so they survive the exec, while the
    // original descriptor does not.
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, out, 2);
    // Descriptors from 3 up are closed in the child, so a driver that stays behind holds none of
    // this process's open files or devices.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, driver.program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so strerror gets spawned and not errno.
    if (spawned != 0) {
        ::close(out);
        error = "cannot run " + driver.program + ": " + std::strerror(spawned);
        return false;
    }
    // The program returns once the file system is mounted and its daemon runs on its own.
    int status = 0;
    bool ended = false;
    for (int waited = 0; waited <= 60000; waited += 20) {
        // WNOHANG makes this a poll every 20 ms, so a helper that hangs cannot block the caller
        // for good.
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) {
            ended = r == pid;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string said;
    char buffer[1024];
    ssize_t n = 0;
    ::lseek(out, 0, SEEK_SET);
    // The child's writes moved the file position shared with this descriptor, hence the rewind
    // above. Reading stops once 4096 bytes are gathered, which bounds the message.
    while (said.size() < 4096 && (n = ::read(out, buffer, sizeof buffer)) > 0)
        said.append(buffer, static_cast<size_t>(n));
    ::close(out);
    while (!said.empty() && (said.back() == '\n' || said.back() == ' '))
        said.pop_back();
    // Keeps the error on a single line.
    for (char& c : said)
        if (c == '\n')
            c = ' ';
    if (!ended) {
        error = driver.program + " did not finish within a minute";
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = driver.program + " failed"
            + (WIFEXITED(status) ? " (exit status " + std::to_string(WEXITSTATUS(status)) + ")" : std::string())
            + (said.empty() ? std::string() : ": " + said);
        return false;
    }
    // The program said it mounted; what counts is that the system shows the mount again.
    struct stat st {};
    // Compares device numbers and not paths, since the mount may name the device by another path.
    // If devicePath is not a block device, no entry can match.
    const bool deviceKnown = ::stat(devicePath.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
    // The mount table may lag behind the program's exit, so it is read again every 50 ms for up to
    // two seconds of waiting.
    for (int waited = 0;; waited += 50) {
        for (const MountEntry& m : readMounts()) {
            dev_t device = 0;
            std::string path;
            if (m.mountPoint == mountPoint && isFuseBlockMount(m) && deviceKnown && blockDeviceOfMount(m, device, path)
                && device == st.st_rdev)
                return true;
        }
        if (waited >= 2000)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    error = driver.program + " ended without error, but " + devicePath + " is not mounted at " + mountPoint
        + (said.empty() ? std::string() : " (it said: " + said + ")");
    return false;
}

} // namespace platform
