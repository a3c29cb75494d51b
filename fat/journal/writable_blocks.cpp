/*
 * Decides whether the blocks named by an undo record are ones a save of its folder could have
 * written. checkWritableBlocks calls findSaveRegions, which lays the record's before-bytes and
 * after-bytes over the device as two RecordViews and collects the permitted places from both in
 * one SaveRegions. On FAT volumes the folder is walked in each view through a FatView, while exFAT
 * takes its regions from the boot sector alone. Each block that alters something must then be
 * admitted by at least one of blockRules(), which read the finished regions and never the device.
 */
#include "fat/journal/writable_blocks.h"

#include "fat/boot_record.h"
#include "fat/dir_scan.h"
#include "fat/entry.h"
#include "fat/le_bytes.h"
#include "platform/codepage.h"

#include <algorithm>
#include <cstring>

namespace savejournal {

// The overlay keeps pointers into changes and copies no bytes, so the vector must outlive the view
// and stay unmodified. If two changes name the same offset, the later one wins.
RecordView::RecordView(platform::VolumeDevice& device, const std::vector<BlockChange>& changes, bool after)
    : _device(device)
{
    for (const BlockChange& c : changes)
        _overlay[c.offset] = after ? &c.after : &c.before;
}

bool RecordView::read(uint64_t offset, uint8_t* buffer, size_t length)
{
    // Comparing length with what is left after offset, rather than adding the two, keeps a huge
    // offset or length from wrapping past the check.
    if (offset > size() || length > size() - offset)
        return false;
    // Each pass copies the part that lies in one block. With 512-byte blocks, 4 bytes at 510 come
    // as 2 from block 0 and 2 from block 512, and each block may come from a different source.
    for (uint64_t at = offset; at < offset + length;) {
        const uint64_t block = at - at % kBlockSize;
        const uint8_t* bytes = nullptr;
        auto laid = _overlay.find(block);
        if (laid != _overlay.end()) {
            bytes = laid->second->data();
        } else {
            // Only device bytes enter the cache; blocks the record covers are answered by the
            // overlay before the cache is asked.
            auto cached = _cache.find(block);
            if (cached == _cache.end()) {
                std::vector<uint8_t> read(kBlockSize, 0);
                // A volume need not end on a block boundary: only the bytes that exist are read,
                // and the rest of the cached block stays zero. The bounds check above keeps those
                // zeros from being returned.
                const size_t readable = static_cast<size_t>(std::min<uint64_t>(kBlockSize, size() - block));
                if (!_device.seek(block) || !_device.read(read.data(), readable))
                    return false;
                cached = _cache.emplace(block, std::move(read)).first;
            }
            bytes = cached->second.data();
        }
        const uint64_t to = std::min(offset + length, block + kBlockSize);
        std::memcpy(buffer + (at - offset), bytes + (at - block), static_cast<size_t>(to - at));
        at = to;
    }
    return true;
}

namespace {

// Boot record fields beyond the ones fat/boot_record.h names.
constexpr size_t kBkBootSec = 50;                // FAT32, u16
constexpr size_t kFsInfoFreeCount = 488;         // FAT32 FSInfo: free count, then next free (u32 each)
constexpr size_t kFsInfoFieldsEnd = 496;
constexpr size_t kExfatFatOffset = 80;           // u32 sectors
constexpr size_t kExfatFatLength = 84;           // u32 sectors
constexpr size_t kExfatHeapOffset = 88;          // u32 sectors
constexpr size_t kExfatClusterCount = 92;        // u32
constexpr size_t kExfatVolumeFlags = 106;        // u16
// Both sizes are stored as powers of two: sector shift 9 with cluster shift 3 gives 512-byte
// sectors and clusters of 512 << 3 = 4096 bytes.
constexpr size_t kExfatSectorShift = 108;        // u8
constexpr size_t kExfatClusterShift = 109;       // u8
constexpr size_t kExfatNumberOfFats = 110;       // u8
constexpr size_t kExfatPercentInUse = 112;       // u8
// An upper limit for reading one directory chain, so a damaged FAT cannot make the walk load an
// unbounded amount into memory.
constexpr size_t kMaxDirectoryBytes = 65536 * fat::kDirRecordSize;

bool isExfatBoot(const uint8_t* boot)
{
    return std::memcmp(boot + 3, "EXFAT   ", 8) == 0;
}

// True when every byte in which change's before and after differ lies in one of ranges.
bool changesOnlyWithin(const BlockChange& change, const std::vector<ByteRange>& ranges)
{
    // Both vectors must hold kBlockSize bytes, since they are indexed without a check. A change
    // whose two sides are equal passes with any ranges, even with none.
    for (size_t i = 0; i < kBlockSize; ++i) {
        if (change.before[i] == change.after[i])
            continue;
        const uint64_t at = change.offset + i;
        if (!std::any_of(ranges.begin(), ranges.end(), [at](const ByteRange& r) { return at >= r.first && at < r.second; }))
            return false;
    }
    return true;
}

// The geometry both views must share (everything but the root cluster).
bool sameGeometry(const fat::FatLayout& a, const fat::FatLayout& b)
{
    // The root cluster is left out because a FAT32 save may move the root folder. Equal geometry
    // lets one set of region bounds serve both views.
    return a.bytesPerSector == b.bytesPerSector && a.sectorsPerCluster == b.sectorsPerCluster
        && a.reservedSectors == b.reservedSectors && a.numFats == b.numFats && a.sectorsPerFat == b.sectorsPerFat
        && a.totalSectors == b.totalSectors && a.fsInfoSector == b.fsInfoSector && a.mirrored == b.mirrored
        && a.activeFat == b.activeFat;
}

// Follows cluster chains and loads directories as one RecordView shows them. It holds references
// only, so the view and the layout must outlive it.
class FatView {
public:
    FatView(RecordView& view, const fat::FatLayout& layout) : _view(view), _layout(layout) {}

    // The clusters of the chain from first, at most maxClusters.
    bool chain(uint32_t first, uint64_t maxClusters, std::vector<uint32_t>& clusters, std::string& problem)
    {
        // The limit also ends a chain that loops back on itself, which would otherwise never reach
        // an end mark. A chain of exactly maxClusters still succeeds, because its end mark returns
        // before the next check. On failure clusters keeps the part walked so far.
        clusters.clear();
        const uint64_t fat = _layout.fatCopyOffset(_layout.readFatCopy());
        for (uint32_t c = first;;) {
            if (!_layout.isDataCluster(c) || clusters.size() >= maxClusters) {
                problem = "a chain of clusters from " + std::to_string(first) + " is broken";
                return false;
            }
            clusters.push_back(c);
            uint8_t entry[4];
            const uint32_t width = fat::fatEntryBytes(_layout.type);
            if (!_view.read(fat + fat::fatEntryOffset(_layout.type, c), entry, width)) {
                problem = "the FAT cannot be read";
                return false;
            }
            // The top four bits of a FAT32 entry are reserved and carry no cluster number, so they
            // are masked off before the end-of-chain test. A value that is no end mark is checked
            // as a cluster at the top of the next pass.
            const uint32_t next = fat::decodeFatEntry(_layout.type, c, entry) & 0x0FFFFFFFu;
            if (next >= 0x0FFFFFF8u)
                return true;
            c = next;
        }
    }
    // The FAT12/16 root (first cluster 0) gives its fixed region's bytes and no clusters.
    bool directory(uint32_t first, std::vector<uint32_t>& clusters, std::vector<uint8_t>& bytes, std::string& problem)
    {
        if (first == 0 && _layout.hasFixedRoot()) {
            clusters.clear();
            bytes.assign(_layout.rootRegionBytes(), 0);
            if (!_view.read(_layout.rootRegionOffset(), bytes.data(), bytes.size())) {
                problem = "the root folder cannot be read";
                return false;
            }
            return true;
        }
        // With 32-byte records the limit is 2 MiB, so 4096-byte clusters allow 512 + 1 = 513 of
        // them. The extra one leaves room for at least one cluster even when a cluster is larger
        // than the limit.
        if (!chain(first, kMaxDirectoryBytes / _layout.clusterBytes() + 1, clusters, problem))
            return false;
        // Clusters are laid end to end in chain order, so a byte offset divided by the cluster
        // size indexes clusters. findFolder relies on this to turn an entry's offset into its
        // place on the volume.
        bytes.assign(clusters.size() * _layout.clusterBytes(), 0);
        for (size_t i = 0; i < clusters.size(); ++i)
            if (!_view.read(clusterOffset(clusters[i]), bytes.data() + i * _layout.clusterBytes(),
                            _layout.clusterBytes())) {
                problem = "a directory cannot be read";
                return false;
            }
        return true;
    }
    uint64_t clusterOffset(uint32_t c) const
    {
        return _layout.relativeSectorOffset(_layout.clusterRelativeSector(c));
    }
    // A chain without repeats cannot have more clusters than the volume, so a longer one must
    // loop.
    uint64_t chainMax() const { return _layout.clusterCount; }

private:
    RecordView& _view;
    const fat::FatLayout& _layout;
};

// What one view shows of the record's folder.
struct FolderInView {
    std::vector<uint32_t> clusters;
    std::set<uint32_t> itemStarts;   // first clusters of its live files and sub-folders
};

// Walks folderPath from the root in one view; adds the folder's clusters, its entry in its
// parent and its sub-folders' ".." records to regions.
bool findFolder(FatView& fat32, const fat::FatLayout& layout, const std::string& folderPath, SaveRegions& regions,
                FolderInView& found, std::string& problem)
{
    // Called once for each view with the same regions, to which it only adds, so the result covers
    // both states. An empty folderPath skips the descent and leaves the root itself as the folder.
    uint32_t current = layout.rootCluster;
    bool root = true;
    std::vector<uint8_t> bytes;
    size_t from = 0;
    while (from <= folderPath.size()) {
        size_t slash = folderPath.find('/', from);
        if (slash == std::string::npos)
            slash = folderPath.size();
        const std::string part = folderPath.substr(from, slash - from);
        from = slash + 1;
        // Empty parts are skipped, so a leading or doubled slash makes no difference to the folder
        // found.
        if (part.empty())
            continue;
        std::vector<uint32_t> clusters;
        if (!fat32.directory(current, clusters, bytes, problem))
            return false;
        const std::u16string wanted = fat::foldAsciiCase(platform::fromUtf8(part));
        const fat::ScannedEntry* match = nullptr;
        // A sub-folder starts with its "." and ".." records, which are skipped; the root has
        // neither, so its scan starts at record 0.
        const std::vector<fat::ScannedEntry> entries =
            fat::scanDirectory(bytes.data(), bytes.size(), root ? 0 : 2 * fat::kDirRecordSize);
        for (const fat::ScannedEntry& e : entries) {
            if (!fat::isLiveItem(e) || !e.isFolder())
                continue;
            // Either the long or the short name may match, and both sides are folded so that ASCII
            // case does not count.
            if (fat::foldAsciiCase(fat::nameOf(e.record.data(), e.pieces, e.pieceCount)) == wanted
                || fat::foldAsciiCase(fat::shortNameOf(e.record.data())) == wanted) {
                match = &e;
                break;
            }
        }
        if (!match) {
            problem = "the folder /" + folderPath + " is not on the card";
            return false;
        }
        const size_t at = match->shortOffset();
        // An empty cluster list means the fixed root, whose bytes are contiguous. Otherwise, with
        // 4096-byte clusters, an entry at 5000 lies in clusters[1], 904 bytes in.
        const uint64_t record = clusters.empty() ? layout.rootRegionOffset() + at
                                                 : fat32.clusterOffset(clusters[at / layout.clusterBytes()])
                + at % layout.clusterBytes();
        // For "A/B", of length 3, from is 2 after A and 4 after B, so only B's record is added.
        // The entries of folders higher up the path stay forbidden.
        if (from > folderPath.size())   // the folder itself: its entry in the parent
            regions.entryRecords[record - record % kBlockSize].push_back({record, record + fat::kDirRecordSize});
        current = fat::firstClusterOf(match->record.data());
        root = false;
    }
    if (!fat32.directory(current, found.clusters, bytes, problem))
        return false;
    regions.directoryClusters.insert(found.clusters.begin(), found.clusters.end());
    // Left at {0, 0} for every other folder, which makes the rule for the fixed region refuse all
    // blocks.
    if (root && layout.hasFixedRoot())
        regions.rootRegion = {layout.rootRegionOffset(), layout.rootRegionOffset() + layout.rootRegionBytes()};
    for (const fat::ScannedEntry& e : fat::scanDirectory(bytes.data(), bytes.size(), root ? 0 : 2 * fat::kDirRecordSize)) {
        if (!fat::isLiveItem(e))
            continue;
        const uint32_t first = fat::firstClusterOf(e.record.data());
        // An empty file has first cluster 0, which lands here too; the chain walk in
        // findFat32Regions drops it with isDataCluster.
        found.itemStarts.insert(first);
        if (e.isFolder() && layout.isDataCluster(first)) {
            // The ".." record is the second one in a sub-folder's first cluster and holds the
            // parent's first cluster, so it has to change when the folder's directory moves to a
            // new start.
            const uint64_t dotDot = fat32.clusterOffset(first) + fat::kDirRecordSize;
            regions.entryRecords[dotDot - dotDot % kBlockSize].push_back({dotDot, dotDot + fat::kDirRecordSize});
        }
    }
    return true;
}

bool findFat32Regions(RecordView& before, RecordView& after, const UndoRecord& record, SaveRegions& regions,
                      std::string& problem)
{
    uint8_t bootBefore[fat::kBootSectorReadSize], bootAfter[fat::kBootSectorReadSize];
    fat::FatLayout layoutBefore, layoutAfter;
    if (!before.read(0, bootBefore, sizeof bootBefore) || !after.read(0, bootAfter, sizeof bootAfter)
        || !fat::checkFatBootSector(bootBefore, sizeof bootBefore, before.size(), layoutBefore, problem)
        || !fat::checkFatBootSector(bootAfter, sizeof bootAfter, after.size(), layoutAfter, problem)) {
        // A failed read sets no text of its own, so the general one is used when the boot sector
        // check gave none. This needs problem to be empty on entry.
        if (problem.empty())
            problem = "the boot sector cannot be read";
        return false;
    }
    if (!sameGeometry(layoutBefore, layoutAfter)) {
        problem = "it changes the volume's layout";
        return false;
    }
    const fat::FatLayout& layout = layoutBefore;
    const uint64_t bps = layout.bytesPerSector;
    regions.fatType = layout.type;
    regions.bytesPerSector = layout.bytesPerSector;
    regions.fatStart = layout.fatCopyOffset(0);
    // The offset of the copy after the last one is the end of the last copy, so the range spans
    // every FAT.
    regions.fatEnd = layout.fatCopyOffset(layout.numFats);
    regions.fatBytes = layout.fatBytes();
    regions.clusterBytes = layout.clusterBytes();
    // Data clusters are numbered from 2, so cluster 2 marks the start of the heap.
    regions.heapStart = layout.relativeSectorOffset(layout.clusterRelativeSector(2));
    regions.heapEnd = regions.heapStart + static_cast<uint64_t>(layout.clusterCount) * layout.clusterBytes();
    // FAT32: the boot sector's root cluster and FSInfo's counts, and their backups. FAT12/16
    // have neither (their root never moves).
    const uint32_t backup = layout.type == fat::FatType::Fat32 ? fat::loadLe16(bootBefore + kBkBootSec) : 0;
    std::vector<uint64_t> bootSectors;
    if (layout.type == fat::FatType::Fat32)
        bootSectors.push_back(0);
    // 0 and 0xFFFF both mean that there is no backup, and a backup outside the reserved sectors is
    // ignored, so its fields never become writable.
    if (backup != 0 && backup != 0xFFFF && backup < layout.reservedSectors)
        bootSectors.push_back(backup * bps);
    for (uint64_t sector : bootSectors) {
        regions.bootFields.push_back({sector + fat::bpb::RootClus, sector + fat::bpb::RootClus + 4});
        // FSInfo's backup lies as far behind the backup boot sector as FSInfo does behind sector
        // 0. With 512-byte sectors, a backup at 6 and FSInfo at 1 put it at 7 * 512 = 3584, and
        // its counts at 4072 up to 4080.
        const uint64_t fsInfo = sector + static_cast<uint64_t>(layout.fsInfoSector) * bps;
        if (layout.fsInfoSector != 0 && layout.fsInfoSector < layout.reservedSectors)
            regions.bootFields.push_back({fsInfo + kFsInfoFreeCount, fsInfo + kFsInfoFieldsEnd});
    }

    FatView beforeFat(before, layoutBefore), afterFat(after, layoutAfter);
    FolderInView was, is;
    if (!findFolder(beforeFat, layoutBefore, record.folder, regions, was, problem)
        || !findFolder(afterFat, layoutAfter, record.folder, regions, is, problem)) {
        problem = "before or after the save, " + problem;
        return false;
    }
    // Both walks must be finished by now, since this copies the directory clusters of the before
    // and after states together.
    regions.chainClusters = regions.directoryClusters;
    // Files and folders the save deleted (their chains were freed), and those an undo of a
    // deletion brings back (their chains are taken again).
    const auto addChainsOfItemsOnlyIn = [&](const FolderInView& in, const FolderInView& other, FatView& view) {
        // Items are compared by first cluster, not by name. If a file starting at 9 appears only
        // in the before view, its chain, say 9, 10, 11, is read there, because the after view
        // shows those entries freed. An item present in both views adds nothing, so changes to its
        // FAT entries are refused.
        for (uint32_t first : in.itemStarts) {
            if (other.itemStarts.count(first) || !layout.isDataCluster(first))
                continue;
            std::vector<uint32_t> chain;
            if (!view.chain(first, view.chainMax(), chain, problem))
                return false;
            regions.chainClusters.insert(chain.begin(), chain.end());
        }
        return true;
    };
    return addChainsOfItemsOnlyIn(was, is, beforeFat) && addChainsOfItemsOnlyIn(is, was, afterFat);
}

// Leaves directoryClusters, chainClusters, entryRecords and rootRegion empty; the rules test the
// exfat flag instead of the cluster sets.
bool findExfatRegions(RecordView& view, SaveRegions& regions, std::string& problem)
{
    uint8_t boot[kBlockSize];
    if (!view.read(0, boot, sizeof boot)) {
        problem = "the boot sector cannot be read";
        return false;
    }
    const uint8_t sectorShift = boot[kExfatSectorShift];
    const uint8_t clusterShift = boot[kExfatClusterShift];
    // Sectors run from 512 to 4096 bytes and a cluster goes up to 2^25 bytes, so the shifts below
    // stay defined and clusterBytes fits in 32 bits.
    if (sectorShift < 9 || sectorShift > 12 || clusterShift > 25 - sectorShift) {
        problem = "the boot sector holds no exFAT layout";
        return false;
    }
    const uint64_t bps = 1ull << sectorShift;
    regions.exfat = true;
    regions.bytesPerSector = static_cast<uint32_t>(bps);
    regions.clusterBytes = static_cast<uint32_t>(bps << clusterShift);
    // bps is 64 bits wide, so sector numbers are multiplied into byte offsets without overflowing
    // 32 bits.
    regions.fatStart = fat::loadLe32(boot + kExfatFatOffset) * bps;
    regions.fatBytes = fat::loadLe32(boot + kExfatFatLength) * bps;
    // A FAT count of 0 is taken as 1, so the range still covers one copy.
    regions.fatEnd = regions.fatStart + regions.fatBytes * std::max<uint8_t>(1, boot[kExfatNumberOfFats]);
    regions.heapStart = fat::loadLe32(boot + kExfatHeapOffset) * bps;
    regions.heapEnd = regions.heapStart + static_cast<uint64_t>(fat::loadLe32(boot + kExfatClusterCount)) * regions.clusterBytes;
    regions.bootFields = {{kExfatVolumeFlags, kExfatVolumeFlags + 2}, {kExfatPercentInUse, kExfatPercentInUse + 1}};
    return true;
}

// Asks about the whole sector, not the field, because a large sector is written in full and may
// span several blocks. Those that hold no field still pass the rule if their bytes are unchanged.
bool inBootFieldSector(const SaveRegions& r, const BlockChange& c)
{
    for (const ByteRange& field : r.bootFields) {
        const uint64_t sector = field.first - field.first % r.bytesPerSector;
        if (c.offset >= sector && c.offset < sector + r.bytesPerSector)
            return true;
    }
    return false;
}

// Every FAT entry that the change alters is one of a cluster the save may change. Checked bit
// by bit: a FAT12 entry shares a byte with its neighbour and may go on in the next block.
bool fatEntriesAllowed(const SaveRegions& r, const BlockChange& c)
{
    // exFAT entries are four bytes wide like those of FAT32, so the same offsets serve both.
    const fat::FatType type = r.exfat ? fat::FatType::Fat32 : r.fatType;
    for (size_t i = 0; i < kBlockSize; ++i) {
        const uint8_t changed = c.before[i] ^ c.after[i];
        if (changed == 0)
            continue;
        // The remainder gives the same entry number in every FAT copy. fatBytes must not be 0 and
        // the block must lie inside the FAT range; the rule that calls this checks both first.
        const uint64_t k = (c.offset + i - r.fatStart) % r.fatBytes;   // the byte within its copy
        // The entries that may hold a bit of byte k: the one whose offset is nearest below, and
        // on FAT12 the one before it.
        uint64_t cluster = fat::fatEntriesIn(type, k);
        while (cluster > 0 && fat::fatEntryOffset(type, static_cast<uint32_t>(cluster)) > k)
            --cluster;
        // The entries on both sides of the estimate are tried as well, and the test on k drops
        // those that do not reach the byte.
        for (uint64_t e = cluster > 0 ? cluster - 1 : 0; e <= cluster + 1; ++e) {
            const uint64_t from = fat::fatEntryOffset(type, static_cast<uint32_t>(e));
            if (k < from || k >= from + fat::fatEntryBytes(type))
                continue;
            // Which bits of byte k the entry owns: an odd FAT12 entry starts at a high nibble,
            // an even one ends at a low one.
            uint8_t owned = 0xFF;
            // FAT12 entry 2 covers bytes 3 and 4, entry 3 bytes 4 and 5. In byte 4 entry 2 owns
            // 0x0F and entry 3 owns 0xF0, so a change of 0x30 there concerns entry 3 alone.
            if (type == fat::FatType::Fat12)
                owned = (e & 1) ? (k == from ? 0xF0 : 0xFF) : (k == from ? 0xFF : 0x0F);
            if ((changed & owned) == 0)
                continue;
            // On exFAT no chains were walked, so only the reserved entries 0 and 1 are refused. On
            // FAT every altered entry must belong to a collected chain.
            if (r.exfat ? (e < 2) : !r.chainClusters.count(static_cast<uint32_t>(e)))
                return false;
        }
    }
    return true;
}

uint64_t clusterOf(const SaveRegions& r, uint64_t offset)
{
    // offset must not be below heapStart, or the unsigned difference wraps. With 4096-byte
    // clusters, 8192 bytes into the heap is cluster 8192 / 4096 + 2 = 4.
    return (offset - r.heapStart) / r.clusterBytes + 2;
}

} // namespace

const std::vector<BlockRule>& blockRules()
{
    // Built on the first call and shared afterwards. The lambdas capture nothing, so everything
    // that depends on the volume has to come in through SaveRegions.
    static const std::vector<BlockRule> rules = {
        {"a boot record field a save writes",
         [](const SaveRegions& r, const BlockChange& c) {
             return inBootFieldSector(r, c) && changesOnlyWithin(c, r.bootFields);
         }},
        {"the FAT entries of the folder's chains",
         [](const SaveRegions& r, const BlockChange& c) {
             // The test of fatBytes comes first because fatEntriesAllowed divides by it.
             return r.fatBytes && c.offset >= r.fatStart && c.offset + kBlockSize <= r.fatEnd && fatEntriesAllowed(r, c);
         }},
        {"the folder's directory",
         [](const SaveRegions& r, const BlockChange& c) {
             // Bounds come before clusterOf, which needs an offset inside the heap. Within the
             // folder's clusters any content is admitted, as a save may rewrite the whole
             // directory.
             if (c.offset < r.heapStart || c.offset + kBlockSize > r.heapEnd)
                 return false;
             // exFAT: the heap as a whole (directories, the allocation bitmap).
             return r.exfat || r.directoryClusters.count(static_cast<uint32_t>(clusterOf(r, c.offset))) > 0;
         }},
        {"the FAT12/16 root folder's fixed region",
         [](const SaveRegions& r, const BlockChange& c) {
             return r.rootRegion.second > r.rootRegion.first && c.offset >= r.rootRegion.first
                 && c.offset + kBlockSize <= r.rootRegion.second;
         }},
        {"the folder's entry in its parent, or a sub-folder's \"..\"",
         [](const SaveRegions& r, const BlockChange& c) {
             // The lookup needs the exact start of the block, as findFolder stored it. The rest of
             // the block belongs to another folder's directory, so only the listed records may
             // differ.
             auto it = r.entryRecords.find(c.offset);
             return it != r.entryRecords.end() && changesOnlyWithin(c, it->second);
         }},
    };
    return rules;
}

bool findSaveRegions(platform::VolumeDevice& device, const UndoRecord& record, SaveRegions& regions,
                     std::string& problem)
{
    // The finders only add to the sets and lists, so anything left from an earlier call would
    // widen what is allowed.
    regions = SaveRegions{};
    RecordView before(device, record.changes, false), after(device, record.changes, true);
    uint8_t boot[kBlockSize], bootAfter[kBlockSize];
    if (!before.read(0, boot, sizeof boot) || !after.read(0, bootAfter, sizeof bootAfter)) {
        problem = "the boot sector cannot be read";
        return false;
    }
    // The two sides must agree on the kind of file system, since the regions of one kind say
    // nothing about the other.
    if (isExfatBoot(boot) != isExfatBoot(bootAfter)) {
        problem = "it changes the volume's file system";
        return false;
    }
    return isExfatBoot(boot) ? findExfatRegions(before, regions, problem)
                             : findFat32Regions(before, after, record, regions, problem);
}

bool checkWritableBlocks(platform::VolumeDevice& device, const UndoRecord& record, std::string& problem)
{
    SaveRegions regions;
    // Starts empty, which findFat32Regions relies on, and keeps any text already in the caller's
    // problem out of the message.
    std::string why;
    if (!findSaveRegions(device, record, regions, why)) {
        problem = "what a save of /" + record.folder + " may write cannot be found: " + why;
        return false;
    }
    for (const BlockChange& c : record.changes) {
        // The offset is compared with the device size first, so the subtraction after it cannot
        // wrap.
        if (c.before.size() != kBlockSize || c.after.size() != kBlockSize || c.offset > device.size()
            || device.size() - c.offset < kBlockSize) {
            problem = "it names a block outside the card (at byte " + std::to_string(c.offset) + ")";
            return false;
        }
        // A block written with the bytes it held (a whole large sector written for a part of
        // it) changes nothing, and putting it back writes nothing.
        const uint64_t unchanged = blockFingerprint(c.before.data());
        // Equal sides are not enough: if any fingerprint in passed differs from that of the held
        // bytes, the block still has to satisfy a rule. An empty passed list counts as unchanged.
        if (c.before == c.after
            && std::all_of(c.passed.begin(), c.passed.end(), [&](uint64_t print) { return print == unchanged; }))
            continue;
        const auto& rules = blockRules();
        // One admitting rule is enough, and the first block without any ends the check, so problem
        // names only that one.
        if (!std::any_of(rules.begin(), rules.end(), [&](const BlockRule& rule) { return rule.admits(regions, c); })) {
            problem = "it names a block that a save of /" + record.folder + " never writes (at byte "
                + std::to_string(c.offset) + ")";
            return false;
        }
    }
    return true;
}

} // namespace savejournal
