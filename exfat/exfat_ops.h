#pragma once
// File-level operations on an exFAT volume that the system has not mounted (an image file or a
// block device), the same ones as for FAT32: list, probe, read, delete, rename and the reorder
// of a folder's entry sets. A writing operation sets the volume's dirty flag while it writes
// and clears it after; on failure it returns false with a one-line reason, and what it wrote
// has been put back. Writes go through the engine's device seam, so a save journal holds them
// back like those of the FAT32 engine.
//
// folderPath: components separated by '/', relative to the root; empty names the root. Names
// are matched as the file system matches them: without case, by the volume's up-case table.
#include "fat/fat_file_ops.h"

#include <memory>
#include <string>
#include <vector>

namespace exfat {

// True when the volume's boot sector is an exFAT one (nothing else is checked).
bool isExfatVolume(const std::string& volumePath);

bool listFolder(const std::string& volumePath, const std::u16string& folderPath,
                std::vector<fatops::FolderItem>& items, std::string& error);

// Label (from the root's label entry), serial number, and "exFAT".
bool probeVolume(const std::string& volumePath, fatops::VolumeProbe& probe, std::string& error);

bool readFile(const std::string& volumePath, const std::u16string& folderPath, const std::u16string& name,
              std::vector<uint8_t>& data, std::string& error);

// Rewrites the folder's entry sets in order: the volume's own entries (and other non-file sets)
// first where they stood, then sub-folders, then the files named in orderList in its order
// (names compared ignoring the case of ASCII letters), then the other files, then unused
// entries. Every set keeps its bytes. Refuses a folder holding a damaged set.
bool reorderFolder(const std::string& volumePath, const std::u16string& folderPath,
                   const std::vector<std::u16string>& orderList, std::string& error);

// One deletion or rename with the volume opened for it alone.
bool deleteFile(const std::string& volumePath, const std::u16string& folderPath, const std::u16string& name,
                std::string& error);
bool renameFile(const std::string& volumePath, const std::u16string& folderPath, const std::u16string& oldName,
                const std::u16string& newName, std::string& error);

struct OpenFolder;

// Deletions and renames in one folder with the volume opened, locked and read once. Each
// operation checks, reports and undoes on its own; the later ones see the earlier results.
class FolderBatch {
public:
    FolderBatch(const std::string& volumePath, const std::u16string& folderPath);
    ~FolderBatch();
    FolderBatch(const FolderBatch&) = delete;
    FolderBatch& operator=(const FolderBatch&) = delete;

    bool open(std::string& error);
    // The entry set marked unused, its clusters freed in the bitmap (and the FAT for a chained
    // file).
    bool deleteFile(const std::u16string& name, std::string& error);
    // New name entries, hash and checksum; the set moves where it needs more entries, and the
    // folder grows by a cluster when it is full.
    bool renameFile(const std::u16string& oldName, const std::u16string& newName, std::string& error);
    void close();

private:
    std::string _volumePath;
    std::u16string _folderPath;
    std::unique_ptr<OpenFolder> _open;
    bool _tried = false;
    bool _closed = false;
    std::string _openError;
};

} // namespace exfat
