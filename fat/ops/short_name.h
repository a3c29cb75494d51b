#pragma once
// The 8.3 name given to a file, from its long name, as the published FAT format describes it:
// a basis name (upper case, characters a short name cannot hold replaced by '_', spaces and
// inner dots dropped, 8 + 3 bytes in the volume's code page) and, where the basis is not the
// whole name or is taken, a numeric tail ~1, ~2, ...
#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace fatops {

using ShortNameBytes = std::array<uint8_t, 11>;

struct ShortName {
    ShortNameBytes bytes{};
    uint8_t caseByte = 0;          // 0x08 base shown lower-case, 0x10 extension shown lower-case
    bool needsLongName = true;     // false: the short entry alone stores the name exactly
};

// Upper-cases the ASCII letters of a stored name, for comparing short names.
ShortNameBytes foldShortName(const uint8_t* name11);

// Tells whether a folded short name is already in the folder.
using ShortNameTaken = std::function<bool(const ShortNameBytes&)>;

// Picks the short name for longName, one that `taken` does not report.
// False (reason set) only when every numeric tail is taken.
bool makeShortName(const std::u16string& longName, const std::string& codePage, const ShortNameTaken& taken,
                   ShortName& result, std::string& reason);

} // namespace fatops
