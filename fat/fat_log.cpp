/*
 * Formats each message into a string and hands it to standard output or to the sink. One mutex
 * guards the choice and the output, so messages from several threads do not mix. It is held while
 * the sink runs, so a sink must not call back into this log.
 */
#include "fat/fat_log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

namespace fatlog {
namespace {

struct SinkState {
    std::mutex mutex;
    bool toStdout = true;
    Sink sink;
};

SinkState& state()
{
    static SinkState s;
    return s;
}

} // namespace

void setSink(Sink sink)
{
    std::lock_guard<std::mutex> guard(state().mutex);
    state().toStdout = false;
    state().sink = std::move(sink);
}

void resetSink()
{
    std::lock_guard<std::mutex> guard(state().mutex);
    state().toStdout = true;
    state().sink = nullptr;
}

void write(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // Measuring the text uses up a va_list, so the first pass works on a copy and the second on
    // args.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (n > 0) {
        std::vector<char> buf(static_cast<size_t>(n) + 1);
        std::vsnprintf(buf.data(), buf.size(), format, args);
        text.assign(buf.data(), static_cast<size_t>(n));
    }
    va_end(args);

    std::lock_guard<std::mutex> guard(state().mutex);
    if (state().toStdout) {
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
    } else if (state().sink) {
        state().sink(text);
    }
}

} // namespace fatlog
