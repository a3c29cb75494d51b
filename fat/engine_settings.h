#pragma once
#include <string>

namespace fat {

// The code page in which the volume's 8.3 names were written. Volumes from Chinese Windows,
// which most of our users have, use CP936; the default follows them.
void setShortNameCodePage(const std::string& codePage);
std::string shortNameCodePage();

} // namespace fat
