#pragma once
// A FUSE file system on a block device (mount type "fuseblk": exfat-fuse, ntfs-3g) is served by
// a program of its own. Unmounting ends that program; mounting it again means starting the
// program again with the options it was started with. Root only.
//
// The driver is taken from the mount itself, never from what a process says about itself: the
// process that holds the /dev/fuse connection of that mount (where the kernel tells which one:
// "fuse_connection" in /proc/PID/fdinfo), else the one holding /dev/fuse and the mount's block
// device open; it must belong to root or to the mount's user, and its program must be a file no
// other user owns or can change.
#include "platform/mountinfo.h"
#include "platform/trusted_program.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

struct FuseDriver {
    pid_t pid = 0;
    std::string program;               // its file ("/usr/sbin/mount.exfat-fuse")
    std::vector<std::string> options;  // its -o options as it was given them ("uid=1000", "noexec")
};

// What /proc tells about one process, read once by readProcesses and judged by chooseFuseDriver.
struct ProcessFacts {
    pid_t pid = 0;
    std::vector<uid_t> uids;             // real, effective, saved and file-system user ids
    std::vector<std::string> argv;
    std::string exe;                     // what /proc/PID/exe names (may end in " (deleted)")
    bool holdsFuseDevice = false;        // a descriptor of /dev/fuse
    std::vector<unsigned long> fuseConnections;  // the connections of those, where the kernel tells
    std::vector<dev_t> blockDevices;     // block devices it holds open
};

// The FUSE connection number of a mount (its name under /sys/fs/fuse/connections): the kernel's
// encoding of the mount's device number.
unsigned long fuseConnectionOf(const MountEntry& mount);

// The user id given in a FUSE mount's options ("user_id=1000"); -1 when none.
long fuseMountUserId(const MountEntry& mount);

// Every process under procDir, with the facts above (those it may not read left empty).
std::vector<ProcessFacts> readProcesses(const std::string& procDir = "/proc");

// The user ids of a /proc/PID/status text; the connection number of a /proc/PID/fdinfo/N text
// (false when it names none).
std::vector<uid_t> statusUserIds(const std::string& status);
bool fdinfoFuseConnection(const std::string& fdinfo, unsigned long& connection);

// The driver of a mount among processes: the one serving the mount's connection (or, where the
// kernel does not tell connections, holding /dev/fuse and the block device `device`), owned by
// root or the mount's user. Its program is its exe as /proc names it, not yet checked. False
// with the reason when there is none, several, or it belongs to another user.
bool chooseFuseDriver(const MountEntry& mount, dev_t device, const std::vector<ProcessFacts>& processes,
                      FuseDriver& driver, std::string& why);

// The running driver of a FUSE mount (chooseFuseDriver over readProcesses), with its program
// checked by trustedProgram. procDir overrides /proc (for tests).
bool findFuseDriver(const MountEntry& mount, FuseDriver& driver, std::string& why,
                    const std::string& procDir = "/proc");

// The -o options of a mount helper's command line (argv[0] first); its positional arguments and
// other flags (-n, -v, -t TYPE, ...) are left out.
std::vector<std::string> mountHelperOptions(const std::vector<std::string>& argv);

// Waits up to timeoutMs for a process to end; false when it still runs.
bool waitForProcessEnd(pid_t pid, int timeoutMs, const std::string& procDir = "/proc");

// Starts the driver again: PROGRAM [-o OPTIONS] devicePath mountPoint, as an argument list (no
// shell), waits for it to have mounted and checks that the FUSE mount of devicePath is at
// mountPoint again. False with the program's own message (or why it could not be run, or that
// nothing was mounted) in error.
bool startFuseDriver(const FuseDriver& driver, const std::string& devicePath, const std::string& mountPoint,
                     std::string& error);

// The command line startFuseDriver runs, for telling the user how to mount by hand.
std::vector<std::string> fuseDriverCommand(const FuseDriver& driver, const std::string& devicePath,
                                           const std::string& mountPoint);

} // namespace platform
