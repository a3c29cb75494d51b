#pragma once
// Text for a diagnostic line on standard error or in the log file.
#include <string>

namespace platform {

// utf8 with every control character (C0, DEL, C1) and Unicode line or paragraph separator
// written as an escape ("\n", "\r", "\t", "\x1b", "\u0085", "\u2028"), so that text from outside
// (a server's answer, a card's names) can neither start a line of its own nor reach the terminal
// as an escape sequence. Everything else is kept as it is.
std::string escapeControlCharacters(const std::string& utf8);

} // namespace platform
