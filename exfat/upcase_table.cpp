/*
 * Expands a stored up-case table into one entry for each of the 65,536 UTF-16 units, so that a
 * lookup is a plain index. Until a table has loaded, lookups change a-z only; a failed load leaves
 * the former map in place.
 */
#include "exfat/upcase_table.h"

#include "fat/le_bytes.h"

namespace exfat {

bool UpcaseTable::load(const uint8_t* bytes, size_t length)
{
    std::vector<char16_t> map;
    map.reserve(65536);
    const size_t units = length / 2;
    for (size_t i = 0; i < units && map.size() < 65536; ++i) {
        const char16_t v = fat::loadLe16(bytes + 2 * i);
        // The units 0xFFFF, 0x0061 on an empty map add 97 entries, 0 to 96, each mapping to
        // itself. A 0xFFFF in last place has no count and is taken as a plain value.
        if (v == 0xFFFF && i + 1 < units) {
            // Compressed: the next unit counts identity mappings.
            const uint32_t run = fat::loadLe16(bytes + 2 * (i + 1));
            if (map.size() + run > 65536)
                return false;
            for (uint32_t k = 0; k < run; ++k)
                map.push_back(static_cast<char16_t>(map.size()));
            ++i;
            continue;
        }
        map.push_back(v);
    }
    // The ASCII part must be spelled out by the table itself.
    if (map.size() < 128)
        return false;
    // Units the table does not reach map to themselves.
    while (map.size() < 65536)
        map.push_back(static_cast<char16_t>(map.size()));
    _map = std::move(map);
    return true;
}

char16_t UpcaseTable::upcase(char16_t c) const
{
    if (!_map.empty())
        return _map[c];
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
}

std::u16string UpcaseTable::upcase(const std::u16string& name) const
{
    std::u16string out(name);
    for (char16_t& c : out)
        c = upcase(c);
    return out;
}

} // namespace exfat
