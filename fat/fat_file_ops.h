#pragma once
// File-level operations on a FAT32 volume that the system has not mounted (an image file or a
// block device). Each call opens the volume exclusively (the same lock as the reorder engine),
// does its job and releases the volume. On failure the call returns false, `error` holds a
// one-line reason, and nothing was written (or what was written has been undone).
//
// folderPath: components separated by '/', relative to the root; empty names the root.
// Names are matched as the ordinary file system matches them: by long name or short name,
// ignoring the case of ASCII letters.
#include <cstdint>
#include <string>
#include <vector>

namespace fatops {

struct FolderItem {
    std::u16string name;   // long name where there is one, else the 8.3 name
    bool isFolder = false;
    uint32_t size = 0;     // file size in bytes (0 for folders)
};

struct VolumeProbe {
    std::u16string label;        // from the root's label entry, else the boot record; blanks trimmed
    uint32_t serialNumber = 0;   // from the boot record
    std::string fileSystemName;  // "FAT32", "FAT16", "FAT12", or the file system's own name
};

// Live entries of a folder (sub-folders and files; no label, dot entries or deleted entries),
// in on-disk order.
bool listFolder(const std::string& volumePath, const std::u16string& folderPath,
                std::vector<FolderItem>& items, std::string& error);

// Label, serial number and file-system name. Reads only; fails for a path that cannot be read
// or holds no FAT boot record.
bool probeVolume(const std::string& volumePath, VolumeProbe& probe, std::string& error);

// Deletes a file: its directory slots marked 0xE5, its cluster chain freed in every FAT copy,
// FSInfo kept right.
bool deleteFile(const std::string& volumePath, const std::u16string& folderPath,
                const std::u16string& name, std::string& error);

// Renames a file within its folder. Fails when newName already exists in the folder (long or
// short name, without case) or is a name FAT cannot hold.
bool renameFile(const std::string& volumePath, const std::u16string& folderPath,
                const std::u16string& oldName, const std::u16string& newName, std::string& error);

// Reads a file's whole content.
bool readFile(const std::string& volumePath, const std::u16string& folderPath,
              const std::u16string& name, std::vector<uint8_t>& data, std::string& error);

} // namespace fatops
