#pragma once
// Files on the computer that must survive a crash or a power cut: written whole through a
// synced temporary file, patched in place and synced, removed with their folder synced.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Creates the folder and its parents (private to the user) where they are missing.
bool makePrivateDirectories(const std::string& path, std::string& error);
// Writes bytes to a temporary file beside path, syncs it, renames it to path and syncs the
// folder: afterwards path holds all of bytes, also after a crash; before, it does not exist.
bool writeFileDurably(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);
// Overwrites length bytes at offset of an existing file and syncs it.
bool patchFileDurably(const std::string& path, uint64_t offset, const uint8_t* bytes, size_t length,
                      std::string& error);
// Removes a file and syncs its folder.
bool removeFileDurably(const std::string& path, std::string& error);
// Reads at most maxBytes from the start of a file (all of it when maxBytes is 0).
bool readFileBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& error, size_t maxBytes = 0);
// Names of the folder's files that end in suffix, sorted. Empty when the folder does not exist.
std::vector<std::string> listFilesEndingIn(const std::string& dir, const std::string& suffix);
// The absolute, resolved path of path when it names a regular file (an image); empty for a
// block device or anything else.
std::string regularFileRealPath(const std::string& path);
// The process id, for names no other process uses at the same time.
long processId();

} // namespace platform
