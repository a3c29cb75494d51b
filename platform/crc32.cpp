/*
 * Computes a CRC-32 one byte at a time from a 256-entry table.
 */
#include "platform/crc32.h"

#include <array>

namespace platform {

uint32_t crc32(const uint8_t* bytes, size_t length)
{
    // Built once, on the first call; C++ makes the initialisation of a local static safe between
    // threads.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i)
        crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

} // namespace platform
