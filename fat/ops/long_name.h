#pragma once
// Long file names as FAT stores them: which names the file system can hold, the checksum that
// binds long-name pieces to their short entry, and the pieces themselves.
#include "fat/dir_scan.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fatops {

constexpr size_t kMaxLongNameUnits = 255;

// False, with the reason in one line, for a name FAT cannot hold: empty, longer than 255
// UTF-16 units, a control character or one of " * / : < > ? \ |, a trailing dot or space.
bool isStorableName(const std::u16string& name, std::string& reason);

// Pieces needed for a name of `units` UTF-16 units.
size_t longNamePieceCount(size_t units);

// The pieces for name, in stored order (the last piece of the name first), 32 bytes each.
std::vector<uint8_t> buildLongNamePieces(const std::u16string& name, uint8_t checksum);

} // namespace fatops
