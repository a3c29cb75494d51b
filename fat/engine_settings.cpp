/*
 * Keeps one process-wide code page name behind a mutex; an empty name restores CP936, and readers
 * get their own copy.
 */
#include "fat/engine_settings.h"

#include <mutex>

namespace fat {
namespace {
std::mutex g_mutex;
std::string g_codePage = "CP936";
} // namespace

void setShortNameCodePage(const std::string& codePage)
{
    std::lock_guard<std::mutex> guard(g_mutex);
    g_codePage = codePage.empty() ? "CP936" : codePage;
}

std::string shortNameCodePage()
{
    std::lock_guard<std::mutex> guard(g_mutex);
    return g_codePage;
}

} // namespace fat
