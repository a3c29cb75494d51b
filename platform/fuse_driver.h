#pragma once
// A FUSE file system on a block device (mount type "fuseblk": exfat-fuse, ntfs-3g) is served by
// a program of its own. Unmounting ends that program; mounting it again means starting the
// program again with the options it was started with. Root only.
#include "platform/mountinfo.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

struct FuseDriver {
    pid_t pid = 0;
    std::string program;               // its file ("/usr/sbin/mount.exfat-fuse")
    std::vector<std::string> options;  // its -o options as it was given them ("uid=1000", "noexec")
};

bool isFuseBlockMount(const MountEntry& mount);

// The running driver of a FUSE mount: the process that holds /dev/fuse and was given the mount's
// block device. procDir overrides /proc (for tests).
bool findFuseDriver(const MountEntry& mount, FuseDriver& driver, const std::string& procDir = "/proc");

// The -o options of a mount helper's command line (argv[0] first); its positional arguments and
// other flags (-n, -v, -t TYPE, ...) are left out.
std::vector<std::string> mountHelperOptions(const std::vector<std::string>& argv);

// Waits up to timeoutMs for a process to end; false when it still runs.
bool waitForProcessEnd(pid_t pid, int timeoutMs, const std::string& procDir = "/proc");

// Starts the driver again: PROGRAM [-o OPTIONS] devicePath mountPoint, as an argument list (no
// shell), and waits for it to have mounted. False with the program's own message (or why it
// could not be run) in error.
bool startFuseDriver(const FuseDriver& driver, const std::string& devicePath, const std::string& mountPoint,
                     std::string& error);

// The command line startFuseDriver runs, for telling the user how to mount by hand.
std::vector<std::string> fuseDriverCommand(const FuseDriver& driver, const std::string& devicePath,
                                           const std::string& mountPoint);

} // namespace platform
