/*
 * Copies a path into a new string, replacing each byte that a lookup marks with three characters.
 */
#include "server/urlencode.h"

namespace {

bool needsEscape(unsigned char byte)
{
    switch (byte) {
    case ' ':
    case '+':
    case '\r':
    case '\n':
    case '\'':
    case ',':
    case ':':
    case ';':
        return true;
    default:
        return byte >= 0x80;
    }
}

}  // namespace

std::string encodeRequestPath(const std::string& path)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        // Where char is signed, byte 0xE6 would be negative and index before kHex; unsigned, it
        // becomes "%E6".
        const auto byte = static_cast<unsigned char>(c);
        if (needsEscape(byte)) {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}
