#pragma once
// What the system knows of a block device's file system without opening the device: its type,
// version ("FAT32", "FAT16"), label and UUID (a FAT serial number reads "1234-ABCD").
#include <string>
#include <sys/types.h>

namespace platform {

struct BlockIdentity {
    std::string fsType;    // "vfat", "exfat", ...; empty when nothing is known
    std::string version;   // "FAT32", "FAT16", "FAT12" for vfat
    std::string label;
    std::string uuid;
};

// From the udev database (/run/udev/data/b<major>:<minor>), readable by every user. False when
// udev has no record of the device or the record names no file system. dataDir overrides the
// database folder (for tests).
bool identityFromUdev(dev_t device, BlockIdentity& identity, const std::string& dataDir = "/run/udev/data");

// Whether path is a block device the kernel lets nobody write (a write-protected card, a read-only
// loop device): its "ro" attribute under sysDir (/sys/dev/block/MAJOR:MINOR/ro). False for
// anything else, and when the kernel does not tell.
bool isReadOnlyBlockDevice(const std::string& path, const std::string& sysDir = "/sys/dev/block");

// A FAT volume serial number from its UUID text "1234-ABCD"; false for any other form.
bool fatSerialFromUuid(const std::string& uuid, uint32_t& serial);

} // namespace platform
