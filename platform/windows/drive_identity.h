#pragma once
// What Windows tells of a drive's volume without opening it: GetVolumeInformationW and
// GetDiskFreeSpaceExW, readable by every user.
#include <cstdint>
#include <string>

namespace platform {

struct DriveIdentity {
    std::u16string label;
    uint32_t serialNumber = 0;
    std::string fileSystem;   // the system's name: "FAT32", "FAT" (FAT12/16), "exFAT", "NTFS"
    uint64_t size = 0;        // bytes; 0 when unknown
    bool removable = false;   // GetDriveTypeW says DRIVE_REMOVABLE
};

// The volume of the drive whose root is mountPoint ("E:/" or "E:\"). False when the drive holds
// no volume (a card reader without a card) or does not exist.
bool driveIdentity(const std::string& mountPoint, DriveIdentity& identity);

} // namespace platform
