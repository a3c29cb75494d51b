/*
 * Checks whether a name can be stored and turns it into long-name directory records.
 * buildLongNamePieces trusts its input: it does not repeat the checks of isStorableName, so a
 * caller runs those first. The checksum has to come from the final short entry, so the short name
 * is chosen before the pieces are built.
 */
#include "fat/ops/long_name.h"

#include "fat/dir_record.h"
#include "fat/le_bytes.h"

#include <cstdio>

namespace fatops {

bool isStorableName(const std::u16string& name, std::string& reason)
{
    if (name.empty()) {
        reason = "the new name is empty";
        return false;
    }
    if (name.size() > kMaxLongNameUnits) {
        reason = "the new name is longer than " + std::to_string(kMaxLongNameUnits) + " characters";
        return false;
    }
    static const std::u16string forbidden = u"\"*/:<>?\\|";
    // Each UTF-16 unit is tested alone; surrogates match neither test, so characters outside the
    // basic plane pass.
    for (char16_t c : name) {
        if (c < 0x20 || c == 0x7F) {
            char code[16];
            std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned>(c));
            reason = "the new name contains the control character " + std::string(code);
            return false;
        }
        if (forbidden.find(c) != std::u16string::npos) {
            reason = "the new name contains '" + std::string(1, static_cast<char>(c))
                + "', which a FAT file name cannot hold";
            return false;
        }
    }
    // back() needs a non-empty name, which the first check guarantees.
    if (name.back() == u'.' || name.back() == u' ') {
        reason = std::string("the new name ends with a ") + (name.back() == u'.' ? "dot" : "space")
            + ", which a FAT file name cannot hold";
        return false;
    }
    return true;
}

size_t longNamePieceCount(size_t units)
{
    // Rounds up: 13 units need 1 piece, 14 need 2.
    return (units + fat::lfn::CharsPerPiece - 1) / fat::lfn::CharsPerPiece;
}

std::vector<uint8_t> buildLongNamePieces(const std::u16string& name, uint8_t checksum)
{
    const size_t n = longNamePieceCount(name.size());
    // The name, a 0 unit when it does not fill its last piece, then 0xFFFF fillers.
    std::u16string units = name;
    // A name of exactly 13 or 26 units gets no terminator. A 5-unit name gets one 0 unit and seven
    // 0xFFFF.
    if (units.size() % fat::lfn::CharsPerPiece != 0)
        units.push_back(u'\0');
    units.resize(n * fat::lfn::CharsPerPiece, u'\xFFFF');

    // The 13 units of a piece lie in three separate fields, 5 + 6 + 2, with other record bytes
    // between them.
    static const size_t spans[3][2] = {{fat::lfn::Name1, 5}, {fat::lfn::Name2, 6}, {fat::lfn::Name3, 2}};
    std::vector<uint8_t> pieces(n * fat::kDirRecordSize, 0);
    for (size_t k = 0; k < n; ++k) {
        // Stored piece k holds name piece n - k (numbered from 1); the first stored is the last.
        const size_t order = n - k;
        uint8_t* p = pieces.data() + k * fat::kDirRecordSize;
        // 255 units make 20 pieces at most, so the order number never runs into the flag bit.
        p[fat::lfn::Ord] = static_cast<uint8_t>(order | (k == 0 ? fat::lfn::LastPieceFlag : 0));
        p[fat::lfn::Attr] = fat::kAttrLongName;
        p[fat::lfn::Type] = 0;
        p[fat::lfn::Chksum] = checksum;
        // With 20 units n is 2: stored piece 0 has order 2 and takes units from 13 on, stored
        // piece 1 takes units 0 to 12.
        size_t pos = (order - 1) * fat::lfn::CharsPerPiece;
        for (const auto& span : spans)
            for (size_t j = 0; j < span[1]; ++j)
                fat::storeLe16(p + span[0] + 2 * j, units[pos++]);
    }
    return pieces;
}

} // namespace fatops
