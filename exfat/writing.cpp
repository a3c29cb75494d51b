/*
 * Edits exFAT directory entry sets and the clusters behind them: it opens a volume for writing,
 * rebuilds a set under a new name, looks for free entries, extends a folder and frees what a set
 * occupies. growFolder and freeAllocations write through the volume and simply return false
 * half-way, so they belong inside an operation given to runWrites, which rolls the volume back.
 * renamedSet, sealSet and findFreeEntries work on memory only. A folder's bytes are its working
 * copy, and a sub-folder's size lives in its parent's working copy, so keeping or dropping changes
 * walks up the parent links.
 */
#include "exfat/writing.h"

#include "exfat/checksums.h"
#include "exfat/format.h"
#include "fat/le_bytes.h"

#include <cstring>

namespace exfat {

void sealSet(uint8_t* set, size_t count)
{
    // The checksum is computed from the set's bytes, so this comes after every other change to
    // them; a later edit needs another call.
    fat::storeLe16(set + entry::SetChecksum, entrySetChecksum(set, count));
}

bool openVolumeForWriting(const std::string& volumePath, OpenFolder& open, std::string& error)
{
    if (!open.volume.open(volumePath, true, error) || !open.volume.loadVolumeEntries(error))
        return false;
    if (open.volume.layout().numberOfFats != 1) {
        // Two FATs belong to TexFAT, which keeps both copies in step in its own way.
        error = "exFAT volumes with two FATs (TexFAT) are not written";
        return false;
    }
    return true;
}

bool openForWriting(const std::string& volumePath, const std::u16string& folderPath, OpenFolder& open,
                    std::string& error)
{
    // The order matters: the volume's entries, with the up-case table, must be loaded before
    // openFolder can compare names.
    return openVolumeForWriting(volumePath, open, error) && openFolder(open.volume, folderPath, open.folder, error);
}

bool runWrites(OpenFolder& open, const std::function<bool(std::string&)>& operation, std::string& error)
{
    Volume& volume = open.volume;
    std::string why;
    // The first step that fails stops the rest and leaves its reason in why. A failed finishWrites
    // counts as failure too, even if the operation itself succeeded.
    if (volume.beginWrites(why) && operation(why) && volume.finishWrites(why)) {
        for (Folder* f = open.folder.get(); f; f = f->parent.get())
            f->keepChanges();
        return true;
    }
    // The device is put back first, then the working copies, so that memory and volume agree
    // again. The parents are included because growing a sub-folder edits its parent.
    const bool putBack = volume.rollback();
    for (Folder* f = open.folder.get(); f; f = f->parent.get())
        f->dropChanges();
    error = why + (putBack ? "" : "; the card could not be put back as it was, check it with fsck.exfat");
    return false;
}

bool renamedSet(const uint8_t* set, size_t count, const std::u16string& name, const UpcaseTable& upcase,
                std::vector<uint8_t>& out, std::string& error)
{
    // Rounded up to whole entries: at 15 units an entry, a 16-unit name takes 2. The old count
    // comes from the stored name length, so the set must be consistent and hold at least that many
    // name entries, or the subtraction below wraps.
    const size_t oldNameEntries = (set[kEntrySize + entry::NameLength] + kNameUnitsPerEntry - 1) / kNameUnitsPerEntry;
    const size_t nameEntries = (name.size() + kNameUnitsPerEntry - 1) / kNameUnitsPerEntry;
    const size_t others = count - 2 - oldNameEntries;
    const size_t total = 2 + nameEntries + others;
    // One File entry and at most 18 secondary ones. A 255-unit name needs 17 name entries, which
    // makes exactly 19 with no others; this limit also keeps the name length within its one byte.
    if (total > 19) {
        error = "the new name is too long for the file's entry set";
        return false;
    }
    out.assign(total * kEntrySize, 0);
    std::memcpy(out.data(), set, 2 * kEntrySize);
    out[entry::SecondaryCount] = static_cast<uint8_t>(total - 1);
    uint8_t* stream = out.data() + kEntrySize;
    stream[entry::NameLength] = static_cast<uint8_t>(name.size());
    fat::storeLe16(stream + entry::NameHash, nameHash(upcase.upcase(name)));
    for (size_t k = 0; k < nameEntries; ++k) {
        uint8_t* e = out.data() + (2 + k) * kEntrySize;
        e[entry::Type] = kTypeName;
        for (size_t u = 0; u < kNameUnitsPerEntry; ++u) {
            const size_t at = k * kNameUnitsPerEntry + u;
            // Units past the end of the name are stored as 0 in the last name entry.
            fat::storeLe16(e + entry::FileName + 2 * u, at < name.size() ? name[at] : 0);
        }
    }
    std::memcpy(out.data() + (2 + nameEntries) * kEntrySize, set + (2 + oldNameEntries) * kEntrySize,
                others * kEntrySize);
    sealSet(out.data(), total);
    return true;
}

size_t findFreeEntries(const Folder& folder, size_t needed, size_t oldFirst, size_t oldCount)
{
    const size_t entries = folder.bytes.size() / kEntrySize;
    const size_t end = folder.scan.endIndex;
    auto isFree = [&](size_t i) {
        // The set being replaced counts as free, since its entries are given up. The subtraction
        // cannot wrap, as i >= oldFirst is tested first.
        if (i >= end || (i >= oldFirst && i - oldFirst < oldCount))
            return true;
        return (folder.bytes[i * kEntrySize] & kInUse) == 0;
    };
    if (needed == 0 || needed > entries)
        return SIZE_MAX;
    if (oldCount > 0) {
        size_t first = oldFirst, last = oldFirst;
        while (first > 0 && isFree(first - 1))
            --first;
        while (last < entries && isFree(last))
            ++last;
        // Stay at the old place if the run reaches far enough, else slide back just enough. With
        // free entries 10 to 15 and the old set at 12, 3 entries stay at 12, while 5 start at 16 -
        // 5 = 11.
        if (last - first >= needed)
            return oldFirst + needed <= last ? oldFirst : last - needed;
    }
    size_t runStart = 0;
    for (size_t i = 0; i < entries; ++i) {
        if (!isFree(i)) {
            runStart = i + 1;
            continue;
        }
        if (i + 1 - runStart >= needed)
            return runStart;
    }
    return SIZE_MAX;
}

bool growFolder(Volume& volume, Folder& folder, std::string& error)
{
    // The folder must already have a cluster. The search prefers the one right after it, which
    // lets a contiguous folder stay so.
    const uint32_t last = folder.clusters.back();
    uint32_t added = 0;
    if (!volume.findFreeCluster(last, added, error))
        return false;
    const size_t cs = volume.clusterBytes();
    const std::vector<uint8_t> zeros(cs, 0);
    if (!volume.setAllocated(added, true, error) || !volume.writeAt(volume.clusterOffset(added), zeros.data(), cs, error))
        return false;
    // Clusters 5, 6, 7 plus 8 need no FAT entries. If 20 is added instead, 5 to 6 and 6 to 7 are
    // linked first, then 20 is marked as the end and 7 linked to it.
    const bool staysContiguous = folder.noFatChain && added == last + 1;
    if (!staysContiguous) {
        if (folder.noFatChain) {
            // The clusters so far become a FAT chain, as the folder is no longer contiguous.
            for (size_t k = 0; k + 1 < folder.clusters.size(); ++k)
                if (!volume.setFatEntry(folder.clusters[k], folder.clusters[k + 1], error))
                    return false;
        }
        if (!volume.setFatEntry(added, kFatEnd, error) || !volume.setFatEntry(last, added, error))
            return false;
    }
    if (!folder.isRoot) {
        Folder& parent = *folder.parent;
        const EntrySet& set = parent.scan.sets[folder.setInParent];
        uint8_t* bytes = parent.bytes.data() + set.first * kEntrySize;
        uint8_t* stream = bytes + kEntrySize;
        const uint64_t length = loadLe64(stream + entry::DataLength) + cs;
        storeLe64(stream + entry::DataLength, length);
        storeLe64(stream + entry::ValidDataLength, length);
        if (!staysContiguous)
            stream[entry::SecondaryFlags] = static_cast<uint8_t>(stream[entry::SecondaryFlags] & ~kNoFatChain);
        // Lengths and flag are covered by the checksum, so the set is sealed again before the
        // parent writes its changes.
        sealSet(bytes, set.count);
        if (!parent.writeChanges(volume, error))
            return false;
        folder.noFatChain = staysContiguous;
    }
    // Reached only when every write succeeded, so a failure above leaves the cluster list and the
    // working copy at their old size.
    folder.clusters.push_back(added);
    folder.bytes.resize(folder.bytes.size() + cs, 0);
    folder.original.resize(folder.original.size() + cs, 0);   // the new cluster was written as zeros
    return true;
}

bool freeAllocations(Volume& volume, const uint8_t* set, size_t count, std::string& error)
{
    // Entry 0 is the File entry, which has no allocation of its own.
    for (size_t k = 1; k < count; ++k) {
        const uint8_t* e = set + k * kEntrySize;
        const uint8_t flags = e[entry::SecondaryFlags];
        const uint32_t first = fat::loadLe32(e + entry::FirstCluster);
        const uint64_t length = loadLe64(e + entry::DataLength);
        if (!(flags & kAllocationPossible) || first == 0 || length == 0)
            continue;
        const bool contiguous = (flags & kNoFatChain) != 0;
        std::vector<uint32_t> clusters;
        // The whole chain is listed before anything is freed, because zeroing a FAT entry destroys
        // the link to the next cluster.
        if (!volume.allocationClusters(first, length, contiguous, clusters, error))
            return false;
        for (uint32_t c : clusters) {
            if (!volume.setAllocated(c, false, error))
                return false;
            if (!contiguous && !volume.setFatEntry(c, 0, error))
                return false;
        }
    }
    return true;
}

} // namespace exfat
