#pragma once
// The file operations on an open folder, as a batch runs them. Each changes the session's
// working copy and writes through the journal; when it fails after writing, it rolls the
// journal back and reverts the FAT table it changed. Keeping or dropping the working copy
// afterwards is the caller's part.
#include <string>

namespace fatops {

class FolderSession;
class VolumeJournal;

bool deleteEntry(FolderSession& session, VolumeJournal& journal, const std::u16string& name, std::string& error);
// newName must already have passed isStorableName.
bool renameEntry(FolderSession& session, VolumeJournal& journal, const std::u16string& oldName,
                 const std::u16string& newName, std::string& error);

} // namespace fatops
