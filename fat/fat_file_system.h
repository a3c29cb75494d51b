#pragma once
// One folder of one FAT32 volume, opened for reordering. The volume is held exclusively
// exactly as long as the object lives.
#include "fat/folder_entry.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class CFatFileSystem {
public:
    // volumePath: an image file or block device; folderPath: components separated by '/' or
    // '\\' relative to the root, empty for the root folder.
    CFatFileSystem(const std::string& volumePath, const std::u16string& folderPath);
    ~CFatFileSystem();
    CFatFileSystem(const CFatFileSystem&) = delete;
    CFatFileSystem& operator=(const CFatFileSystem&) = delete;

    // A read-only engine opens the volume for reading, shared with other readers; it cannot
    // write (flushDataToDevice fails).
    void setReadOnly(bool readOnly) { _readOnly = readOnly; }
    bool initFDT(bool recursive);
    void sortByOrderList(const std::vector<std::u16string>& orderList);
    bool flushDataToDevice();

    // The loaded folder (none until initFDT found it).
    CFolderEntry* folder() const { return _folder.get(); }
    // Why initFDT or flushDataToDevice failed, in one line.
    const std::string& failureReason() const { return _failureReason; }

private:
    std::unique_ptr<CFolderEntry> _folder;
    std::optional<std::u16string> _folderPath;
    std::string _volume;
    bool _readOnly = false;
    std::string _failureReason;
};
