// UTF-16 and UTF-8, and what a byte that does not convert becomes: the same on every system.
#include "platform/codepage.h"

#include <cstdint>

namespace platform {

// Appends one U+FFFD under Replace, else four units, a backslash, x and two lowercase hex digits:
// byte 0xE9 becomes \xe9.
void appendUndecodable(std::u16string& out, unsigned char byte, UndecodableBytes undecodable)
{
    if (undecodable == UndecodableBytes::Replace) {
        out.push_back(u'\uFFFD');
        return;
    }
    static const char16_t hex[] = u"0123456789abcdef";
    out += u"\\x";
    out.push_back(hex[byte >> 4]);
    out.push_back(hex[byte & 0x0F]);
}

std::string toUtf8(const std::u16string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        // The size test comes first, so a high surrogate ending the text never reads past it. The
        // pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A surrogate without its partner has no valid UTF-8 form, so U+FFFD stands in for it.
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::u16string fromUtf8(const std::string& text)
{
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<uint8_t>(text[i]);
        // These defaults stay for a byte that cannot lead a sequence (0x80 to 0xBF, 0xF8 and up):
        // one U+FFFD, one byte consumed.
        uint32_t c = 0xFFFD;
        size_t len = 1;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            len = 2;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4;
        }
        if (len > 1) {
            if (i + len > text.size()) {
                // Too few bytes remain: only the lead byte is replaced, and the rest are looked at
                // again one by one, so a final E2 82 gives two U+FFFD.
                len = 1;
            } else {
                // Keeps the lead byte's payload bits: the mask is 0x1F, 0x0F or 0x07 for lengths
                // 2, 3 and 4.
                c = b & (0xFF >> (len + 1));
                for (size_t k = 1; k < len; ++k) {
                    const auto cb = static_cast<uint8_t>(text[i + k]);
                    if ((cb & 0xC0) != 0x80) {
                        c = 0xFFFD;
                        // Resumes at the byte that broke the sequence, so E2 41 gives U+FFFD and
                        // then 'A'.
                        len = k;
                        break;
                    }
                    c = (c << 6) | (cb & 0x3F);
                }
            }
        }
        i += len;
        if (c >= 0x10000 && c <= 0x10FFFF) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            // Four bytes can carry values up to 0x1FFFFF; those above 0x10FFFF have no surrogate
            // pair.
            out.push_back(static_cast<char16_t>(c > 0x10FFFF ? 0xFFFD : c));
        }
    }
    return out;
}

} // namespace platform
