#pragma once
// Files of the user's own that others must not read (the log, the settings): created readable
// and writable by the user only, and never reached through a symbolic link planted in their
// place.
#include <string>

namespace platform {

// Opens `path` for appending, creating it with mode 0600 when missing. Refuses a symbolic link
// at `path` and anything but a regular file (a FIFO or a device). Returns a file descriptor
// (close-on-exec) or -1 with the cause in `error`.
int openPrivateFileForAppend(const std::string& path, std::string& error);
// Reads all of `path` into `bytes` (empty when there is no such file), refusing a symbolic link
// and anything but a regular file like openPrivateFileForAppend. False with the cause in `error`.
bool readPrivateFile(const std::string& path, std::string& bytes, std::string& error);

} // namespace platform
