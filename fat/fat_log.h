#pragma once
// The engine's printf-style diagnostics. They go to standard output unless a caller
// redirects them (a sink) or silences them (an empty sink).
#include <functional>
#include <string>

namespace fatlog {

using Sink = std::function<void(const std::string& text)>;

// An empty function silences the engine.
void setSink(Sink sink);
// Back to standard output.
void resetSink();
void write(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));   // C99 conversions (%zu) on every system

} // namespace fatlog
