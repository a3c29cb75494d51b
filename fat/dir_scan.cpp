#include "fat/dir_scan.h"

#include <cstring>

namespace fat {

std::vector<ScannedEntry> scanDirectory(const uint8_t* data, size_t size)
{
    std::vector<ScannedEntry> entries;
    size_t i = 0;
    auto recordAt = [&](size_t pos) -> const uint8_t* {
        // A record is due at pos: it must lie wholly inside the data and not mark the end.
        if (pos > size || size - pos < kDirRecordSize || data[pos] == 0)
            return nullptr;
        return data + pos;
    };
    while (size - i >= kDirRecordSize) {
        const uint8_t* r = data + i;
        if (r[0] == 0)
            break;
        ScannedEntry e;
        e.offset = i;
        i += kDirRecordSize;
        if (isSpecialEntry(r)) {
            std::memcpy(e.record.data(), r, kDirRecordSize);
            e.special = true;
            entries.push_back(std::move(e));
            continue;
        }
        if (isLongNamePiece(r) && !isDeletedEntry(r)) {
            if (r[lfn::Ord] & lfn::LastPieceFlag) {
                const unsigned n = r[lfn::Ord] & 0xBF;
                if (n > 0) {
                    e.pieces.assign(r, r + kDirRecordSize);
                    for (unsigned k = 1; k < n; ++k) {
                        const uint8_t* p = recordAt(i);
                        if (!p)
                            return entries; // the group is cut short: dropped, the scan ends
                        e.pieces.insert(e.pieces.end(), p, p + kDirRecordSize);
                        i += kDirRecordSize;
                    }
                    e.pieceCount = static_cast<uint16_t>(n);
                }
            }
            if (e.pieceCount == 0)
                e.offset = i; // the dropped piece is not part of the entry
            // A piece without the first-piece flag is an orphan and is dropped. Either way the
            // next record is taken as the short entry.
            const uint8_t* s = recordAt(i);
            if (!s)
                return entries;
            r = s;
            i += kDirRecordSize;
        }
        std::memcpy(e.record.data(), r, kDirRecordSize);
        entries.push_back(std::move(e));
    }
    return entries;
}

} // namespace fat
