#pragma once
// The volume's up-case table: how the file system compares names without case and computes
// their hashes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace exfat {

class UpcaseTable {
public:
    // Without a table, only a-z are up-cased (the part of the table every volume must honour).
    UpcaseTable() = default;
    // Decodes a stored table (compressed or not). False for a table that is cut short or whose
    // runs of identity mappings overrun the 65,536 units.
    bool load(const uint8_t* bytes, size_t length);
    char16_t upcase(char16_t c) const;
    std::u16string upcase(const std::u16string& name) const;

private:
    std::vector<char16_t> _map;   // empty: ASCII only
};

} // namespace exfat
