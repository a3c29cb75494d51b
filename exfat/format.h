#pragma once
// exFAT on-disk structures: named offsets of the boot sector and of the 32-byte directory
// entries, entry types and flags. Every field is little-endian.
#include "fat/le_bytes.h"

#include <cstddef>
#include <cstdint>

namespace exfat {

inline uint64_t loadLe64(const uint8_t* p)
{
    return static_cast<uint64_t>(fat::loadLe32(p)) | (static_cast<uint64_t>(fat::loadLe32(p + 4)) << 32);
}

inline void storeLe64(uint8_t* p, uint64_t v)
{
    fat::storeLe32(p, static_cast<uint32_t>(v));
    fat::storeLe32(p + 4, static_cast<uint32_t>(v >> 32));
}

namespace boot {
constexpr size_t JumpBoot = 0;                    // 3 bytes: EB 76 90
constexpr size_t FileSystemName = 3;              // 8 bytes: "EXFAT   "
constexpr size_t MustBeZero = 11;                 // 53 bytes
constexpr size_t MustBeZeroLength = 53;
constexpr size_t PartitionOffset = 64;            // u64
constexpr size_t VolumeLength = 72;               // u64, sectors
constexpr size_t FatOffset = 80;                  // u32, sectors
constexpr size_t FatLength = 84;                  // u32, sectors
constexpr size_t ClusterHeapOffset = 88;          // u32, sectors
constexpr size_t ClusterCount = 92;               // u32
constexpr size_t FirstClusterOfRootDirectory = 96;   // u32
constexpr size_t VolumeSerialNumber = 100;        // u32
constexpr size_t FileSystemRevision = 104;        // u16
constexpr size_t VolumeFlags = 106;               // u16
constexpr size_t BytesPerSectorShift = 108;       // u8
constexpr size_t SectorsPerClusterShift = 109;    // u8
constexpr size_t NumberOfFats = 110;              // u8
constexpr size_t PercentInUse = 112;              // u8
constexpr size_t BootSignature = 510;             // 0x55 0xAA
} // namespace boot

// VolumeFlags bits.
constexpr uint16_t kActiveFat = 0x0001;
constexpr uint16_t kVolumeDirty = 0x0002;

// The boot region: boot sector, 8 extended boot sectors, OEM parameters, a reserved sector and
// the checksum sector; a backup copy follows it.
constexpr uint32_t kBootRegionSectors = 12;
constexpr uint32_t kChecksumSector = 11;

constexpr size_t kEntrySize = 32;
// The largest directory exFAT allows (256 MiB); a directory's chain is read no further.
constexpr uint64_t kMaxDirectoryBytes = 256ull << 20;

// Entry types (the first byte): bit 7 in use, bit 6 secondary, bit 5 benign.
constexpr uint8_t kInUse = 0x80;
constexpr uint8_t kSecondary = 0x40;
constexpr uint8_t kBenign = 0x20;
constexpr uint8_t kEndOfDirectory = 0x00;
constexpr uint8_t kTypeBitmap = 0x81;
constexpr uint8_t kTypeUpcase = 0x82;
constexpr uint8_t kTypeLabel = 0x83;
constexpr uint8_t kTypeFile = 0x85;
constexpr uint8_t kTypeGuid = 0xA0;
constexpr uint8_t kTypeStream = 0xC0;
constexpr uint8_t kTypeName = 0xC1;

namespace entry {
constexpr size_t Type = 0;
constexpr size_t SecondaryCount = 1;      // u8, primary entries
constexpr size_t SetChecksum = 2;         // u16, primary entries
constexpr size_t FileAttributes = 4;      // u16, File entry
constexpr size_t LastModified = 12;       // u32 timestamp, File entry
constexpr size_t LastModified10ms = 21;   // u8, 0-199 hundredths of a second, File entry
constexpr size_t LastModifiedUtcOffset = 23;   // u8, File entry: bit 7 valid, bits 0-6 signed 15-minute steps
constexpr size_t SecondaryFlags = 1;      // u8, secondary entries
constexpr size_t NameLength = 3;          // u8, Stream Extension
constexpr size_t NameHash = 4;            // u16, Stream Extension
constexpr size_t ValidDataLength = 8;     // u64, Stream Extension
constexpr size_t FirstCluster = 20;       // u32, Stream Extension, bitmap, up-case table
constexpr size_t DataLength = 24;         // u64, Stream Extension, bitmap, up-case table
constexpr size_t FileName = 2;            // 15 UTF-16 units, File Name entry
constexpr size_t BitmapFlags = 1;         // u8, Allocation Bitmap
constexpr size_t TableChecksum = 4;       // u32, Up-case Table
constexpr size_t LabelLength = 1;         // u8, Volume Label
constexpr size_t Label = 2;               // 11 UTF-16 units, Volume Label
} // namespace entry

// Secondary flags.
constexpr uint8_t kAllocationPossible = 0x01;
constexpr uint8_t kNoFatChain = 0x02;

constexpr uint16_t kAttrDirectory = 0x0010;
constexpr size_t kNameUnitsPerEntry = 15;
constexpr size_t kMaxNameUnits = 255;

// FAT entry values.
constexpr uint32_t kFatBad = 0xFFFFFFF7;
constexpr uint32_t kFatEnd = 0xFFFFFFFF;

} // namespace exfat
