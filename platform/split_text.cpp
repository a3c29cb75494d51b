/*
 * Cuts text at each separator and keeps only the non-empty pieces, in order: "a,,b," split at ','
 * gives "a" and "b".
 */
#include "platform/mountinfo.h"

namespace platform {

std::vector<std::string> splitNonEmpty(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

} // namespace platform
