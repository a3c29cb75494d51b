#pragma once
// Pieces shared by the writing operations: an opened folder with its volume, the building of a
// File entry set, and the growth of a folder by a cluster.
#include "exfat/exfat_ops.h"
#include "exfat/folder.h"
#include "exfat/other_allocations.h"
#include "exfat/volume.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace exfat {

struct OpenFolder {
    Volume volume;
    std::unique_ptr<Folder> folder;
    std::unique_ptr<OtherAllocations> others;   // read by the first deletion
    // While the volume holds writes back (a folder written as a copy): the folder's directory
    // clusters as the volume holds them, and the entry sets of the files deleted meanwhile.
    std::vector<uint32_t> volumeClusters;
    bool volumeNoFatChain = false;
    std::vector<std::vector<uint8_t>> deletedSets;
};

// Opens the volume for writing (its volume entries read), and with the folder.
bool openVolumeForWriting(const std::string& volumePath, OpenFolder& open, std::string& error);
// Opens the volume for writing and the folder.
bool openForWriting(const std::string& volumePath, const std::u16string& folderPath, OpenFolder& open,
                    std::string& error);

// The reorder (see reorderFolder) on a folder opened already.
bool reorderOpenFolder(OpenFolder& open, const std::vector<OrderItem>& order, std::string& error);

// Runs an operation between beginWrites and finishWrites; on failure everything it wrote is
// put back and the folder's working copy dropped; on success the working copy is kept.
bool runWrites(OpenFolder& open, const std::function<bool(std::string&)>& operation, std::string& error);

// The set's bytes with a new name: File entry, Stream Extension with the name's length and
// hash, File Name entries, then the set's further secondary entries unchanged; SecondaryCount
// and SetChecksum computed. False when the set would exceed 19 entries.
bool renamedSet(const uint8_t* set, size_t count, const std::u16string& name, const UpcaseTable& upcase,
                std::vector<uint8_t>& out, std::string& error);

// Stores the set's SetChecksum (count entries).
void sealSet(uint8_t* set, size_t count);

// The first entry of a run of `needed` free entries (not in use, or from the end of the
// directory on), the old set's entries counting as free: where the old set stands if the run
// around it is long enough, else the first such run. SIZE_MAX when there is none.
size_t findFreeEntries(const Folder& folder, size_t needed, size_t oldFirst, size_t oldCount);

// Adds a zeroed cluster to the folder: allocated in the bitmap, linked in the FAT (or kept
// contiguous), and for a sub-folder its Stream Extension's lengths (and NoFatChain flag) and
// SetChecksum updated in the parent. The working copy grows by a cluster.
bool growFolder(Volume& volume, Folder& folder, std::string& error);

// Frees the clusters of every allocation the set holds (Stream Extension and other secondary
// entries with an allocation): bitmap bits cleared, FAT entries of chained ones zeroed.
bool freeAllocations(Volume& volume, const uint8_t* set, size_t count, std::string& error);

} // namespace exfat
