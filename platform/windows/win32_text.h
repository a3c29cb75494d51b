#pragma once
// Text at the Win32 boundary: the layer's paths are UTF-8, the system's are UTF-16.
#include <cstdint>
#include <string>

namespace platform {

// UTF-8 to the system's wide string, and back.
std::wstring widePath(const std::string& utf8);
std::string narrowPath(const std::wstring& wide);
// The system's own text for an error code (GetLastError's), in UTF-8, without the final line
// break; "error N" when it has none.
std::string systemMessage(uint32_t code);

} // namespace platform
