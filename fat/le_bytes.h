#pragma once
// Little-endian field access for on-disk structures. The checked readers return 0 for a
// field that does not lie wholly inside the block, so a short or damaged block can never be
// read past its end.
#include <cstddef>
#include <cstdint>

namespace fat {

inline uint16_t loadLe16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t loadLe32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16)
        | (static_cast<uint32_t>(p[3]) << 24);
}

inline void storeLe16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline void storeLe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// A read-only view of a block of bytes with bounds-checked field reads.
class ByteView {
public:
    ByteView(const uint8_t* data, size_t size) : _data(data), _size(size) {}
    bool has(size_t offset, size_t width) const { return offset <= _size && width <= _size - offset; }
    uint8_t u8(size_t offset) const { return has(offset, 1) ? _data[offset] : 0; }
    uint16_t u16(size_t offset) const { return has(offset, 2) ? loadLe16(_data + offset) : 0; }
    uint32_t u32(size_t offset) const { return has(offset, 4) ? loadLe32(_data + offset) : 0; }
    const uint8_t* data() const { return _data; }
    size_t size() const { return _size; }

private:
    const uint8_t* _data;
    size_t _size;
};

} // namespace fat
