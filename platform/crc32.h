#pragma once
// CRC-32 (IEEE 802.3, reflected), as zlib, GPT and this program's own records compute it.
#include <cstddef>
#include <cstdint>

namespace platform {

uint32_t crc32(const uint8_t* bytes, size_t length);

} // namespace platform
