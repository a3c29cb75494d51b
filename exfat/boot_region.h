#pragma once
// The exFAT boot region: the checks made before anything else of a volume is read or written,
// and the layout derived from the boot sector.
#include <cstddef>
#include <cstdint>
#include <string>

namespace exfat {

struct Layout {
    uint32_t bytesPerSector = 0;
    uint32_t sectorsPerCluster = 0;
    uint64_t volumeSectors = 0;
    uint32_t fatOffset = 0;          // sectors
    uint32_t fatLength = 0;          // sectors
    uint32_t clusterHeapOffset = 0;  // sectors
    uint32_t clusterCount = 0;       // clusters 2 .. clusterCount + 1
    uint32_t rootCluster = 0;
    uint32_t serialNumber = 0;
    uint16_t volumeFlags = 0;
    uint32_t numberOfFats = 0;

    uint32_t clusterBytes() const { return bytesPerSector * sectorsPerCluster; }
    bool isCluster(uint32_t c) const { return c >= 2 && c - 2 < clusterCount; }
    uint64_t clusterOffset(uint32_t c) const
    {
        return (static_cast<uint64_t>(clusterHeapOffset) + static_cast<uint64_t>(c - 2) * sectorsPerCluster)
            * bytesPerSector;
    }
    // The FAT in use (the second one only on a volume with two whose ActiveFat bit is set).
    uint64_t activeFatOffset() const
    {
        const uint32_t copy = (numberOfFats == 2 && (volumeFlags & 1)) ? 1 : 0;
        return (static_cast<uint64_t>(fatOffset) + static_cast<uint64_t>(copy) * fatLength) * bytesPerSector;
    }
    uint32_t activeFat() const { return (numberOfFats == 2 && (volumeFlags & 1)) ? 1 : 0; }
};

// True when the sector starts like an exFAT boot sector (jump and file-system name).
bool looksLikeExfat(const uint8_t* sector, size_t length);

// The sector size that a boot sector claims (512 .. 4096), or 0.
uint32_t claimedSectorSize(const uint8_t* sector, size_t length);

// Checks a whole boot region (12 sectors of the claimed size) of a volume of volumeBytes: the
// boot sector's fields one by one, the extended boot sectors' signatures and the checksum
// sector. On failure `problem` names the failed check.
bool checkBootRegion(const uint8_t* region, size_t length, uint64_t volumeBytes, Layout& layout,
                     std::string& problem);

} // namespace exfat
