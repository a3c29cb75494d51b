#pragma once
// Conversion between a legacy code page (such as CP936 or CP850) and UTF-16, for 8.3 names.
#include <string>

namespace platform {

// What a byte that does not convert becomes.
enum class UndecodableBytes {
    Replace,   // U+FFFD
    Escape,    // a visible escape of the byte, "\x" and two lower-case hex digits ("\x81"); FAT names
               // never hold a backslash, so an escaped name never equals a real one
};

// Appends what a byte that does not convert becomes (for the conversions of each system).
void appendUndecodable(std::u16string& out, unsigned char byte, UndecodableBytes undecodable);

// Never fails. An unknown code page is read as ASCII, every byte above 0x7F not converting.
std::u16string decodeCodePage(const std::string& bytes, const std::string& codePage,
                              UndecodableBytes undecodable = UndecodableBytes::Replace);

// True when the system can convert names of that code page.
bool isKnownCodePage(const std::string& codePage);

// False when the code page is unknown or some character has no encoding in it.
bool encodeCodePage(const std::u16string& text, const std::string& codePage, std::string& bytes);

// UTF-16 to UTF-8 and back (for paths and messages); unpaired surrogates become U+FFFD.
std::string toUtf8(const std::u16string& text);
std::u16string fromUtf8(const std::string& text);

} // namespace platform
