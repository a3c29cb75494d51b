/*
 * Finds room for a group of directory records without changing the directory. Both searches ask a
 * SlotView which slots are free. When findFreeRun finds nothing, renameEntry uses
 * trailingFreeSlots to work out how many slots the folder must grow by.
 */
#include "fat/ops/slot_plan.h"

#include "fat/dir_scan.h"

namespace fatops {

namespace {

struct SlotView {
    // Keeps a reference to the directory, so the view must not outlive it or a resize.
    SlotView(const std::vector<uint8_t>& d, const SlotRange& r)
        : dir(d)
        , slots(d.size() / fat::kDirRecordSize)
        , range(r)
        , end(fat::endOfDirectorySlot(d.data(), d.size(), r.firstSlot))
        , cleanEnd(fat::hasCleanEnd(d.data(), d.size(), r.firstSlot))
    {
    }

    bool isFree(size_t i) const
    {
        if (i < range.firstSlot)
            return false;
        // Tested before the end slot, so the replaced entry's slots count as free wherever they
        // stand.
        if (i >= range.oldStart && i - range.oldStart < range.oldCount)
            return true;
        if (i >= end)
            return cleanEnd;
        return dir[i * fat::kDirRecordSize] == fat::kDeletedMark;
    }

    const std::vector<uint8_t>& dir;
    size_t slots;
    SlotRange range;
    size_t end;
    bool cleanEnd;
};

} // namespace

size_t findFreeRun(const std::vector<uint8_t>& dir, size_t needed, const SlotRange& range)
{
    const SlotView v(dir, range);
    if (needed == 0 || needed > v.slots)
        return kNoSlot;
    if (range.oldCount > 0 && range.oldStart < v.slots) {
        size_t first = range.oldStart;
        while (first > 0 && v.isFree(first - 1))
            --first;
        size_t last = range.oldStart;   // one past the run
        while (last < v.slots && v.isFree(last))
            ++last;
        // If the run is slots 8 to 12 (last is 13) and oldStart is 10, 3 records stay at 10, while
        // 4 start at 13 - 4 = 9.
        if (last - first >= needed)
            return range.oldStart + needed <= last ? range.oldStart : last - needed;
    }
    size_t runStart = 0;
    for (size_t i = 0; i < v.slots; ++i) {
        if (!v.isFree(i)) {
            // A used slot ends the run; the next can start right behind it.
            runStart = i + 1;
            continue;
        }
        if (i + 1 - runStart >= needed)
            return runStart;
    }
    return kNoSlot;
}

size_t trailingFreeSlots(const std::vector<uint8_t>& dir, const SlotRange& range)
{
    const SlotView v(dir, range);
    size_t n = 0;
    while (n < v.slots && v.isFree(v.slots - 1 - n))
        ++n;
    return n;
}

} // namespace fatops
