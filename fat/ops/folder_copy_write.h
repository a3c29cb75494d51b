#pragma once
// Writing a folder's new directory so that the volume is whole after every single sector write:
// the new directory goes into free clusters, the FAT links them (every copy), one sector write
// then points the folder at them (its entry in the parent folder; for the root folder the boot
// sector's root cluster, then its backup), the sub-folders' ".." records follow, and only then
// are the old directory's clusters and the deleted files' clusters freed. Until the switch a
// reader finds the folder as it was, from then on as it is saved; in between it meets at most
// clusters that no file owns, a free count that is off, a backup boot sector that differs or
// (for a moment) a sub-folder whose ".." names the folder's old clusters.
#include <cstdint>
#include <string>
#include <vector>

namespace fatops {

class FolderSession;
class VolumeJournal;

struct FolderImage {
    std::u16string folderPath;          // relative to the root; empty for the root folder
    std::vector<uint8_t> directory;     // the folder's whole new directory, whole clusters
    std::vector<uint32_t> deletedFiles; // first clusters of the files the save deletes
};

enum class CopyWrite { Written, NoRoom, Failed };

// Why a folder was rewritten in place when the volume had too few free clusters for a copy.
constexpr const char* kNoRoomForCopy = "the card has no free space for a copy of the folder's directory";

// The operations of the session must have held their writes back (VolumeJournal::holdWrites):
// their FAT changes in memory are forgotten here and the volume's FAT is the starting point.
// NoRoom, with nothing written, when the volume has too few free clusters for the copy.
CopyWrite writeFolderCopy(FolderSession& session, const FolderImage& image, VolumeJournal& journal,
                          std::string& error);

// The fallback without free clusters: the directory is rewritten over its own clusters (grown
// where it must), then the deleted files' clusters are freed. Only safe under a save journal.
bool writeFolderInPlace(FolderSession& session, const FolderImage& image, VolumeJournal& journal, std::string& error);

} // namespace fatops
