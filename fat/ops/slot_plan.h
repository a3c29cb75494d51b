#pragma once
// Where a group of directory records (long-name pieces and their short entry) can stand in a
// folder's directory: in free slots (deleted records before the end-of-directory record, and
// the end itself when nothing but zero records follow it), preferring the slots a renamed
// entry already holds. Records behind a zero record in the middle of a folder are left alone:
// some systems read past it and list them, while a scan that stops there would lose whatever
// is put behind it.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fatops {

constexpr size_t kNoSlot = static_cast<size_t>(-1);

// The slots a plan looks at: the directory, the first slot it may use (a sub-folder's "." and
// ".." are never free), and the entry being replaced (oldCount 0 for none), whose slots count
// as free.
struct SlotRange {
    size_t firstSlot = 0;
    size_t oldStart = 0;
    size_t oldCount = 0;
};

// The first slot of a run of `needed` free slots, or kNoSlot. A run that holds the old entry's
// slots is taken first, at their position where it fits, so the entry keeps its place among
// the others; otherwise the first run in the directory that is long enough.
size_t findFreeRun(const std::vector<uint8_t>& dir, size_t needed, const SlotRange& range);

// Free slots at the end of the directory (the run that reaches its last slot).
size_t trailingFreeSlots(const std::vector<uint8_t>& dir, const SlotRange& range);

} // namespace fatops
