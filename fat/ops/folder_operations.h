#pragma once
// The file operations on an open folder, as a batch runs them. Each changes the session's
// working copy and writes through the journal; when it fails after writing, it rolls the
// journal back and reverts the FAT table it changed. Keeping or dropping the working copy
// afterwards is the caller's part.
#include "fat/dir_scan.h"

#include <string>

namespace fatops {

class FolderSession;
class VolumeJournal;

// entry: a live file of the session, found by name or key.
bool deleteEntry(FolderSession& session, VolumeJournal& journal, const fat::ScannedEntry& entry, std::string& error);
// newName must already have passed isStorableName. renamed, when given, receives the key of the
// entry under its new name.
bool renameEntry(FolderSession& session, VolumeJournal& journal, const fat::ScannedEntry& entry,
                 const std::u16string& newName, std::string& error, fat::EntryKey* renamed = nullptr);

} // namespace fatops
