#pragma once
// FAT entries of the three widths: where entry c lies in a FAT copy and how its value is read
// and stored. Values are handed out widened to FAT32's numbering, so that the end-of-chain
// (>= 0x0FFFFFF8), bad-cluster (0x0FFFFFF7) and reserved marks read the same on every type.
#include <cstddef>
#include <cstdint>
#include <functional>

namespace fat {

enum class FatType { Fat12, Fat16, Fat32 };

// The type's name as the system tools print it: "FAT12", "FAT16", "FAT32".
const char* fatTypeText(FatType type);

// Byte offset of entry c inside a FAT copy. A FAT12 entry takes one and a half bytes, so it
// shares a byte with its neighbour and can straddle two sectors.
inline uint64_t fatEntryOffset(FatType type, uint32_t c)
{
    switch (type) {
    case FatType::Fat12: return static_cast<uint64_t>(c) + c / 2;
    case FatType::Fat16: return static_cast<uint64_t>(c) * 2;
    case FatType::Fat32: break;
    }
    return static_cast<uint64_t>(c) * 4;
}

// Bytes from fatEntryOffset that hold (part of) the entry.
inline uint32_t fatEntryBytes(FatType type)
{
    return type == FatType::Fat32 ? 4 : 2;
}

// Entries a FAT copy of the given length holds whole.
uint64_t fatEntriesIn(FatType type, uint64_t bytes);

// Calls visit(c, at) for every entry whose bytes lie wholly in [from, from + length) of a FAT
// copy, at counted from `from`. A FAT12 entry across the range's edge is left out.
void forEntriesWithin(FatType type, uint64_t from, uint64_t length, const std::function<void(uint32_t, size_t)>& visit);

// The entry's value from the fatEntryBytes bytes at p, widened (FAT32's are kept raw, its top
// four reserved bits included).
uint32_t decodeFatEntry(FatType type, uint32_t c, const uint8_t* p);

// Stores a widened value into the fatEntryBytes bytes at p; FAT12 keeps the half byte of the
// neighbouring entry, FAT32 the top four reserved bits.
void encodeFatEntry(FatType type, uint32_t c, uint8_t* p, uint32_t value);

} // namespace fat
