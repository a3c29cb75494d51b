#include "fat/entry.h"

#include "fat/dir_scan.h"
#include "fat/engine_settings.h"
#include "fat/le_bytes.h"
#include "platform/codepage.h"

#include <algorithm>
#include <cstring>

CEntry::CEntry(const uint8_t* record, std::vector<uint8_t> pieces, uint16_t count)
    : _lfnPieces(std::move(pieces))
    , _lfnCount(count)
{
    std::memcpy(_rawEntry.data(), record, fat::kDirRecordSize);
    // Never trust a count beside a shorter buffer.
    if (_lfnPieces.size() != static_cast<size_t>(_lfnCount) * fat::kDirRecordSize) {
        _lfnCount = static_cast<uint16_t>(_lfnPieces.size() / fat::kDirRecordSize);
        _lfnPieces.resize(static_cast<size_t>(_lfnCount) * fat::kDirRecordSize);
    }
    _lfnSound = fat::isSoundLongName(_lfnPieces.data(), _lfnCount, _rawEntry.data());
}

std::u16string CEntry::getShortName() const
{
    return fat::shortNameOf(_rawEntry.data());
}

std::optional<std::u16string> CEntry::getLongName() const
{
    if (!_lfnSound)
        return std::nullopt;
    return fat::longNameOf(_rawEntry.data(), _lfnPieces.data(), _lfnCount);
}

const std::u16string& CEntry::getName() const
{
    if (!_name) {
        _name = getLongName();
        if (!_name)
            _name = getShortName();
    }
    return *_name;
}

std::vector<uint8_t> CEntry::toRawBytes() const
{
    std::vector<uint8_t> out;
    out.reserve(getRawSize());
    appendRawBytes(out);
    return out;
}

void CEntry::appendRawBytes(std::vector<uint8_t>& out) const
{
    out.insert(out.end(), _lfnPieces.begin(), _lfnPieces.end());
    out.insert(out.end(), _rawEntry.begin(), _rawEntry.end());
}

namespace fat {

std::u16string shortNameOf(const uint8_t* record)
{
    // Base and extension are decoded apart: each has its own lower-case flag, and a
    // double-byte character never spans the two.
    auto part = [record](size_t offset, size_t width, uint8_t lowerFlag) {
        std::string s(reinterpret_cast<const char*>(record + offset), width);
        // The name ends at a zero byte, as a C string would.
        s = s.substr(0, std::strlen(s.c_str()));
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        // A first byte 0x05 stands for 0xE5, which would read as a deleted entry.
        if (offset == fat::dirent::Name && !s.empty() && static_cast<uint8_t>(s[0]) == 0x05)
            s[0] = static_cast<char>(0xE5);
        std::u16string text
            = platform::decodeCodePage(s, fat::shortNameCodePage(), platform::UndecodableBytes::Escape);
        // Only ASCII letters change case: the trail byte of a double-byte character may look like
        // one, but it is part of the character decoded above.
        if (record[fat::dirent::CaseByte] & lowerFlag)
            text = fat::foldAsciiCase(text);
        return text;
    };
    std::u16string name = part(fat::dirent::Name, 8, fat::kCaseLowerBase);
    // A base cut by a zero byte ends the name there.
    if (std::memchr(record + fat::dirent::Name, 0, 8))
        return name;
    const std::u16string ext = part(fat::dirent::Ext, 3, fat::kCaseLowerExt);
    if (!ext.empty())
        name += u"." + ext;
    return name;
}

std::optional<std::u16string> longNameOf(const uint8_t* record, const uint8_t* pieces, size_t pieceCount)
{
    const size_t n = pieces ? pieceCount : 0;
    if (n == 0 || !isSoundLongName(pieces, n, record))
        return std::nullopt;
    // At most 20 pieces of 13 units; the name ends at a zero unit or with the last piece.
    char16_t units[20 * lfn::CharsPerPiece];
    const size_t count = std::min(n * lfn::CharsPerPiece, sizeof units / sizeof units[0]);
    static const size_t spans[3][2] = {{lfn::Name1, 5}, {lfn::Name2, 6}, {lfn::Name3, 2}};
    for (size_t k = 0; k < n; ++k) {
        const uint8_t* piece = pieces + k * kDirRecordSize;
        size_t pos = (n - 1 - k) * lfn::CharsPerPiece;
        for (const auto& span : spans)
            for (size_t j = 0; j < span[1] && pos < count; ++j)
                units[pos++] = static_cast<char16_t>(loadLe16(piece + span[0] + 2 * j));
    }
    return std::u16string(units, std::find(units, units + count, u'\0'));
}

std::u16string nameOf(const uint8_t* record, const uint8_t* pieces, size_t pieceCount)
{
    if (auto name = longNameOf(record, pieces, pieceCount))
        return std::move(*name);
    return shortNameOf(record);
}

void foldAsciiCaseInPlace(char16_t* units, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        if (units[i] >= u'A' && units[i] <= u'Z')
            units[i] = static_cast<char16_t>(units[i] - u'A' + u'a');
}

std::u16string foldAsciiCase(const std::u16string& name)
{
    std::u16string out = name;
    foldAsciiCaseInPlace(out.data(), out.size());
    return out;
}
} // namespace fat
