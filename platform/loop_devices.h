#pragma once
// Loop devices that the system has attached to an image file: writing the image under a loop
// device that is mounted would change a file system under the kernel's feet.
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

struct LoopDevice {
    std::string path;       // "/dev/loop0"
    dev_t number = 0;
    std::vector<dev_t> partitions;   // "/dev/loop0p1" ... where the kernel made them
};

// The loop devices whose backing file is the file open as fd (same device and inode).
std::vector<LoopDevice> loopDevicesBackedBy(int fd);

} // namespace platform
