#pragma once
// The order in which blocks go back to their earlier bytes (an undo, or the putting back of an
// interrupted save) so that a FAT32 or exFAT card stays whole after every single write, the
// mirror of how a save writes a folder (see fatops::writeFolderCopy, exfat::writeFolderCopy):
// first every cluster either state uses is marked used (FAT32: in the FAT; exFAT: in the
// allocation bitmap, with the FAT links of the clusters in use now kept), then the records that
// point to folders go back, then the FAT, the allocation bitmap, FSInfo or the boot sector's
// flags, and last the clusters that only the later state used.
#include "fat/journal/undo_record.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace savejournal {

struct BlockWrite {
    uint64_t offset;
    std::vector<uint8_t> bytes;   // kBlockSize bytes
};

// Reads length bytes at a byte offset of the volume.
using VolumeRead = std::function<bool(uint64_t offset, uint8_t* buffer, size_t length)>;

// exFAT: the byte ranges [from, to) of the volume that hold the active allocation bitmap, in the
// bitmap's order, found through the root folder's bitmap entry. Empty for anything else or
// where it cannot be read.
std::vector<std::pair<uint64_t, uint64_t>> exfatBitmapRanges(const uint8_t* bootSector, uint64_t volumeBytes,
                                                             const VolumeRead& read);

// The writes that take each block of changes from current[i] (what it holds now) to
// changes[i].before. bootSector: the volume's first 512 bytes; bitmap: exfatBitmapRanges of
// the volume. On anything but FAT32 and exFAT with a known bitmap the blocks go back from the
// last to the first.
std::vector<BlockWrite> putBackOrder(const uint8_t* bootSector, uint64_t volumeBytes,
                                     const std::vector<BlockChange>& changes,
                                     const std::vector<std::vector<uint8_t>>& current,
                                     const std::vector<std::pair<uint64_t, uint64_t>>& bitmap = {});

} // namespace savejournal
