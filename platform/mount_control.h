#pragma once
// Unmounting and mounting a file system as root, with the system calls (a desktop user goes
// through udisks2 instead, see udisks.h).
#include "platform/mountinfo.h"

#include <string>

namespace platform {

// umount2(mountPoint, 0): refused with EBUSY while a program holds a file or folder of it.
// False with errno's value in error.
bool unmountFileSystem(const std::string& mountPoint, int& error);

// Mounts devicePath again as `was` had it: the same mount point, file-system type, per-mount
// flags (ro, nosuid, nodev, noexec, sync, atime handling) and the file system's own options.
bool mountAgain(const MountEntry& was, const std::string& devicePath, int& error);

// The mount(2) flags and data text for a mount entry's options (exposed for tests).
void mountArguments(const MountEntry& was, unsigned long& flags, std::string& data);

} // namespace platform
