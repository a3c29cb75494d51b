/*
 * Passes one line of UTF-16 text to an attached debugger through OutputDebugStringW.
 */
#include "platform/debugger_output.h"

#include <windows.h>

namespace platform {

void writeDebuggerLine(const std::u16string& line)
{
    const std::wstring wide(line.begin(), line.end());
    ::OutputDebugStringW(wide.c_str());
}

} // namespace platform
