#include "fat/journal/put_back_order.h"

#include "fat/boot_record.h"
#include "fat/le_bytes.h"

#include <set>
#include <string>

namespace savejournal {

namespace {

constexpr uint32_t kValueMask = 0x0FFFFFFF;

// Entry by entry: the earlier value where it uses the cluster, else the present one.
std::vector<uint8_t> unionOf(const std::vector<uint8_t>& earlier, const std::vector<uint8_t>& now)
{
    std::vector<uint8_t> out = now;
    for (size_t at = 0; at + 4 <= out.size(); at += 4)
        if ((fat::loadLe32(earlier.data() + at) & kValueMask) != 0)
            std::copy(earlier.begin() + at, earlier.begin() + at + 4, out.begin() + at);
    return out;
}

} // namespace

std::vector<BlockWrite> putBackOrder(const uint8_t* bootSector, uint64_t volumeBytes,
                                     const std::vector<BlockChange>& changes,
                                     const std::vector<std::vector<uint8_t>>& current)
{
    std::vector<BlockWrite> out;
    fat::FatLayout layout;
    std::string problem;
    if (!bootSector || !fat::checkFat32BootSector(bootSector, kBlockSize, volumeBytes, layout, problem)) {
        for (size_t i = changes.size(); i-- > 0;)
            if (current[i] != changes[i].before)
                out.push_back({changes[i].offset, changes[i].before});
        return out;
    }
    const uint64_t fatStart = layout.fatCopyOffset(0);
    const uint64_t dataStart = layout.fatCopyOffset(layout.numFats);
    const uint64_t readCopy = layout.fatCopyOffset(layout.readFatCopy());
    const uint64_t fsInfo = static_cast<uint64_t>(layout.fsInfoSector) * layout.bytesPerSector;
    const auto isFat = [&](uint64_t o) { return o >= fatStart && o < dataStart; };
    // Clusters that only the present state uses: free before, in use now.
    std::set<uint32_t> laterOnly;
    for (size_t i = 0; i < changes.size(); ++i) {
        const uint64_t o = changes[i].offset;
        if (o < readCopy || o >= readCopy + layout.fatBytes())
            continue;
        for (size_t at = 0; at + 4 <= kBlockSize; at += 4) {
            const uint32_t before = fat::loadLe32(changes[i].before.data() + at) & kValueMask;
            const uint32_t now = fat::loadLe32(current[i].data() + at) & kValueMask;
            if (before == 0 && now != 0)
                laterOnly.insert(static_cast<uint32_t>((o - readCopy + at) / 4));
        }
    }
    const auto usedLaterOnly = [&](uint64_t o) {
        return o >= dataStart
            && laterOnly.count(static_cast<uint32_t>((o - dataStart) / layout.clusterBytes() + 2)) != 0;
    };
    std::vector<std::vector<uint8_t>> state = current;
    const auto put = [&](size_t i, const std::vector<uint8_t>& bytes) {
        if (bytes == state[i])
            return;
        out.push_back({changes[i].offset, bytes});
        state[i] = bytes;
    };
    for (size_t i = 0; i < changes.size(); ++i)   // 1: every cluster either state uses, used
        if (isFat(changes[i].offset))
            put(i, unionOf(changes[i].before, current[i]));
    for (size_t i = changes.size(); i-- > 0;) {   // 2: the records that point to folders
        const uint64_t o = changes[i].offset;
        if (!isFat(o) && o != fsInfo && !usedLaterOnly(o))
            put(i, changes[i].before);
    }
    for (size_t i = 0; i < changes.size(); ++i)   // 3, 4: the FAT and FSInfo as they were
        if (isFat(changes[i].offset))
            put(i, changes[i].before);
    for (size_t i = 0; i < changes.size(); ++i)
        if (changes[i].offset == fsInfo)
            put(i, changes[i].before);
    for (size_t i = changes.size(); i-- > 0;)     // 5: what only the present state used
        if (usedLaterOnly(changes[i].offset))
            put(i, changes[i].before);
    return out;
}

} // namespace savejournal
