#pragma once
// One folder of one FAT32 volume, opened for reordering. The volume is held exclusively
// exactly as long as the object lives.
#include "fat/folder_entry.h"
#include "volume/volume_types.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fat {
// What tells one card from another at the same path: the boot record's serial number and label,
// the volume's size, and the first cluster of the folder in use.
using VolumeStamp = volume::VolumeStamp;
} // namespace fat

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
    // With an expected stamp, initFDT fails (reading nothing more) when the volume or the folder
    // is not the one it describes.
    void expectVolume(const fat::VolumeStamp& stamp) { _expected = stamp; }
    // Read-only, on a volume the system has mounted (see CVolumeAccess::setBesideMount).
    void setBesideMount(bool besideMount) { _besideMount = besideMount; }
    // initFDT reads the folder's directory but does not sort it into entry lists: for callers
    // that work on its bytes (see CFolderEntry::loadDirectoryOnly).
    void setDirectoryOnly(bool directoryOnly) { _directoryOnly = directoryOnly; }
    bool initFDT(bool recursive);
    void sortByOrderList(const std::vector<std::u16string>& orderList);
    void sortByOrder(const std::vector<CFolderEntry::OrderItem>& order);
    bool flushDataToDevice();

    // The loaded folder (none until initFDT found it).
    CFolderEntry* folder() const { return _folder.get(); }
    // Why initFDT or flushDataToDevice failed, in one line.
    const std::string& failureReason() const { return _failureReason; }
    // True when initFDT failed because the volume is not the one expected.
    bool volumeChanged() const { return _volumeChanged; }
    // True when initFDT failed because the folder is not on the volume (any more).
    bool folderMissing() const { return _folderMissing; }
    // The stamp of the open volume and folder (after initFDT succeeded).
    fat::VolumeStamp stamp() const;

private:
    std::unique_ptr<CFolderEntry> _folder;
    std::optional<std::u16string> _folderPath;
    std::string _volume;
    bool _readOnly = false;
    bool _besideMount = false;
    bool _directoryOnly = false;
    std::string _failureReason;
    std::optional<fat::VolumeStamp> _expected;
    bool _volumeChanged = false;
    bool _folderMissing = false;
};
