/*
 * Moves a sub-folder's directory to new clusters and makes the change visible with one sector
 * write in the parent folder. writeFolderCopy rules out the cases where that cannot work before it
 * writes anything, then runs its writes in a fixed order between beginWrites and finishWrites, and
 * rolls back on failure. The new content comes from the folder's working copy, while the directory
 * clusters to free come from open.volumeClusters, the directory as the volume still has it.
 */
#include "exfat/folder_copy.h"

#include "exfat/checksums.h"
#include "exfat/format.h"
#include "fat/fat_log.h"
#include "fat/ops/folder_copy_write.h"
#include "fat/le_bytes.h"

#include <cstring>

namespace exfat {

namespace {

// `count` free clusters as the volume's bitmap has them, lowest first. False with error when
// the bitmap cannot be read; fewer clusters when the volume has no more.
bool freeClusters(Volume& volume, size_t count, std::vector<uint32_t>& found, std::string& error)
{
    found.clear();
    // Cluster numbers start at 2, so a heap of 1000 clusters ends at number 1001.
    const uint32_t last = volume.layout().clusterCount + 1;
    for (uint32_t c = 2; c <= last && found.size() < count; ++c) {
        bool used = true;
        if (!volume.isAllocated(c, used, error))
            return false;
        if (!used)
            found.push_back(c);
    }
    return true;
}

// Byte offset on the volume of entry `index` of folder's directory; 0 when it lies beyond it.
uint64_t entryOffset(const Volume& volume, const Folder& folder, size_t index)
{
    const size_t cs = volume.clusterBytes();
    const uint64_t at = static_cast<uint64_t>(index) * kEntrySize;
    // Entry 130 with 4096-byte clusters is byte 4160, so 64 bytes into clusters[1]. Zero can stand
    // for "no offset" because the boot sector lies there, not the cluster heap.
    if (at / cs >= folder.clusters.size())
        return 0;
    return volume.clusterOffset(folder.clusters[static_cast<size_t>(at / cs)]) + at % cs;
}

// Writes bytes (whole clusters) into the clusters, a run of neighbours in one request.
bool writeClusters(Volume& volume, const std::vector<uint32_t>& clusters, const std::vector<uint8_t>& bytes,
                   std::string& error)
{
    const size_t cs = volume.clusterBytes();
    for (size_t i = 0; i < clusters.size();) {
        // Clusters 10, 11, 12, 20 give two requests, one of three clusters and one of a single
        // cluster. `bytes` must hold a full cluster for each number in the list.
        size_t j = i + 1;
        while (j < clusters.size() && clusters[j] == clusters[j - 1] + 1)
            ++j;
        if (!volume.writeAt(volume.clusterOffset(clusters[i]), bytes.data() + i * cs, (j - i) * cs, error))
            return false;
        i = j;
    }
    return true;
}

// The one sector write that points the folder's set in its parent at the new directory: the
// set is read as the volume holds it and must still describe the old directory.
bool switchFolder(Volume& volume, const OpenFolder& open, size_t setFirst, size_t setCount,
                  const std::vector<uint32_t>& fresh, bool contiguous, std::string& error)
{
    const Folder& parent = *open.folder->parent;
    const size_t ss = volume.layout().bytesPerSector;
    const uint64_t cs = volume.clusterBytes();
    std::vector<uint8_t> set(setCount * kEntrySize);
    // Entries are read one at a time because the set may run across clusters that are not
    // neighbours. All are needed for the checksum, though only the first two are rewritten.
    for (size_t k = 0; k < setCount; ++k) {
        const uint64_t at = entryOffset(volume, parent, setFirst + k);
        if (at == 0 || !volume.readAt(at, set.data() + k * kEntrySize, kEntrySize)) {
            error = "the folder's entry in its parent folder cannot be read";
            return false;
        }
    }
    uint8_t* stream = set.data() + kEntrySize;
    // Types, first cluster, length and checksum must all match before anything is changed;
    // otherwise the write could redirect a different set.
    if (set[entry::Type] != kTypeFile || stream[entry::Type] != kTypeStream
        || fat::loadLe32(stream + entry::FirstCluster) != open.volumeClusters.front()
        || loadLe64(stream + entry::DataLength) != open.volumeClusters.size() * cs
        || entrySetChecksum(set.data(), setCount) != fat::loadLe16(set.data() + entry::SetChecksum)) {
        error = "the folder's entry in its parent folder changed";
        return false;
    }
    const uint64_t length = static_cast<uint64_t>(fresh.size()) * cs;
    fat::storeLe32(stream + entry::FirstCluster, fresh.front());
    storeLe64(stream + entry::DataLength, length);
    storeLe64(stream + entry::ValidDataLength, length);
    // NoFatChain tells a reader to take the clusters as consecutive and ignore the FAT, so it must
    // be cleared when `fresh` has a gap. The other flag bits stay.
    stream[entry::SecondaryFlags] = static_cast<uint8_t>(contiguous ? (stream[entry::SecondaryFlags] | kNoFatChain)
                                                                    : (stream[entry::SecondaryFlags] & ~kNoFatChain));
    sealSet(set.data(), setCount);
    // File and Stream Extension entries lie in one sector (checked by the caller).
    const uint64_t fileAt = entryOffset(volume, parent, setFirst);
    const uint64_t sectorAt = fileAt - fileAt % ss;
    std::vector<uint8_t> sector(ss);
    if (!volume.readAt(sectorAt, sector.data(), ss)) {
        error = "the folder's entry in its parent folder cannot be read";
        return false;
    }
    std::memcpy(sector.data() + (fileAt - sectorAt), set.data(), 2 * kEntrySize);
    return volume.writeAt(sectorAt, sector.data(), ss, error);
}

} // namespace

CopyWrite writeFolderCopy(OpenFolder& open, std::string& why, std::string& error)
{
    Volume& volume = open.volume;
    Folder& folder = *open.folder;
    const size_t cs = volume.clusterBytes();
    const size_t ss = volume.layout().bytesPerSector;
    if (folder.isRoot || !folder.parent) {
        why = "the root folder of an exFAT card is named by its checksummed boot region, which no single write "
              "can switch";
        return CopyWrite::InPlace;
    }
    const Folder& parent = *folder.parent;
    // Here the state in memory does not fit together, so the result is Failed, not InPlace. The
    // size checks also ensure that `fresh` is not empty below.
    if (folder.setInParent >= parent.scan.sets.size() || open.volumeClusters.empty() || folder.bytes.empty()
        || folder.bytes.size() % cs != 0) {
        error = "the folder's entry in its parent folder cannot be found";
        return CopyWrite::Failed;
    }
    const EntrySet& set = parent.scan.sets[folder.setInParent];
    const uint64_t fileAt = entryOffset(volume, parent, set.first);
    const uint64_t streamAt = entryOffset(volume, parent, set.first + 1);
    if (fileAt == 0 || streamAt == 0) {
        error = "the folder's entry in its parent folder cannot be found";
        return CopyWrite::Failed;
    }
    // With 512-byte sectors, a File entry at byte 448 has its Stream Extension at 480 and passes;
    // one at 480 has it at 512, in the next sector.
    if (fileAt / ss != streamAt / ss) {
        why = "the folder's entry in its parent folder spans two sectors, so no single write can switch it";
        return CopyWrite::InPlace;
    }
    // The size follows the working copy, so it may differ from the number of clusters the volume
    // holds for the folder now.
    const size_t count = folder.bytes.size() / cs;
    std::vector<uint32_t> fresh;
    if (!freeClusters(volume, count, fresh, error))
        return CopyWrite::Failed;
    if (fresh.size() < count) {
        why = fatops::kNoRoomForCopy;
        return CopyWrite::InPlace;
    }
    bool contiguous = true;
    for (size_t k = 1; k < fresh.size(); ++k)
        contiguous = contiguous && fresh[k] == fresh[k - 1] + 1;
    fatlog::write("Writing the folder's directory into %zu free clusters from %u\n", count, fresh.front());

    // The order is what keeps every state whole: the new clusters, their links, their bits, the
    // switch, and only then the frees.
    const auto written = [&](std::string& e) {
        if (!writeClusters(volume, fresh, folder.bytes, e))
            return false;
        // Contiguous clusters get no links, since the flag set in switchFolder makes readers skip
        // the FAT.
        for (size_t k = 0; !contiguous && k < fresh.size(); ++k)
            if (!volume.setFatEntry(fresh[k], k + 1 < fresh.size() ? fresh[k + 1] : kFatEnd, e))
                return false;
        for (uint32_t c : fresh)
            if (!volume.setAllocated(c, true, e))
                return false;
        if (!switchFolder(volume, open, set.first, set.count, fresh, contiguous, e))
            return false;
        // A directory marked NoFatChain does not use the FAT, so only its bitmap bits are cleared.
        for (uint32_t c : open.volumeClusters)
            if (!volume.setAllocated(c, false, e) || (!open.volumeNoFatChain && !volume.setFatEntry(c, 0, e)))
                return false;
        // The old directory named these files until the switch, so their clusters could not be
        // freed earlier.
        for (const std::vector<uint8_t>& deleted : open.deletedSets)
            if (!freeAllocations(volume, deleted.data(), deleted.size() / kEntrySize, e))
                return false;
        return true;
    };
    // A failure at any of the three stages leads to the rollback, even one among the frees after
    // the switch. On success the Folder objects in memory still describe the old clusters.
    if (volume.beginWrites(error) && written(error) && volume.finishWrites(error))
        return CopyWrite::Written;
    if (!volume.rollback())
        error += "; the card could not be put back as it was, check it with fsck.exfat";
    fatlog::write("Writing the folder failed: %s\n", error.c_str());
    return CopyWrite::Failed;
}

} // namespace exfat
