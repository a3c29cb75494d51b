/*
 * Computes exFAT's checksums and name hash by rotating a running sum right by one bit and adding
 * the next byte; a skipped byte leaves the sum as it is, without a rotation.
 */
#include "exfat/checksums.h"

#include "exfat/format.h"

namespace exfat {

namespace {

uint32_t rotate32(uint32_t sum, uint8_t byte)
{
    return ((sum & 1) ? 0x80000000u : 0) + (sum >> 1) + byte;
}

uint16_t rotate16(uint16_t sum, uint8_t byte)
{
    // The cast drops the carry: sum 0xFFFF with byte 0xFF gives 0x100FE, kept as 0x00FE.
    return static_cast<uint16_t>(((sum & 1) ? 0x8000u : 0) + (sum >> 1) + byte);
}

} // namespace

uint32_t bootChecksum(const uint8_t* region, size_t sectorSize)
{
    uint32_t sum = 0;
    const size_t length = sectorSize * kChecksumSector;
    for (size_t i = 0; i < length; ++i) {
        if (i == boot::VolumeFlags || i == boot::VolumeFlags + 1 || i == boot::PercentInUse)
            continue;
        sum = rotate32(sum, region[i]);
    }
    return sum;
}

uint16_t entrySetChecksum(const uint8_t* entries, size_t count)
{
    uint16_t sum = 0;
    const size_t length = count * kEntrySize;
    for (size_t i = 0; i < length; ++i) {
        // Offsets count from the start of the set, so just the first entry's field is skipped.
        if (i == entry::SetChecksum || i == entry::SetChecksum + 1)
            continue;
        sum = rotate16(sum, entries[i]);
    }
    return sum;
}

uint32_t tableChecksum(const uint8_t* bytes, size_t length)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < length; ++i)
        sum = rotate32(sum, bytes[i]);
    return sum;
}

uint16_t nameHash(const std::u16string& upcased)
{
    uint16_t hash = 0;
    for (char16_t unit : upcased) {
        // Low byte first: a lone unit 0x0041 gives 0x0041, then 0x8020.
        hash = rotate16(hash, static_cast<uint8_t>(unit & 0xFF));
        hash = rotate16(hash, static_cast<uint8_t>(unit >> 8));
    }
    return hash;
}

} // namespace exfat
