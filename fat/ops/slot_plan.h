#pragma once
// Where a group of directory records (long-name pieces and their short entry) can stand in a
// folder's directory: in free slots (deleted records, or anything from the end-of-directory
// record on), preferring the slots a renamed entry already holds.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fatops {

constexpr size_t kNoSlot = static_cast<size_t>(-1);

// Slot index of the end-of-directory record (first record starting with byte 0), or the slot
// count when the directory has none.
size_t endOfDirectorySlot(const std::vector<uint8_t>& dir);

// The first slot of a run of `needed` free slots, or kNoSlot. The slots oldStart ..
// oldStart + oldCount - 1 (the entry being replaced; oldCount 0 for none) count as free. A run
// that holds them is taken first, at their position where it fits, so the entry keeps its place
// among the others; otherwise the first run in the directory that is long enough.
size_t findFreeRun(const std::vector<uint8_t>& dir, size_t needed, size_t oldStart, size_t oldCount);

// Free slots at the end of the directory (the run that reaches its last slot).
size_t trailingFreeSlots(const std::vector<uint8_t>& dir, size_t oldStart, size_t oldCount);

} // namespace fatops
