#pragma once
// Files on the computer that must survive a crash or a power cut: written whole through a
// synced temporary file, patched in place and synced, removed with their folder synced.
// Every file is opened without following a symbolic link, and one read must be a regular file
// of this process's user: as root, a file another user planted is never trusted.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Creates the folder and its parents (private to the user) where they are missing.
bool makePrivateDirectories(const std::string& path, std::string& error);
// True when path is a folder (not a symbolic link) of this process's user that no other user
// may write to; false with the reason otherwise (also when it does not exist).
bool isPrivateDirectory(const std::string& path, std::string& error);
// Writes bytes to a temporary file beside path, syncs it, renames it to path and syncs the
// folder: afterwards path holds all of bytes, also after a crash; before, it does not exist.
bool writeFileDurably(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);
// Overwrites length bytes at offset of an existing file and syncs it.
bool patchFileDurably(const std::string& path, uint64_t offset, const uint8_t* bytes, size_t length,
                      std::string& error);
// Removes a file and syncs its folder.
bool removeFileDurably(const std::string& path, std::string& error);
// Reads at most maxBytes from the start of a file (all of it when maxBytes is 0). Refuses a
// symbolic link, anything but a regular file, and a file of another user.
bool readFileBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& error, size_t maxBytes = 0);
// Names of the folder's files that end in suffix, sorted. Empty when the folder does not exist.
std::vector<std::string> listFilesEndingIn(const std::string& dir, const std::string& suffix);
// The absolute, resolved path of path when it names a regular file (an image); empty for a
// block device or anything else.
std::string regularFileRealPath(const std::string& path);
// path with its links and relative parts resolved (path itself where that fails).
std::string resolvedPath(const std::string& path);
// The process id, for names no other process uses at the same time.
long processId();

// An exclusive lock (flock) on a lock file, created private when missing, refused when it is a
// link or another user's. Taking the same path again in this process only counts: the lock goes
// when the last holder lets go. False when another process holds it (busy set) or on failure.
bool lockFile(const std::string& path, bool& busy, std::string& error);
void unlockFile(const std::string& path);

} // namespace platform
