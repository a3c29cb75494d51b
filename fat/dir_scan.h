#pragma once
// Cuts a directory's bytes into entries: each short record with the long-name pieces that
// stand before it. Damaged data never fails a scan and never loses a short record: a long-name
// group that is not whole (wrong order numbers or checksum, a flipped bit) is kept with its
// short record as it stands, and the short record is then named by its 8.3 name. Only orphan
// pieces that belong to no short record are dropped.
#include "fat/dir_record.h"
#include "volume/volume_types.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fat {

struct ScannedEntry {
    std::array<uint8_t, kDirRecordSize> record{};
    // The long-name pieces, pieceCount * 32 bytes in stored order (null without pieces). They
    // stand in one copy of the scanned pieces that the entries of a scan share (pieceStore
    // keeps it): a scan of 18,000 entries makes one heap block, not one per entry.
    const uint8_t* pieces = nullptr;
    std::shared_ptr<const std::vector<uint8_t>> pieceStore;
    uint16_t pieceCount = 0;
    bool special = false;          // label or dot entry; never has pieces
    bool soundLongName = true;     // the pieces form a whole long name of this short record (or there are none)
    size_t offset = 0;             // byte offset of the entry's first record (its first piece, else
                                   // its short record) in the scanned data

    size_t shortOffset() const { return offset + static_cast<size_t>(pieceCount) * kDirRecordSize; }
    size_t slotCount() const { return static_cast<size_t>(pieceCount) + 1; }
    size_t pieceBytes() const { return static_cast<size_t>(pieceCount) * kDirRecordSize; }
    // A copy of the pieces of its own (for an entry that outlives the scan's buffers).
    std::vector<uint8_t> pieceCopy() const { return pieces ? std::vector<uint8_t>(pieces, pieces + pieceBytes()) : std::vector<uint8_t>(); }

    bool isFolder() const { return !special && isDirectoryEntry(record.data()); }
    bool isDeleted() const { return isDeletedEntry(record.data()); }
};

// A live file or sub-folder: no label, dot entry, deleted record or stray long-name record.
inline bool isLiveItem(const ScannedEntry& e)
{
    const uint8_t* r = e.record.data();
    return !e.special && !e.isDeleted() && !isLongNamePiece(r) && !(r[dirent::Attr] & kAttrVolumeId);
}

// A record with the long-name attribute that belongs to no long name and that no writer would
// leave as a piece (a short entry whose attribute byte was damaged): the scan keeps it as an entry
// of its own. Moved by a rewrite, it would stand before other entries as a new stray piece.
inline bool isStrayPieceRecord(const ScannedEntry& e)
{
    return !e.special && !e.isDeleted() && isLongNamePiece(e.record.data());
}
// One line naming the first such record of a directory (empty when there is none): a folder
// holding one is not rewritten.
std::string strayPieceProblem(const std::vector<ScannedEntry>& entries);

// The checksum of an 11-byte short name, as every long-name piece of the entry carries it.
uint8_t shortNameChecksum(const uint8_t* name11);

// True when pieceCount pieces (stored order) are a whole long name of the short record: live
// long-name records numbered down from a first piece marked 0x40 | count (count 1 to 20) to 1,
// each with the short name's checksum. No pieces is sound.
bool isSoundLongName(const uint8_t* pieces, size_t pieceCount, const uint8_t* record);

// Slot index of the end-of-directory record (the first record from firstSlot on that starts
// with byte 0), or the slot count when there is none.
size_t endOfDirectorySlot(const uint8_t* data, size_t size, size_t firstSlot);
// True when every record from the end-of-directory record on starts with byte 0: nothing
// stands behind the end that systems reading past a zero record would still list.
bool hasCleanEnd(const uint8_t* data, size_t size, size_t firstSlot);

// Scans until the end-of-directory record (byte 0 zero) or the end of the data; end, when
// given, receives the offset where the scan stopped. The first pinnedBytes of the data are
// special entries whatever they hold: a sub-folder's "." and ".." keep their slots.
std::vector<ScannedEntry> scanDirectory(const uint8_t* data, size_t size, size_t pinnedBytes = 0,
                                        size_t* end = nullptr);
// Which entry of a folder a file is, as it was read: where its short record stood and what it
// held. An operation given a key acts on exactly that entry, and on nothing when it is gone.
using EntryKey = volume::FatEntryKey;
// The key of a scanned entry, and of a short record standing in the given slot.
EntryKey keyOf(const ScannedEntry& entry);
EntryKey keyOfRecord(const uint8_t* record, uint32_t slot);
// The same file, wherever its entry stands now (the slot is not compared).
bool sameFile(const EntryKey& a, const EntryKey& b);


} // namespace fat
