#pragma once
// What a save of one folder may write, found on the volume as a record says it was before the
// save and as it is after it (the card's bytes with the record's before- or after-bytes laid
// over them). A record that names any other block is not put back and not undone: it was
// damaged, changed, or written for another layout.
//
// A FAT32 save may write: the folder's directory clusters (before and after: a directory
// written anew into free clusters, or grown), the FAT entries of those clusters and of the
// chains of files it deleted (in every FAT copy), FSInfo's free count and next-free fields
// (and their backup), the folder's entry in its parent (for the root folder the boot record's
// root cluster field, and its backup), and the ".." record of the folder's sub-folders.
// On FAT12/16 the same, but the root folder's directory is its fixed region (written in place)
// and there is no root cluster or FSInfo to write. An exFAT save is checked by region only: the FAT, the cluster heap and the boot sector's
// volume flags and use percentage (the exFAT engine lies above this layer).
//
// A new way of saving that writes other blocks adds what it finds to SaveRegions (in
// findSaveRegions) and a rule to blockRules().
#include "fat/fat_entries.h"
#include "fat/journal/undo_record.h"
#include "platform/volume_device.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace savejournal {

// The volume through a record: reads give the card's bytes with the record's before-bytes
// (after false) or after-bytes (after true) laid over them.
class RecordView {
public:
    RecordView(platform::VolumeDevice& device, const std::vector<BlockChange>& changes, bool after);
    bool read(uint64_t offset, uint8_t* buffer, size_t length);
    uint64_t size() const { return _device.size(); }

private:
    platform::VolumeDevice& _device;
    std::map<uint64_t, const std::vector<uint8_t>*> _overlay;
    std::map<uint64_t, std::vector<uint8_t>> _cache;   // whole blocks read (FAT entries come one at a time)
};

using ByteRange = std::pair<uint64_t, uint64_t>;   // [from, to) on the volume

struct SaveRegions {
    bool exfat = false;
    fat::FatType fatType = fat::FatType::Fat32;
    uint32_t bytesPerSector = 0;
    uint64_t fatStart = 0, fatEnd = 0;   // every FAT copy
    uint64_t fatBytes = 0;               // one copy
    uint64_t heapStart = 0, heapEnd = 0; // the data clusters
    uint32_t clusterBytes = 0;
    // Bytes that may change in sectors of the boot region (FAT32: root cluster of the boot
    // sector and its backup, FSInfo's counts and their backup; exFAT: volume flags and use).
    std::vector<ByteRange> bootFields;
    std::set<uint32_t> directoryClusters;   // the folder's directory, before and after
    ByteRange rootRegion{0, 0};             // the FAT12/16 root's region, when it is the folder
    std::set<uint32_t> chainClusters;       // clusters whose FAT entries the save may change
    // Single records in other folders' blocks: the folder's entry in its parent, its
    // sub-folders' ".." records. Keyed by the block that holds them.
    std::map<uint64_t, std::vector<ByteRange>> entryRecords;

    uint64_t clusterOffset(uint32_t c) const { return heapStart + static_cast<uint64_t>(c - 2) * clusterBytes; }
};

// One kind of block a save may write: admits(regions, change) is true when change is one.
struct BlockRule {
    const char* what;
    std::function<bool(const SaveRegions&, const BlockChange&)> admits;
};
const std::vector<BlockRule>& blockRules();

// Finds where a save of record's folder may write on the volume of device; false, with why,
// when either view holds no volume or no such folder.
bool findSaveRegions(platform::VolumeDevice& device, const UndoRecord& record, SaveRegions& regions,
                     std::string& problem);

// True when every block of record is one a rule admits; otherwise false, with the first block
// that is not (or why the regions cannot be found) in problem.
bool checkWritableBlocks(platform::VolumeDevice& device, const UndoRecord& record, std::string& problem);

} // namespace savejournal
