#pragma once
// Which block devices the system has mounted (from /proc/self/mountinfo).
#include <string>
#include <sys/types.h>

namespace platform {

// True when a file system of the block device devNumber is mounted. mountPoint (optional)
// receives the first mount point found. mountinfo overrides the file read (for tests).
bool isBlockDeviceMounted(dev_t devNumber, std::string* mountPoint = nullptr,
                          const std::string& mountinfo = "/proc/self/mountinfo");

} // namespace platform
