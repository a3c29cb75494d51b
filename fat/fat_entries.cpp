/*
 * Converts between stored FAT entries and the widened values the engine works with, and maps byte
 * ranges to entry numbers. Decoding and encoding need the entry number as well as the bytes,
 * because on FAT12 its parity decides which twelve bits belong to the entry.
 */
#include "fat/fat_entries.h"

#include "fat/le_bytes.h"

namespace fat {

const char* fatTypeText(FatType type)
{
    switch (type) {
    case FatType::Fat12: return "FAT12";
    case FatType::Fat16: return "FAT16";
    case FatType::Fat32: break;
    }
    return "FAT32";
}

// Rounds down to whole entries: 512 bytes of FAT12 hold 341, the last at bytes 510 and 511.
uint64_t fatEntriesIn(FatType type, uint64_t bytes)
{
    switch (type) {
    case FatType::Fat12: return bytes * 2 / 3;
    case FatType::Fat16: return bytes / 2;
    case FatType::Fat32: break;
    }
    return bytes / 4;
}

void forEntriesWithin(FatType type, uint64_t from, uint64_t length, const std::function<void(uint32_t, size_t)>& visit)
{
    uint64_t c = fatEntriesIn(type, from);
    while (c > 0 && fatEntryOffset(type, static_cast<uint32_t>(c - 1)) >= from)
        --c;
    for (; c <= UINT32_MAX; ++c) {
        const uint64_t at = fatEntryOffset(type, static_cast<uint32_t>(c));
        // For FAT12 from byte 512, entry 341 starts at 511 and is skipped; entry 342 is visited
        // with offset 1.
        if (at < from)
            continue;
        if (at + fatEntryBytes(type) > from + length)
            return;
        visit(static_cast<uint32_t>(c), static_cast<size_t>(at - from));
    }
}

uint32_t decodeFatEntry(FatType type, uint32_t c, const uint8_t* p)
{
    switch (type) {
    case FatType::Fat12: {
        const uint32_t pair = loadLe16(p);
        const uint32_t v = (c & 1) ? pair >> 4 : pair & 0x0FFF;
        // End marks widen too: 0xFFF becomes 0x0FFFFFFF.
        return v >= 0x0FF0 ? v | 0x0FFFF000 : v;
    }
    case FatType::Fat16: {
        const uint32_t v = loadLe16(p);
        return v >= 0xFFF0 ? v | 0x0FFF0000 : v;
    }
    case FatType::Fat32: break;
    }
    return loadLe32(p);
}

void encodeFatEntry(FatType type, uint32_t c, uint8_t* p, uint32_t value)
{
    switch (type) {
    case FatType::Fat12: {
        const uint32_t v = value & 0x0FFF;
        // The present bytes must already be at p, since the neighbour's four bits are taken from
        // them.
        const uint32_t pair = loadLe16(p);
        storeLe16(p, static_cast<uint16_t>((c & 1) ? (pair & 0x000F) | (v << 4) : (pair & 0xF000) | v));
        return;
    }
    case FatType::Fat16:
        storeLe16(p, static_cast<uint16_t>(value));
        return;
    case FatType::Fat32: break;
    }
    storeLe32(p, (loadLe32(p) & 0xF0000000) | (value & 0x0FFFFFFF));
}

} // namespace fat
