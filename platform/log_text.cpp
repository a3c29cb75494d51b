/*
 * Rewrites control characters and line separators as visible escapes in one pass over the UTF-8
 * bytes.
 */
#include "platform/log_text.h"

#include <cstdio>

namespace platform {

std::string escapeControlCharacters(const std::string& utf8)
{
    std::string out;
    out.reserve(utf8.size());
    char code[8];
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        // Past the end the bytes read as 0, which matches no two-byte or three-byte case, so a
        // sequence cut off at the end is copied as it is.
        const unsigned char next = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0;
        const unsigned char third = i + 2 < utf8.size() ? static_cast<unsigned char>(utf8[i + 2]) : 0;
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(code, sizeof code, "\\x%02x", c);
            out += code;
        } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {  // U+0080..U+009F
            // After 0xC2 the second byte equals the code point: C2 85 is U+0085.
            std::snprintf(code, sizeof code, "\\u%04x", next);
            out += code;
            ++i;
        } else if (c == 0xE2 && next == 0x80 && (third == 0xA8 || third == 0xA9)) {  // U+2028, U+2029
            out += third == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

} // namespace platform
