#pragma once
// The channel a developer watches while the program runs: standard error on Linux, the
// debugger's output (OutputDebugStringW, shown by a debugger or DebugView) on Windows.
#include <string>

namespace platform {

// Writes one line, which ends in its own line feed.
void writeDebuggerLine(const std::u16string& line);

} // namespace platform
