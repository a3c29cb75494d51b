#pragma once
// The FAT boot sector: named field offsets, the checks made before anything else of a volume is
// read or written, and the layout derived from it (FAT12, FAT16 and FAT32).
#include "fat/fat_entries.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace fat {

namespace bpb {
constexpr size_t BytsPerSec = 11;     // u16
constexpr size_t SecPerClus = 13;     // u8
constexpr size_t RsvdSecCnt = 14;     // u16
constexpr size_t NumFATs = 16;        // u8
constexpr size_t RootEntCnt = 17;     // u16, 0 on FAT32
constexpr size_t TotSec16 = 19;       // u16
constexpr size_t FATSz16 = 22;        // u16, 0 on FAT32
constexpr size_t TotSec32 = 32;       // u32
constexpr size_t FATSz32 = 36;        // u32
constexpr size_t ExtFlags = 40;       // u16: bit 7 set = mirroring off, bits 0-3 = the active FAT
constexpr size_t RootClus = 44;       // u32
constexpr size_t FSInfo = 48;         // u16
constexpr size_t VolID32 = 67;        // u32
constexpr size_t VolLab32 = 71;       // 11 bytes
constexpr size_t VolID16 = 39;        // u32 (FAT12/16)
constexpr size_t VolLab16 = 43;       // 11 bytes (FAT12/16)
constexpr size_t Signature = 510;     // 0x55 0xAA
} // namespace bpb

constexpr size_t kBootRecordSize = 90;     // the boot sector up to its file-system-type field
constexpr size_t kBootSectorReadSize = 512;

// Layout of a FAT volume, from a boot sector that passed checkFatBootSector.
struct FatLayout {
    FatType type = FatType::Fat32;
    uint32_t bytesPerSector = 0;
    uint32_t sectorsPerCluster = 0;
    uint32_t reservedSectors = 0;
    uint32_t numFats = 0;
    uint32_t sectorsPerFat = 0;
    uint32_t rootCluster = 0;      // FAT32; 0 where the root has its fixed region
    uint32_t rootEntryCount = 0;   // FAT12/16: records of the fixed root region
    uint32_t rootDirSectors = 0;   // FAT12/16: sectors of the fixed root region
    uint32_t totalSectors = 0;
    uint32_t fsInfoSector = 0;     // FAT32 only; 0 for none
    uint32_t clusterCount = 0;   // data clusters, numbered 2 .. clusterCount + 1
    bool mirrored = true;        // every FAT copy is kept the same
    uint32_t activeFat = 0;      // the copy that counts when mirroring is off

    // The copy that chains are read from and allocated in.
    uint32_t readFatCopy() const { return mirrored ? 0 : activeFat; }
    // Whether a change to the FAT goes to this copy: every copy while they are mirrored, only
    // the active one otherwise (the others are stale by design and must stay as they are).
    bool writesFatCopy(uint32_t copy) const { return copy < numFats && (mirrored || copy == activeFat); }

    uint32_t clusterBytes() const { return bytesPerSector * sectorsPerCluster; }
    // FAT12 and FAT16 keep the root folder in a region of its own between the FATs and the
    // data clusters; it never moves and never grows.
    bool hasFixedRoot() const { return type != FatType::Fat32; }
    uint64_t rootRegionOffset() const
    {
        return relativeSectorOffset(static_cast<uint64_t>(numFats) * sectorsPerFat);
    }
    uint32_t rootRegionBytes() const { return rootEntryCount * 32; }
    uint32_t lastCluster() const { return clusterCount + 1; }
    bool isDataCluster(uint32_t c) const { return c >= 2 && c <= lastCluster(); }
    // Sectors counted from the end of the reserved area, as the engine numbers them.
    uint64_t clusterRelativeSector(uint32_t c) const
    {
        return static_cast<uint64_t>(numFats) * sectorsPerFat + rootDirSectors
            + static_cast<uint64_t>(c - 2) * sectorsPerCluster;
    }
    uint64_t relativeSectorOffset(uint64_t relativeSector) const
    {
        return (relativeSector + reservedSectors) * bytesPerSector;
    }
    // Byte offset of data cluster c on the volume.
    uint64_t clusterOffsetOnVolume(uint32_t c) const { return relativeSectorOffset(clusterRelativeSector(c)); }
    uint64_t fatCopyOffset(uint32_t copy) const
    {
        return (static_cast<uint64_t>(reservedSectors) + static_cast<uint64_t>(copy) * sectorsPerFat) * bytesPerSector;
    }
    uint64_t fatBytes() const { return static_cast<uint64_t>(sectorsPerFat) * bytesPerSector; }
};

// Checks a boot sector (length >= 512) of a volume of volumeBytes: signature, sector and cluster
// sizes, reserved sectors, FAT count and size, the root (its cluster on FAT32, its region on
// FAT12/16), total size; the type follows from the layout and the cluster count as the Linux
// driver decides it. On failure `problem` names the failed check.
bool checkFatBootSector(const uint8_t* sector, size_t length, uint64_t volumeBytes, FatLayout& layout,
                          std::string& problem);

// "FAT32" for a FAT32 layout, else "FAT12" or "FAT16" by the cluster count; empty when the
// sector holds no plausible FAT boot record (a record that checkFatBootSector may still refuse).
std::string fatTypeName(const uint8_t* sector, size_t length);

} // namespace fat
