/*
 * Sends a line to standard error, converted to UTF-8 first.
 */
#include "platform/debugger_output.h"

#include "platform/codepage.h"

#include <cstdio>

namespace platform {

void writeDebuggerLine(const std::u16string& line)
{
    std::fputs(toUtf8(line).c_str(), stderr);
}

} // namespace platform
