#pragma once
// The order in which blocks go back to their earlier bytes (an undo, or the putting back of an
// interrupted save) so that a FAT32 card stays whole after every single write, the mirror of
// how a save writes a folder (see fatops::writeFolderCopy): first every cluster either state
// uses is marked used in the FAT, then the records that point to folders go back, then the FAT,
// the FSInfo sector, and last the clusters that only the later state used.
#include "fat/journal/undo_record.h"

#include <cstdint>
#include <vector>

namespace savejournal {

struct BlockWrite {
    uint64_t offset;
    std::vector<uint8_t> bytes;   // kBlockSize bytes
};

// The writes that take each block of changes from current[i] (what it holds now) to
// changes[i].before. bootSector: the volume's first 512 bytes; on anything but FAT32 the blocks
// go back from the last to the first, as before.
std::vector<BlockWrite> putBackOrder(const uint8_t* bootSector, uint64_t volumeBytes,
                                     const std::vector<BlockChange>& changes,
                                     const std::vector<std::vector<uint8_t>>& current);

} // namespace savejournal
