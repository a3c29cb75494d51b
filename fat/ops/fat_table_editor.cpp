#include "fat/ops/fat_table_editor.h"

#include "fat/cluster_claims.h"
#include "fat/fat_log.h"
#include "fat/le_bytes.h"
#include "fat/ops/fs_info.h"
#include "fat/ops/volume_journal.h"
#include "fat/volume_access.h"

#include <map>
#include <set>

namespace fatops {

namespace {
constexpr uint32_t kEndOfChain = 0x0FFFFFFF;
constexpr uint32_t kBadCluster = 0x0FFFFFF7;
constexpr uint32_t kValueMask = 0x0FFFFFFF;
} // namespace

FatTableEditor::FatTableEditor(CVolumeAccess& volume, VolumeJournal& journal)
    : _volume(volume)
    , _journal(journal)
{
}

const std::vector<uint8_t>& FatTableEditor::fsInfo()
{
    if (_fsInfoRead)
        return _fsInfo;
    _fsInfoRead = true;
    const auto& layout = _volume.layout();
    // FSInfo lives in the reserved area; sector 0 is the boot sector and 0xFFFF means none.
    if (layout.fsInfoSector == 0 || layout.fsInfoSector >= layout.reservedSectors)
        return _fsInfo;
    _fsInfo.assign(layout.bytesPerSector, 0);
    const uint64_t offset = static_cast<uint64_t>(layout.fsInfoSector) * layout.bytesPerSector;
    if (!_journal.readAt(offset, _fsInfo.data(), _fsInfo.size()) || !isValidFsInfo(_fsInfo)) {
        fatlog::write("The FSInfo sector %u is unreadable or has no valid signatures; it is left alone\n",
                      layout.fsInfoSector);
        _fsInfo.clear();
    }
    return _fsInfo;
}

void FatTableEditor::set(uint32_t cluster, uint32_t value)
{
    uint32_t raw = 0;
    _volume.readFatEntry(cluster, raw);   // read already by the walk or search that chose it
    _changed.emplace(cluster, raw);       // keeps the first, original value
    // The high four bits of an entry are reserved and kept as they are.
    _volume.setFatEntry(cluster, (raw & ~kValueMask) | (value & kValueMask));
}

uint32_t FatTableEditor::freeChain(uint32_t firstCluster, bool& broken)
{
    broken = false;
    if (firstCluster == 0)
        return 0;
    std::set<uint32_t> seen;
    uint32_t freed = 0;
    uint32_t c = firstCluster;
    for (;;) {
        const uint32_t value = _volume.fatEntry(c);
        if (!_volume.isLinkable(c) || value == 0 || value == kBadCluster || !seen.insert(c).second) {
            broken = true;
            break;
        }
        set(c, 0);
        ++freed;
        if (CVolumeAccess::isEndOfChain(value))
            break;
        c = value;
    }
    if (broken)
        fatlog::write("The cluster chain from %u is damaged at cluster %u; it is freed up to there\n", firstCluster, c);
    _freeDelta += freed;
    return freed;
}

bool FatTableEditor::extendChain(uint32_t tail, uint32_t count, const std::function<bool(uint32_t)>& inUse,
                                 std::vector<uint32_t>& added)
{
    added.clear();
    const auto& layout = _volume.layout();
    // Start looking behind the cluster allocated last, as the FSInfo hint tells, and wrap
    // around; an unusable hint just starts the scan at the data region. The FAT is read only
    // as far as the search goes.
    uint32_t c = 2;
    if (_lastAllocated != 0) {
        c = _lastAllocated + 1;
    } else if (!fsInfo().empty()) {
        const uint32_t hint = fat::loadLe32(fsInfo().data() + fsinfo::NextFree);
        if (layout.isDataCluster(hint))
            c = hint + 1;
    }
    for (uint32_t scanned = 0; added.size() < count && scanned < layout.clusterCount; ++scanned, ++c) {
        if (!layout.isDataCluster(c))
            c = 2;
        uint32_t raw = 0;
        if (!_volume.isLinkable(c))
            continue;
        if (!_volume.readFatEntry(c, raw)) {
            // An unreadable part of the FAT may hold anything: nothing is allocated from it.
            _searchFailed = true;
            added.clear();
            return false;
        }
        if ((raw & kValueMask) == 0 && !(inUse && inUse(c)))
            added.push_back(c);
    }
    if (added.size() < count) {
        added.clear();
        return false;
    }
    for (size_t i = 0; i < added.size(); ++i)
        set(added[i], i + 1 < added.size() ? added[i + 1] : kEndOfChain);
    if (tail != 0)
        set(tail, added.front());
    _freeDelta -= count;
    _lastAllocated = added.back();
    return true;
}

void FatTableEditor::revert()
{
    for (const auto& [cluster, old] : _changed)
        _volume.setFatEntry(cluster, old);
    _changed.clear();
    _freeDelta = 0;
    _lastAllocated = 0;
}

namespace {

// The sectors of one FAT copy that hold changed entries, read from the volume, with the entries
// read and patched across them (a FAT12 entry may lie on two sectors).
struct CopySectors {
    fat::FatType type;
    uint32_t bps;
    std::map<uint64_t, std::vector<uint8_t>> sectors;

    bool read(VolumeJournal& journal, uint64_t copyOffset)
    {
        for (auto& [s, bytes] : sectors)
            if (!journal.readAt(copyOffset + s * bps, bytes.data(), bps))
                return false;
        return true;
    }
    uint8_t* byte(uint64_t at) { return sectors.at(at / bps).data() + at % bps; }
    uint32_t entry(uint32_t c)
    {
        const uint64_t at = fat::fatEntryOffset(type, c);
        uint8_t bytes[4];
        for (uint32_t k = 0; k < fat::fatEntryBytes(type); ++k)
            bytes[k] = *byte(at + k);
        return fat::decodeFatEntry(type, c, bytes);
    }
    void setEntry(uint32_t c, uint32_t value)
    {
        const uint64_t at = fat::fatEntryOffset(type, c);
        uint8_t bytes[4];
        for (uint32_t k = 0; k < fat::fatEntryBytes(type); ++k)
            bytes[k] = *byte(at + k);
        fat::encodeFatEntry(type, c, bytes, value);
        for (uint32_t k = 0; k < fat::fatEntryBytes(type); ++k)
            *byte(at + k) = bytes[k];
    }
};

} // namespace

bool FatTableEditor::write(std::string& error)
{
    if (_changed.empty())
        return true;   // nothing of the FAT or FSInfo to write, nor to read for it
    const auto& layout = _volume.layout();
    const uint32_t bps = layout.bytesPerSector;
    CopySectors copySectors{layout.type, bps, {}};
    for (const auto& change : _changed) {
        const uint64_t at = fat::fatEntryOffset(layout.type, change.first);
        copySectors.sectors.emplace(at / bps, std::vector<uint8_t>(bps));
        copySectors.sectors.emplace((at + fat::fatEntryBytes(layout.type) - 1) / bps, std::vector<uint8_t>(bps));
    }
    // Mirrored copies must hold what the first holds on the volume in every entry changed:
    // where one differs, which is right cannot be told, and writing would overwrite it. The
    // first copy is read rather than taken from memory, which may hold changes of earlier
    // operations whose writes are held back.
    CopySectors first = copySectors;
    for (uint32_t copy = 1; layout.mirrored && copy < layout.numFats; ++copy) {
        if ((copy == 1 && !first.read(_journal, layout.fatCopyOffset(0)))
            || !copySectors.read(_journal, layout.fatCopyOffset(copy))) {
            error = _journal.error();
            return false;
        }
        for (const auto& change : _changed) {
            if (((copySectors.entry(change.first) ^ first.entry(change.first)) & kValueMask) != 0) {
                error = "the copies of the FAT differ at cluster " + std::to_string(change.first)
                    + ", which this change would write; " + fat::kRepairAdvice;
                return false;
            }
        }
    }
    for (uint32_t copy = 0; copy < layout.numFats; ++copy) {
        if (!layout.writesFatCopy(copy))
            continue;
        if (!copySectors.read(_journal, layout.fatCopyOffset(copy))) {
            error = _journal.error();
            return false;
        }
        const std::map<uint64_t, std::vector<uint8_t>> previous = copySectors.sectors;
        // Only the changed entries are patched: whatever else a copy holds stays as it is.
        for (const auto& change : _changed) {
            uint32_t raw = 0;
            _volume.readFatEntry(change.first, raw);   // a changed entry: held in memory
            copySectors.setEntry(change.first, raw);
        }
        for (const auto& [s, bytes] : copySectors.sectors) {
            if (!_journal.write(layout.fatCopyOffset(copy) + s * bps, bytes.data(), bps, previous.at(s).data())) {
                error = _journal.error();
                return false;
            }
        }
    }
    return writeFsInfo(error);
}

bool FatTableEditor::writeFsInfo(std::string& error)
{
    if (fsInfo().empty())
        return true;
    std::vector<uint8_t> sector = fsInfo();
    const auto& layout = _volume.layout();
    adjustFsInfo(sector, _freeDelta, _lastAllocated, layout.clusterCount);
    if (sector == _fsInfo)
        return true;
    const uint64_t offset = static_cast<uint64_t>(layout.fsInfoSector) * layout.bytesPerSector;
    if (!_journal.write(offset, sector.data(), sector.size())) {
        error = _journal.error();
        return false;
    }
    return true;
}

} // namespace fatops
