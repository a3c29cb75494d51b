/*
 * Works out the sequence of block writes that takes a volume from its present bytes back to
 * earlier ones, without writing anything itself. putBackOrder tries the boot sector as FAT and
 * then as exFAT; the parser that accepts it fills a Plan with tests on block offsets and a
 * function that merges FAT blocks, and ordered() turns that Plan into writes in four passes. The
 * merging functions keep references to the caller's changes and current vectors, so a Plan must
 * not outlive them. When neither layout fits, the blocks that differ are returned from last to
 * first.
 */
#include "fat/journal/put_back_order.h"

#include "fat/boot_record.h"
#include "fat/le_bytes.h"

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace savejournal {

namespace {

// A FAT32 entry holds its value in the low 28 bits; without the mask, set reserved bits would make
// a free cluster look used.
constexpr uint32_t kFat32ValueMask = 0x0FFFFFFF;

// exFAT boot sector fields.
constexpr size_t kExfatFatOffset = 80;      // u32 sectors
constexpr size_t kExfatHeapOffset = 88;     // u32 sectors
constexpr size_t kExfatClusterCount = 92;   // u32
constexpr size_t kExfatRootCluster = 96;    // u32
constexpr size_t kExfatFatLength = 84;      // u32 sectors
constexpr size_t kExfatVolumeFlags = 106;   // u16, bit 0: the second FAT is active
constexpr size_t kExfatSectorShift = 108;   // u8
constexpr size_t kExfatClusterShift = 109;  // u8
constexpr size_t kExfatNumberOfFats = 110;  // u8
constexpr uint8_t kExfatBitmapEntry = 0x81;
constexpr size_t kExfatEntrySize = 32;

// Positions are in bytes from the start of the volume. The values count only after exfatLayout has
// returned true; on false some may already be filled in.
struct ExfatLayout {
    uint64_t bytesPerSector = 0;
    uint64_t clusterBytes = 0;
    uint64_t fatStart = 0, fatEnd = 0;   // every FAT
    uint64_t activeFat = 0;
    uint64_t heapStart = 0;
    uint32_t clusterCount = 0;
    uint32_t rootCluster = 0;
    uint8_t activeFatIndex = 0;

    // Clusters are numbered from 2, so a clusterCount of 100 makes 2 to 101 valid. The test c >= 2
    // comes first because c - 2 would wrap round for 0 and 1.
    bool isCluster(uint32_t c) const { return c >= 2 && c - 2 < clusterCount; }
    uint64_t clusterOffset(uint32_t c) const { return heapStart + static_cast<uint64_t>(c - 2) * clusterBytes; }
};

bool exfatLayout(const uint8_t* boot, uint64_t volumeBytes, ExfatLayout& l)
{
    if (!boot || std::memcmp(boot + 3, "EXFAT   ", 8) != 0)
        return false;
    const uint8_t ss = boot[kExfatSectorShift], cs = boot[kExfatClusterShift];
    const uint8_t fats = boot[kExfatNumberOfFats];
    // Shifts of 9 to 12 mean sectors of 512 to 4096 bytes. Checking ss first keeps 25 - ss
    // positive, and that limit holds a cluster to 2^25 bytes, or 32 MiB.
    if (ss < 9 || ss > 12 || cs > 25 - ss || (fats != 1 && fats != 2))
        return false;
    l.bytesPerSector = 1ull << ss;
    l.clusterBytes = l.bytesPerSector << cs;
    const uint64_t fatLength = fat::loadLe32(boot + kExfatFatLength) * l.bytesPerSector;
    l.fatStart = fat::loadLe32(boot + kExfatFatOffset) * l.bytesPerSector;
    l.fatEnd = l.fatStart + fatLength * fats;
    l.activeFatIndex = (fats == 2 && (fat::loadLe16(boot + kExfatVolumeFlags) & 1)) ? 1 : 0;
    l.activeFat = l.fatStart + fatLength * l.activeFatIndex;
    l.heapStart = fat::loadLe32(boot + kExfatHeapOffset) * l.bytesPerSector;
    l.clusterCount = fat::loadLe32(boot + kExfatClusterCount);
    l.rootCluster = fat::loadLe32(boot + kExfatRootCluster);
    // The FATs must end before the heap, the heap must fit in the volume, and one FAT must hold 4
    // bytes for each cluster plus two reserved entries: 1000 clusters need 4008 bytes. Later code
    // relies on this when it turns cluster numbers into offsets.
    return l.fatEnd <= l.heapStart && l.heapStart + static_cast<uint64_t>(l.clusterCount) * l.clusterBytes <= volumeBytes
        && fatLength >= (static_cast<uint64_t>(l.clusterCount) + 2) * 4 && l.isCluster(l.rootCluster);
}

// What the common order below needs to know of a file system.
struct Plan {
    // These tests take the byte offset of a block on the volume, not a sector or an index into
    // changes.
    std::function<bool(uint64_t)> isFat;
    std::function<bool(uint64_t)> isBitmap;
    std::function<bool(uint64_t)> isLast;   // FSInfo, the boot sector's flags: after the tables
    std::set<uint32_t> laterOnly;           // clusters only the present state uses
    uint64_t heapStart = 0;
    uint64_t clusterBytes = 0;
    // A FAT block with every cluster either state uses linked as the state using it links it.
    std::function<std::vector<uint8_t>(size_t)> fatUnion;

    // Turns a heap offset into its cluster: with 4096-byte clusters, heapStart + 8192 gives 8192 /
    // 4096 + 2 = 4. Offsets before the heap, such as a FAT12/16 root folder, give false, and a
    // clusterBytes of 0 is never divided by.
    bool usedLaterOnly(uint64_t o) const
    {
        return clusterBytes && o >= heapStart
            && laterOnly.count(static_cast<uint32_t>((o - heapStart) / clusterBytes + 2)) != 0;
    }
};

// changes and current run in parallel, index by index. state follows what each block holds after
// the writes put out so far, so a write that would change nothing is dropped, while a table block
// can come out twice: merged first, final later.
std::vector<BlockWrite> ordered(const Plan& plan, const std::vector<BlockChange>& changes,
                                const std::vector<std::vector<uint8_t>>& current)
{
    std::vector<BlockWrite> out;
    std::vector<std::vector<uint8_t>> state = current;
    const auto put = [&](size_t i, const std::vector<uint8_t>& bytes) {
        if (bytes == state[i])
            return;
        out.push_back({changes[i].offset, bytes});
        state[i] = bytes;
    };
    for (size_t i = 0; i < changes.size(); ++i) {   // 1: every cluster either state uses, used
        if (plan.isFat(changes[i].offset)) {
            put(i, plan.fatUnion(i));
        } else if (plan.isBitmap(changes[i].offset)) {
            // A cluster counts as used if either state uses it: a present byte 0110 and an earlier
            // 0011 merge to 0111, and pass 3 then writes 0011.
            std::vector<uint8_t> both = current[i];
            for (size_t k = 0; k < both.size(); ++k)
                both[k] = static_cast<uint8_t>(both[k] | changes[i].before[k]);
            put(i, both);
        }
    }
    const auto table = [&](uint64_t o) { return plan.isFat(o) || plan.isBitmap(o) || plan.isLast(o); };
    // Blocks in clusters that only the present state uses are left for pass 4, since records not
    // yet rewritten may still lead into them.
    for (size_t i = changes.size(); i-- > 0;) {   // 2: the records that point to folders
        const uint64_t o = changes[i].offset;
        if (!table(o) && !plan.usedLaterOnly(o))
            put(i, changes[i].before);
    }
    // With the records back, nothing they lead to is freed when the tables return to their earlier
    // bytes.
    for (const auto& is : {plan.isFat, plan.isBitmap, plan.isLast})   // 3: the tables as they were
        for (size_t i = 0; i < changes.size(); ++i)
            if (is(changes[i].offset))
                put(i, changes[i].before);
    for (size_t i = changes.size(); i-- > 0;)     // 4: what only the present state used
        if (plan.usedLaterOnly(changes[i].offset))
            put(i, changes[i].before);
    return out;
}

// Returns false before touching plan, so that exfatPlan can still fill the same object.
bool fatPlan(const uint8_t* boot, uint64_t volumeBytes, const std::vector<BlockChange>& changes,
             const std::vector<std::vector<uint8_t>>& current, Plan& plan)
{
    fat::FatLayout layout;
    std::string problem;
    if (!boot || !fat::checkFatBootSector(boot, kBlockSize, volumeBytes, layout, problem))
        return false;
    const uint64_t fatStart = layout.fatCopyOffset(0);
    const uint64_t fatEnd = layout.fatCopyOffset(layout.numFats);
    const uint64_t fatBytes = layout.fatBytes();
    const uint64_t readCopy = layout.fatCopyOffset(layout.readFatCopy());
    const uint64_t fsInfo = static_cast<uint64_t>(layout.fsInfoSector) * layout.bytesPerSector;
    const bool hasFsInfo = layout.fsInfoSector != 0;
    const fat::FatType type = layout.type;
    plan.isFat = [=](uint64_t o) { return o >= fatStart && o < fatEnd; };
    plan.isBitmap = [](uint64_t) { return false; };
    plan.isLast = [=](uint64_t o) { return hasFsInfo && o == fsInfo; };
    plan.heapStart = layout.clusterOffsetOnVolume(2);
    plan.clusterBytes = layout.clusterBytes();
    // Entry by entry: the earlier value where it uses the cluster, else the present one.
    plan.fatUnion = [&changes, &current, type, fatStart, fatBytes](size_t i) {
        std::vector<uint8_t> out = current[i];
        const uint8_t* before = changes[i].before.data();
        // The remainder folds each FAT copy onto the first: a block 512 bytes into the second copy
        // is handled as offset 512. All copies thus merge by the same entry numbers.
        fat::forEntriesWithin(type, (changes[i].offset - fatStart) % fatBytes, kBlockSize, [&](uint32_t c, size_t at) {
            if ((fat::decodeFatEntry(type, c, before + at) & kFat32ValueMask) == 0)
                return;
            // The present bytes are loaded before encoding because a FAT12 entry takes 12 bits and
            // shares a byte with its neighbour.
            uint8_t bytes[4];
            std::copy(out.begin() + at, out.begin() + at + fat::fatEntryBytes(type), bytes);
            fat::encodeFatEntry(type, c, bytes, fat::decodeFatEntry(type, c, before + at));
            std::copy(bytes, bytes + fat::fatEntryBytes(type), out.begin() + at);
        });
        return out;
    };
    // Clusters that only the present state uses: free before, in use now.
    for (size_t i = 0; i < changes.size(); ++i) {
        const uint64_t o = changes[i].offset;
        // Only the copy that is read decides which clusters are in use; the other copies would at
        // best repeat it.
        if (o < readCopy || o >= readCopy + fatBytes)
            continue;
        fat::forEntriesWithin(type, o - readCopy, kBlockSize, [&](uint32_t c, size_t at) {
            const uint32_t before = fat::decodeFatEntry(type, c, changes[i].before.data() + at) & kFat32ValueMask;
            const uint32_t now = fat::decodeFatEntry(type, c, current[i].data() + at) & kFat32ValueMask;
            if (before == 0 && now != 0)
                plan.laterOnly.insert(c);
        });
    }
    return true;
}

// Without a known bitmap it returns false, because exFAT keeps the used state of clusters there
// and not in the FAT.
bool exfatPlan(const uint8_t* boot, uint64_t volumeBytes, const std::vector<BlockChange>& changes,
               const std::vector<std::vector<uint8_t>>& current,
               const std::vector<std::pair<uint64_t, uint64_t>>& bitmap, Plan& plan)
{
    ExfatLayout l;
    if (bitmap.empty() || !exfatLayout(boot, volumeBytes, l))
        return false;
    // Bitmap bit of each bitmap block's first byte.
    const auto bitOf = [bitmap](uint64_t o, uint64_t& bit) {
        // The ranges may lie apart on the volume, so the bytes of the ranges passed are summed.
        // With [8192, 12288) and [20480, 24576), offset 20992 gives (4096 + 512) * 8 = bit 36864.
        uint64_t before = 0;
        for (const auto& [from, to] : bitmap) {
            if (o >= from && o < to) {
                bit = (before + (o - from)) * 8;
                return true;
            }
            before += to - from;
        }
        return false;
    };
    plan.isFat = [l](uint64_t o) { return o >= l.fatStart && o < l.fatEnd; };
    plan.isBitmap = [bitOf](uint64_t o) {
        uint64_t bit;
        return bitOf(o, bit);
    };
    plan.isLast = [l](uint64_t o) { return o < l.bytesPerSector; };   // the boot sector's flags
    plan.heapStart = l.heapStart;
    plan.clusterBytes = l.clusterBytes;
    // Clusters in use now where a changed bitmap block tells, and those only the present uses.
    auto usedNow = std::make_shared<std::map<uint32_t, bool>>();
    for (size_t i = 0; i < changes.size(); ++i) {
        uint64_t bit = 0;
        if (!bitOf(changes[i].offset, bit))
            continue;
        for (size_t k = 0; k < kBlockSize * 8; ++k) {
            // Bit 0 stands for cluster 2. The sum is kept in 64 bits and capped before the test,
            // so a large number is not cut down to a valid cluster.
            const uint64_t c = bit + k + 2;
            if (!l.isCluster(static_cast<uint32_t>(std::min<uint64_t>(c, UINT32_MAX))))
                break;
            const bool now = (current[i][k / 8] >> (k % 8)) & 1;
            const bool before = (changes[i].before[k / 8] >> (k % 8)) & 1;
            (*usedNow)[static_cast<uint32_t>(c)] = now;
            if (now && !before)
                plan.laterOnly.insert(static_cast<uint32_t>(c));
        }
    }
    // Entry by entry: the present link of a cluster in use now (or not known free), else the
    // earlier one.
    plan.fatUnion = [&changes, &current, l, usedNow](size_t i) {
        // usedNow is shared with this function because it runs after exfatPlan has returned.
        std::vector<uint8_t> out = current[i];
        const uint64_t o = changes[i].offset;
        if (o < l.activeFat)
            return out;
        for (size_t at = 0; at + 4 <= out.size(); at += 4) {
            // An entry takes 4 bytes: 512 bytes into the FAT, at = 8 is cluster 520 / 4 = 130. A
            // second FAT behind the active one gives numbers past the last cluster, which are not
            // in usedNow, so its present bytes stay.
            const auto it = usedNow->find(static_cast<uint32_t>((o - l.activeFat + at) / 4));
            if (it != usedNow->end() && !it->second)
                std::copy(changes[i].before.begin() + at, changes[i].before.begin() + at + 4, out.begin() + at);
        }
        return out;
    };
    return true;
}

} // namespace

std::vector<std::pair<uint64_t, uint64_t>> exfatBitmapRanges(const uint8_t* bootSector, uint64_t volumeBytes,
                                                             const VolumeRead& read)
{
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    ExfatLayout l;
    if (!exfatLayout(bootSector, volumeBytes, l))
        return ranges;
    // The bitmap entry lies among the root folder's own entries, in its first cluster.
    std::vector<uint8_t> sector(static_cast<size_t>(l.bytesPerSector));
    uint32_t first = 0;
    uint64_t length = 0;
    for (uint64_t at = 0; at < l.clusterBytes && first == 0; at += l.bytesPerSector) {
        if (!read(l.clusterOffset(l.rootCluster) + at, sector.data(), sector.size()))
            return ranges;
        for (size_t e = 0; e + kExfatEntrySize <= sector.size(); e += kExfatEntrySize) {
            const uint8_t* entry = sector.data() + e;
            // A type byte of 0 marks the end of the folder, so no bitmap entry can follow.
            if (entry[0] == 0)
                return ranges;
            // Bit 0 of the entry's flags tells which FAT the bitmap belongs to; on a volume with
            // two, the other bitmap must be passed over.
            if (entry[0] == kExfatBitmapEntry && (entry[1] & 1) == l.activeFatIndex) {
                first = fat::loadLe32(entry + 20);
                length = fat::loadLe32(entry + 24) | (static_cast<uint64_t>(fat::loadLe32(entry + 28)) << 32);
                break;
            }
        }
    }
    // The bitmap needs a bit for each cluster, rounded up: 1000 clusters take at least 125 bytes.
    // This also catches a search that found nothing, where length is still 0.
    if (length < (static_cast<uint64_t>(l.clusterCount) + 7) / 8 || length > l.clusterBytes * l.clusterCount)
        return ranges;
    // Its clusters, through the FAT.
    uint32_t c = first;
    for (uint64_t left = length; left > 0;) {
        // A link that leaves the heap gives an empty result, not part of a bitmap that would pass
        // for the whole.
        if (!l.isCluster(c) || ranges.size() > l.clusterCount)
            return {};
        const uint64_t n = std::min(left, l.clusterBytes);
        const uint64_t from = l.clusterOffset(c);
        // Clusters that follow each other on the volume grow one range, so an unbroken bitmap
        // comes back as a single pair.
        if (!ranges.empty() && ranges.back().second == from)
            ranges.back().second = from + n;
        else
            ranges.emplace_back(from, from + n);
        left -= n;
        uint8_t raw[4] = {0, 0, 0, 0};
        if (left > 0 && !read(l.activeFat + static_cast<uint64_t>(c) * 4, raw, 4))
            return {};
        c = fat::loadLe32(raw);
    }
    return ranges;
}

std::vector<BlockWrite> putBackOrder(const uint8_t* bootSector, uint64_t volumeBytes,
                                     const std::vector<BlockChange>& changes,
                                     const std::vector<std::vector<uint8_t>>& current,
                                     const std::vector<std::pair<uint64_t, uint64_t>>& bitmap)
{
    Plan plan;
    if (fatPlan(bootSector, volumeBytes, changes, current, plan)
        || exfatPlan(bootSector, volumeBytes, changes, current, bitmap, plan))
        return ordered(plan, changes, current);
    // An empty current[i] differs from any before-bytes, so a caller that could not read the
    // blocks gets a write for each of them.
    std::vector<BlockWrite> out;
    for (size_t i = changes.size(); i-- > 0;)
        if (current[i] != changes[i].before)
            out.push_back({changes[i].offset, changes[i].before});
    return out;
}

} // namespace savejournal
