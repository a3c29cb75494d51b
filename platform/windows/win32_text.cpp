/*
 * Converts between UTF-8 and the system's wide strings, and turns error codes into text. UTF-16
 * units are copied one for one, as wchar_t has 16 bits on Windows.
 */
#include "platform/windows/win32_text.h"

#include "platform/codepage.h"

#include <windows.h>

namespace platform {

std::wstring widePath(const std::string& utf8)
{
    const std::u16string text = fromUtf8(utf8);
    return std::wstring(text.begin(), text.end());
}

std::string narrowPath(const std::wstring& wide)
{
    return toUtf8(std::u16string(wide.begin(), wide.end()));
}

std::string systemMessage(uint32_t code)
{
    wchar_t* buffer = nullptr;
    // The system allocates the buffer, which LocalFree must release. Placeholders such as %1 stay
    // in the text because no arguments are passed.
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                         | FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = n && buffer ? std::wstring(buffer, n) : std::wstring();
    if (buffer)
        ::LocalFree(buffer);
    // The final full stop goes too, so the text fits inside a longer message.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    return text.empty() ? "error " + std::to_string(code) : narrowPath(text);
}

} // namespace platform
