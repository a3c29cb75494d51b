#pragma once
// Cuts a directory's bytes into entries: each short record with the long-name pieces that
// stand before it. Damaged data (orphan pieces, a group cut short or by a zero byte) never
// fails a scan; it is dropped by fixed rules.
#include "fat/dir_record.h"

#include <array>
#include <cstdint>
#include <vector>

namespace fat {

struct ScannedEntry {
    std::array<uint8_t, kDirRecordSize> record{};
    std::vector<uint8_t> pieces;   // pieceCount * 32 bytes, in stored order
    uint16_t pieceCount = 0;
    bool special = false;          // label or dot entry; never has pieces
    size_t offset = 0;             // byte offset of the entry's first record (its first piece, else
                                   // its short record) in the scanned data

    size_t shortOffset() const { return offset + static_cast<size_t>(pieceCount) * kDirRecordSize; }
    size_t slotCount() const { return static_cast<size_t>(pieceCount) + 1; }

    bool isFolder() const { return !special && isDirectoryEntry(record.data()); }
    bool isDeleted() const { return isDeletedEntry(record.data()); }
};

// Scans until the end-of-directory record (byte 0 zero) or the end of the data.
std::vector<ScannedEntry> scanDirectory(const uint8_t* data, size_t size);

} // namespace fat
