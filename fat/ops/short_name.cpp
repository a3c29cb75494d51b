#include "fat/ops/short_name.h"

#include "fat/dir_record.h"
#include "platform/codepage.h"

#include <string>
#include <vector>

namespace fatops {

namespace {

// One character of the basis name: its bytes in the code page (1, or 2 for a double-byte
// character, which is never split).
using Chunk = std::string;

bool isShortNameByte(uint8_t b)
{
    if (b >= 0x80 || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9'))
        return true;
    static const std::string specials = "$%'-_@~`!(){}^#&";
    return specials.find(static_cast<char>(b)) != std::string::npos;
}

struct Basis {
    std::vector<Chunk> base;
    std::vector<Chunk> ext;
    bool lossy = false;        // some character had to be replaced
    bool fits = true;          // the basis holds the whole name (ignoring case)
    bool hasUpperBase = false;   // ASCII letters of the base and the extension, by case
    bool hasUpperExt = false;
    bool hasLowerBase = false;
    bool hasLowerExt = false;
    bool asciiOnly = true;
};

// The chunk for one character, or "_" (lossy) for one a short name cannot hold.
Chunk chunkFor(char32_t c, const std::string& codePage, Basis& basis)
{
    if (c < 0x80) {
        char a = static_cast<char>(c);
        if (a >= 'a' && a <= 'z')
            a = static_cast<char>(a - 'a' + 'A');
        if (isShortNameByte(static_cast<uint8_t>(a)))
            return Chunk(1, a);
        basis.lossy = true;
        return "_";
    }
    basis.asciiOnly = false;
    std::u16string text;
    if (c >= 0x10000) {
        text.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
        text.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
        text.push_back(static_cast<char16_t>(c));
    }
    std::string bytes;
    // A character whose encoding has a byte a short name cannot hold (the second byte of a
    // double-byte character may be an ASCII letter or '\') is replaced, as is one that has
    // no encoding in the code page.
    bool ok = platform::encodeCodePage(text, codePage, bytes) && !bytes.empty() && bytes.size() <= 2;
    for (unsigned char b : bytes)
        ok = ok && isShortNameByte(b) && !(b >= 'a' && b <= 'z');
    if (!ok) {
        basis.lossy = true;
        return "_";
    }
    return bytes;
}

Basis makeBasis(const std::u16string& name, const std::string& codePage)
{
    Basis basis;
    // Code points, so that a surrogate pair is one character.
    std::vector<char32_t> chars;
    for (size_t i = 0; i < name.size(); ++i) {
        char32_t c = name[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (name[i + 1] - 0xDC00);
            ++i;
        }
        chars.push_back(c);
    }
    // Leading dots and every space are dropped; the last dot (if any) starts the extension.
    size_t start = 0;
    while (start < chars.size() && (chars[start] == '.' || chars[start] == ' '))
        ++start;
    if (start > 0)
        basis.fits = false;
    size_t lastDot = std::u32string::npos;
    for (size_t i = start; i < chars.size(); ++i)
        if (chars[i] == '.')
            lastDot = i;
    const size_t baseEnd = lastDot == std::u32string::npos ? chars.size() : lastDot;

    auto collect = [&](size_t from, size_t to, size_t limit, std::vector<Chunk>& out, bool& upper, bool& lower) {
        size_t bytes = 0;
        for (size_t i = from; i < to; ++i) {
            const char32_t c = chars[i];
            if (c == ' ' || c == '.') {
                basis.fits = false;
                continue;
            }
            if (c >= 'a' && c <= 'z')
                lower = true;
            if (c >= 'A' && c <= 'Z')
                upper = true;
            Chunk chunk = chunkFor(c, codePage, basis);
            if (bytes + chunk.size() > limit) {
                basis.fits = false;
                break;
            }
            bytes += chunk.size();
            out.push_back(std::move(chunk));
        }
    };
    collect(start, baseEnd, 8, basis.base, basis.hasUpperBase, basis.hasLowerBase);
    if (lastDot != std::u32string::npos)
        collect(lastDot + 1, chars.size(), 3, basis.ext, basis.hasUpperExt, basis.hasLowerExt);
    if (basis.base.empty()) {
        basis.base.push_back("_");
        basis.lossy = true;
    }
    // 0xE5 as the first byte would read as a deleted entry.
    if (static_cast<uint8_t>(basis.base.front()[0]) == fat::kDeletedMark) {
        basis.base.front() = "_";
        basis.lossy = true;
    }
    if (basis.lossy)
        basis.fits = false;
    return basis;
}

ShortNameBytes compose(const std::vector<Chunk>& base, size_t baseLimit, const std::string& tail,
                       const std::vector<Chunk>& ext)
{
    ShortNameBytes out;
    out.fill(' ');
    size_t pos = 0;
    for (const Chunk& chunk : base) {
        if (pos + chunk.size() > baseLimit)
            break;
        for (char b : chunk)
            out[pos++] = static_cast<uint8_t>(b);
    }
    for (char b : tail)
        out[pos++] = static_cast<uint8_t>(b);
    pos = 8;
    for (const Chunk& chunk : ext)
        for (char b : chunk)
            out[pos++] = static_cast<uint8_t>(b);
    return out;
}

} // namespace

ShortNameBytes foldShortName(const uint8_t* name11)
{
    ShortNameBytes out;
    for (size_t i = 0; i < out.size(); ++i) {
        uint8_t b = name11[i];
        out[i] = (b >= 'a' && b <= 'z') ? static_cast<uint8_t>(b - 'a' + 'A') : b;
    }
    return out;
}

bool makeShortName(const std::u16string& longName, const std::string& codePage, const ShortNameTaken& taken,
                   ShortName& result, std::string& reason)
{
    const Basis basis = makeBasis(longName, codePage);
    const ShortNameBytes plain = compose(basis.base, 8, "", basis.ext);
    if (basis.fits && !taken(plain)) {
        result.bytes = plain;
        // A name that fits 8.3 needs no long name when base and extension are each in one case:
        // upper case as stored, lower case through its own flag of the case byte (video.WMV,
        // SONG.mp3). A part in mixed case (Song.mp3) cannot be told by the flags; that name,
        // like any other, keeps its exact spelling in long-name pieces.
        const bool mixed = (basis.hasLowerBase && basis.hasUpperBase) || (basis.hasLowerExt && basis.hasUpperExt);
        result.needsLongName = !basis.asciiOnly || mixed;
        result.caseByte = 0;
        if (!result.needsLongName)
            result.caseByte = static_cast<uint8_t>((basis.hasLowerBase ? fat::kCaseLowerBase : 0)
                                                   | (basis.hasLowerExt ? fat::kCaseLowerExt : 0));
        return true;
    }
    for (unsigned n = 1; n <= 999999; ++n) {
        const std::string tail = "~" + std::to_string(n);
        const ShortNameBytes candidate = compose(basis.base, 8 - tail.size(), tail, basis.ext);
        if (!taken(candidate)) {
            result.bytes = candidate;
            result.caseByte = 0;
            result.needsLongName = true;
            return true;
        }
    }
    reason = "no free short name is left for the new name in this folder";
    return false;
}

} // namespace fatops

