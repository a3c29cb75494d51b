#pragma once
// The 32-byte directory record: short entry and long-name piece offsets and the record tests.
#include "fat/le_bytes.h"

#include <cstddef>
#include <cstdint>

namespace fat {

constexpr size_t kDirRecordSize = 32;

namespace dirent {
constexpr size_t Name = 0;          // 8 bytes, blank-padded; byte 0 is also the state
constexpr size_t Ext = 8;           // 3 bytes
constexpr size_t Attr = 11;
constexpr size_t CaseByte = 12;
constexpr size_t CrtTimeTenth = 13;
constexpr size_t CrtTime = 14;
constexpr size_t CrtDate = 16;
constexpr size_t LstAccDate = 18;
constexpr size_t FstClusHI = 20;
constexpr size_t WrtTime = 22;
constexpr size_t WrtDate = 24;
constexpr size_t FstClusLO = 26;
constexpr size_t FileSize = 28;
} // namespace dirent

namespace lfn {
constexpr size_t Ord = 0;
constexpr size_t Name1 = 1;         // 5 UTF-16 units
constexpr size_t Attr = 11;         // 0x0F
constexpr size_t Type = 12;
constexpr size_t Chksum = 13;
constexpr size_t Name2 = 14;        // 6 units
constexpr size_t FstClusLO = 26;    // 0
constexpr size_t Name3 = 28;        // 2 units
constexpr uint8_t LastPieceFlag = 0x40;
constexpr size_t CharsPerPiece = 13;
} // namespace lfn

// The most a FAT folder's directory holds: 65,536 records of 32 bytes (2 MiB). A chain that runs on
// past this is damaged (cross-linked into a file, or looping); nothing reads further.
constexpr uint32_t kMaxDirectoryBytes = 65536 * 32;

constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrHidden = 0x02;
constexpr uint8_t kAttrSystem = 0x04;
constexpr uint8_t kAttrVolumeId = 0x08;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrArchive = 0x20;
constexpr uint8_t kAttrLongName = 0x0F;
constexpr uint8_t kDeletedMark = 0xE5;
// Case byte: the base, the extension shown in lower case.
constexpr uint8_t kCaseLowerBase = 0x08;
constexpr uint8_t kCaseLowerExt = 0x10;

inline bool isDeletedEntry(const uint8_t* r) { return r[0] == kDeletedMark; }
inline bool isDirectoryEntry(const uint8_t* r) { return (r[dirent::Attr] & kAttrDirectory) != 0; }
inline bool isLongNamePiece(const uint8_t* r) { return (r[dirent::Attr] & 0x3F) == kAttrLongName; }
// The first cluster of a short record.
inline uint32_t firstClusterOf(const uint8_t* r)
{
    return (static_cast<uint32_t>(loadLe16(r + dirent::FstClusHI)) << 16) | loadLe16(r + dirent::FstClusLO);
}
// Volume label (without the directory bit) and the "." and ".." entries.
inline bool isSpecialEntry(const uint8_t* r)
{
    if (isLongNamePiece(r) || isDeletedEntry(r))
        return false;
    const uint8_t kind = r[dirent::Attr] & (kAttrVolumeId | kAttrDirectory);
    return kind == kAttrVolumeId || (kind == kAttrDirectory && r[0] == '.');
}

} // namespace fat
