#include "fat/dir_scan.h"

#include "fat/le_bytes.h"

#include <algorithm>
#include <cstring>

namespace fat {

namespace {

constexpr unsigned kMaxPieces = 20;   // 255 characters, 13 per piece

bool isLivePiece(const uint8_t* r)
{
    return r[0] != 0 && !isDeletedEntry(r) && isLongNamePiece(r);
}

// A record that can close a long-name group: a live short record that is no label or dot entry.
bool isShortRecord(const uint8_t* r)
{
    return r[0] != 0 && !isDeletedEntry(r) && !isLongNamePiece(r) && !isSpecialEntry(r);
}

// What every writer leaves in a long-name piece besides the name: attribute 0x0F, type 0 and
// first cluster 0. A piece-looking record that differs may be a short record whose attribute
// was damaged; it is never dropped.
bool isCleanPiece(const uint8_t* r)
{
    return r[dirent::Attr] == kAttrLongName && r[lfn::Type] == 0 && loadLe16(r + lfn::FstClusLO) == 0;
}

} // namespace

std::string strayPieceProblem(const std::vector<ScannedEntry>& entries)
{
    for (const ScannedEntry& e : entries)
        if (isStrayPieceRecord(e))
            return "record " + std::to_string(e.offset / kDirRecordSize)
                + " of the folder carries the long-name attribute but is no part of a long name (a damaged entry)";
    return {};
}

uint8_t shortNameChecksum(const uint8_t* name11)
{
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i)
        sum = static_cast<uint8_t>(((sum & 1) ? 0x80 : 0) + (sum >> 1) + name11[i]);
    return sum;
}

bool isSoundLongName(const uint8_t* pieces, size_t pieceCount, const uint8_t* record)
{
    if (pieceCount == 0)
        return true;
    if (pieceCount > kMaxPieces)
        return false;
    const uint8_t sum = shortNameChecksum(record);
    for (size_t k = 0; k < pieceCount; ++k) {
        const uint8_t* p = pieces + k * kDirRecordSize;
        const uint8_t expected = static_cast<uint8_t>((pieceCount - k) | (k == 0 ? lfn::LastPieceFlag : 0));
        if (!isLivePiece(p) || p[lfn::Ord] != expected || p[lfn::Chksum] != sum)
            return false;
    }
    return true;
}

size_t endOfDirectorySlot(const uint8_t* data, size_t size, size_t firstSlot)
{
    const size_t slots = size / kDirRecordSize;
    for (size_t i = firstSlot; i < slots; ++i)
        if (data[i * kDirRecordSize] == 0)
            return i;
    return slots;
}

bool hasCleanEnd(const uint8_t* data, size_t size, size_t firstSlot)
{
    const size_t slots = size / kDirRecordSize;
    for (size_t i = endOfDirectorySlot(data, size, firstSlot); i < slots; ++i)
        if (data[i * kDirRecordSize] != 0)
            return false;
    return true;
}

EntryKey keyOf(const ScannedEntry& entry)
{
    return keyOfRecord(entry.record.data(), static_cast<uint32_t>(entry.shortOffset() / kDirRecordSize));
}

EntryKey keyOfRecord(const uint8_t* r, uint32_t slot)
{
    EntryKey key;
    key.slot = slot;
    key.firstCluster = (static_cast<uint32_t>(loadLe16(r + dirent::FstClusHI)) << 16) | loadLe16(r + dirent::FstClusLO);
    key.size = loadLe32(r + dirent::FileSize);
    std::memcpy(key.shortName.data(), r + dirent::Name, key.shortName.size());
    return key;
}

bool sameFile(const EntryKey& a, const EntryKey& b)
{
    return a.firstCluster == b.firstCluster && a.size == b.size && a.shortName == b.shortName;
}

std::vector<ScannedEntry> scanDirectory(const uint8_t* data, size_t size, size_t pinnedBytes, size_t* end)
{
    std::vector<ScannedEntry> entries;
    const auto fits = [size](size_t pos) { return pos <= size && size - pos >= kDirRecordSize; };
    // Room for every entry up to the first zero record past the pinned ones, so that a long
    // folder is not moved again and again as it grows: one per record that is no clean
    // long-name piece (every entry has one such record of its own). Not one per record: a
    // folder of long names would reserve twice the room it uses, and a program's first use of
    // memory is paid page by page.
    size_t room = std::min(pinnedBytes, size) / kDirRecordSize;
    for (size_t at = pinnedBytes; fits(at) && data[at] != 0; at += kDirRecordSize)
        if (!isLivePiece(data + at) || !isCleanPiece(data + at))
            ++room;
    entries.reserve(room);
    // Every record is a piece of at most one entry: with room for all of them, the pieces never
    // move while the scan appends, and the entries can point into them.
    auto pieceStore = std::make_shared<std::vector<uint8_t>>();
    pieceStore->reserve(size);
    // The number of pieces of a whole group with its short record starting at pos, else 0.
    const auto wholeGroupAt = [&](size_t pos) -> size_t {
        const uint8_t* r = data + pos;
        if (!isLivePiece(r) || !(r[lfn::Ord] & lfn::LastPieceFlag))
            return 0;
        const size_t n = r[lfn::Ord] & 0xBF;
        if (n == 0 || n > kMaxPieces || !fits(pos + n * kDirRecordSize))
            return 0;
        const uint8_t* s = data + pos + n * kDirRecordSize;
        return isShortRecord(s) && isSoundLongName(r, n, s) ? n : 0;
    };
    // sound: the pieces are known to be a whole long name of the short record (a whole group
    // was checked as it was found); otherwise they are checked here.
    const auto add = [&](size_t offset, size_t pieces, size_t shortAt, bool special, bool sound = false) {
        ScannedEntry e;
        e.offset = offset;
        e.special = special;
        std::memcpy(e.record.data(), data + shortAt, kDirRecordSize);
        if (pieces) {
            e.pieces = pieceStore->data() + pieceStore->size();
            pieceStore->insert(pieceStore->end(), data + offset, data + offset + pieces * kDirRecordSize);
            e.pieceStore = pieceStore;
            e.pieceCount = static_cast<uint16_t>(pieces);
            e.soundLongName = sound || isSoundLongName(e.pieces, pieces, e.record.data());
        }
        entries.push_back(std::move(e));
    };

    size_t i = 0;
    while (fits(i)) {
        const uint8_t* r = data + i;
        if (i < pinnedBytes) {
            add(i, 0, i, true);
            i += kDirRecordSize;
            continue;
        }
        if (r[0] == 0)
            break;
        if (isSpecialEntry(r)) {
            add(i, 0, i, true);
            i += kDirRecordSize;
            continue;
        }
        if (!isLivePiece(r)) {
            add(i, 0, i, false);   // a short record, or a deleted record of any kind
            i += kDirRecordSize;
            continue;
        }
        if (const size_t n = wholeGroupAt(i)) {
            add(i, n, i + n * kDirRecordSize, false, true);
            i += (n + 1) * kDirRecordSize;
            continue;
        }
        // Pieces that are no whole group: they run up to a short record, a whole group, or
        // anything else.
        size_t j = i + kDirRecordSize;
        while (fits(j) && isLivePiece(data + j) && !wholeGroupAt(j))
            j += kDirRecordSize;
        const size_t pieces = (j - i) / kDirRecordSize;
        if (fits(j) && isShortRecord(data + j) && pieces <= UINT16_MAX) {
            // A damaged group: kept as it stands with its short record.
            add(i, pieces, j, false);
            i = j + kDirRecordSize;
            continue;
        }
        // Orphan pieces: dropped. A record among them that no writer would leave as a piece is
        // kept as it stands, as an entry of its own.
        for (size_t k = i; k < j; k += kDirRecordSize)
            if (!isCleanPiece(data + k))
                add(k, 0, k, false);
        i = j;
    }
    if (end)
        *end = fits(i) ? i : size;
    return entries;
}

} // namespace fat
