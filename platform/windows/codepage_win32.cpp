// Code-page conversion through MultiByteToWideChar / WideCharToMultiByte. Code pages are named as
// elsewhere in the program ("CP936", "CP850", "GBK", "SHIFT_JIS", "UTF-8"); each name maps to the
// system's code page number.
#include "platform/codepage.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace platform {
namespace {

// The code page number of a name, or 0 when the system has no such code page.
UINT codePageNumber(const std::string& name)
{
    std::string upper;
    for (char c : name)
        upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    struct Alias {
        const char* name;
        UINT number;
    };
    static const Alias aliases[] = {
        {"GBK", 936}, {"GB2312", 936}, {"EUC-CN", 936}, {"SHIFT_JIS", 932}, {"SJIS", 932}, {"BIG5", 950},
        {"EUC-KR", 949}, {"UHC", 949}, {"ASCII", 20127}, {"US-ASCII", 20127}, {"UTF-8", 65001},
        {"UTF8", 65001}, {"LATIN1", 28591}, {"KOI8-R", 20866}, {"KOI8-U", 21866},
    };
    UINT number = 0;
    for (const Alias& alias : aliases)
        if (upper == alias.name)
            number = alias.number;
    const auto digitsAfter = [&](const std::string& prefix) -> UINT {
        if (upper.size() <= prefix.size() || upper.compare(0, prefix.size(), prefix) != 0
            || upper.size() - prefix.size() > 5
            || !std::all_of(upper.begin() + static_cast<long>(prefix.size()), upper.end(),
                            [](char c) { return c >= '0' && c <= '9'; }))
            return 0;
        return static_cast<UINT>(std::strtoul(upper.c_str() + prefix.size(), nullptr, 10));
    };
    if (!number)
        number = digitsAfter("CP");
    if (!number)
        number = digitsAfter("IBM");
    if (!number && digitsAfter("WINDOWS-"))
        number = digitsAfter("WINDOWS-");
    if (!number) {
        const UINT part = digitsAfter("ISO-8859-");
        if (part >= 1 && part <= 16)
            number = 28590 + part;
    }
    return number && ::IsValidCodePage(number) ? number : 0;
}

// The character of bytes[at..at+length) when exactly these bytes form one (or two, a surrogate
// pair) UTF-16 units in the code page.
bool decodeOne(UINT cp, const std::string& bytes, size_t at, int length, std::u16string& out)
{
    wchar_t wide[4];
    const int n = ::MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes.data() + at, length, wide, 4);
    if (n <= 0 || n > 2)
        return false;
    out.append(wide, wide + n);
    return true;
}

} // namespace

std::u16string decodeCodePage(const std::string& bytes, const std::string& codePage, UndecodableBytes undecodable)
{
    const UINT cp = codePageNumber(codePage);
    std::u16string out;
    for (size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        // The shortest run of bytes from here that is one character (a DBCS pair, a UTF-8
        // sequence); a byte that starts none does not convert.
        int length = 0;
        for (int n = 1; cp && n <= 4 && i + static_cast<size_t>(n) <= bytes.size() && !length; ++n)
            if (decodeOne(cp, bytes, i, n, out))
                length = n;
        if (!length) {
            appendUndecodable(out, c, undecodable);
            length = 1;
        }
        i += static_cast<size_t>(length);
    }
    return out;
}

bool isKnownCodePage(const std::string& codePage)
{
    return codePageNumber(codePage) != 0;
}

bool encodeCodePage(const std::u16string& text, const std::string& codePage, std::string& bytes)
{
    bytes.clear();
    const UINT cp = codePageNumber(codePage);
    if (!cp)
        return false;
    if (text.empty())
        return true;
    const std::wstring wide(text.begin(), text.end());
    // UTF-8 and a few others take no best-fit flag and no default character.
    const bool plain = cp == CP_UTF8 || cp == 54936 || (cp >= 50220 && cp <= 50229) || cp == 65000;
    const DWORD flags = cp == CP_UTF8 ? WC_ERR_INVALID_CHARS : (plain ? 0 : WC_NO_BEST_FIT_CHARS);
    BOOL usedDefault = FALSE;
    const int n = ::WideCharToMultiByte(cp, flags, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                        plain ? nullptr : &usedDefault);
    if (n <= 0 || usedDefault)
        return false;
    bytes.resize(static_cast<size_t>(n));
    usedDefault = FALSE;
    const int written = ::WideCharToMultiByte(cp, flags, wide.data(), static_cast<int>(wide.size()), &bytes[0], n,
                                              nullptr, plain ? nullptr : &usedDefault);
    if (written != n || usedDefault) {
        bytes.clear();
        return false;
    }
    return true;
}

} // namespace platform
