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
// Opens `path` with open(2) flags (O_CREAT creates it with mode 0600) without following a final
// symbolic link and without blocking on a FIFO; it must be a regular file, and with ownOnly one
// of this process's user. Returns a file descriptor (close-on-exec) or -1 with the cause in `error`.
int openRegularFile(const std::string& path, int flags, std::string& error, bool ownOnly = false);
// Creates `path` empty with mode 0600 when nothing is there yet, so that whatever writes it
// later keeps that mode; leaves anything already there alone. False, with the cause in
// `error`, when it could not be created.
bool makePrivateFile(const std::string& path, std::string& error);
// Reads all of `path` into `bytes` (empty when there is no such file), refusing a symbolic link
// and anything but a regular file like openPrivateFileForAppend. False with the cause in `error`.
bool readPrivateFile(const std::string& path, std::string& bytes, std::string& error);

} // namespace platform
