#include "fat/ops/slot_plan.h"

#include "fat/dir_record.h"

namespace fatops {

namespace {

struct SlotView {
    const std::vector<uint8_t>& dir;
    size_t slots;
    size_t end;
    size_t oldStart;
    size_t oldCount;

    bool isFree(size_t i) const
    {
        if (i >= end || (i >= oldStart && i - oldStart < oldCount))
            return true;
        return dir[i * fat::kDirRecordSize] == fat::kDeletedMark;
    }
};

SlotView view(const std::vector<uint8_t>& dir, size_t oldStart, size_t oldCount)
{
    return SlotView{dir, dir.size() / fat::kDirRecordSize, endOfDirectorySlot(dir), oldStart, oldCount};
}

} // namespace

size_t endOfDirectorySlot(const std::vector<uint8_t>& dir)
{
    const size_t slots = dir.size() / fat::kDirRecordSize;
    for (size_t i = 0; i < slots; ++i)
        if (dir[i * fat::kDirRecordSize] == 0)
            return i;
    return slots;
}

size_t findFreeRun(const std::vector<uint8_t>& dir, size_t needed, size_t oldStart, size_t oldCount)
{
    const SlotView v = view(dir, oldStart, oldCount);
    if (needed == 0 || needed > v.slots)
        return kNoSlot;
    if (oldCount > 0 && oldStart < v.slots) {
        size_t first = oldStart;
        while (first > 0 && v.isFree(first - 1))
            --first;
        size_t last = oldStart;   // one past the run
        while (last < v.slots && v.isFree(last))
            ++last;
        if (last - first >= needed)
            return oldStart + needed <= last ? oldStart : last - needed;
    }
    size_t runStart = 0;
    for (size_t i = 0; i < v.slots; ++i) {
        if (!v.isFree(i)) {
            runStart = i + 1;
            continue;
        }
        if (i + 1 - runStart >= needed)
            return runStart;
    }
    return kNoSlot;
}

size_t trailingFreeSlots(const std::vector<uint8_t>& dir, size_t oldStart, size_t oldCount)
{
    const SlotView v = view(dir, oldStart, oldCount);
    size_t n = 0;
    while (n < v.slots && v.isFree(v.slots - 1 - n))
        ++n;
    return n;
}

} // namespace fatops
