#pragma once
// One folder of an unmounted volume, opened for a file operation: the volume held exclusively
// for the session's lifetime, the folder's directory as read and a working copy of it, and its
// entries with their slot positions.
#include "fat/dir_scan.h"
#include "fat/fat_file_system.h"
#include "fat/ops/short_name.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class CVolumeAccess;

namespace fatops {

class VolumeJournal;

class FolderSession {
public:
    FolderSession(const std::string& volumePath, const std::u16string& folderPath);

    // Opens the folder and finds the first live file (or sub-folder, unless filesOnly), in
    // on-disk order, whose long or short name equals name ignoring the case of ASCII letters.
    // Null, with the reason in error, when the folder cannot be read, has no such item, or the
    // item's long-name pieces do not belong to it.
    const fat::ScannedEntry* openItem(const std::u16string& name, bool filesOnly, std::string& error);
    // The entry's name as the folder lists it: long name, else 8.3 name.
    std::u16string displayName(const fat::ScannedEntry& entry) const;
    // True when another live entry than `except` has name as its long or short name
    // (ignoring ASCII case).
    bool nameTaken(const std::u16string& name, const fat::ScannedEntry* except) const;
    // The folded short names of every live record but `except`'s.
    std::set<ShortNameBytes> takenShortNames(const fat::ScannedEntry* except) const;

    CVolumeAccess& volume() { return *_volume; }
    // The working copy of the directory; changes reach the volume through the write calls.
    std::vector<uint8_t>& directory() { return _dir; }
    const std::vector<uint32_t>& chain() const { return _chain; }
    uint32_t clusterBytes() const;
    // Adds clusters (already linked in the FAT) to the end of the directory, zeroed.
    void appendClusters(const std::vector<uint32_t>& clusters);

    // Writes the clusters appended by appendClusters.
    bool writeAppendedClusters(VolumeJournal& journal, std::string& error) const;
    // Writes the directory's own clusters whose bytes the working copy changed.
    bool writeChangedClusters(VolumeJournal& journal, std::string& error) const;

private:
    // Opens and locks the volume and reads the folder's directory.
    bool open(std::string& error);

    struct Names {
        std::u16string display;
        std::u16string foldedLong;    // empty when the entry has no long name
        std::u16string foldedShort;
    };
    bool writeClusters(VolumeJournal& journal, size_t from, size_t to, bool onlyChanged, std::string& error) const;

    CFatFileSystem _fs;
    std::string _volumePath;
    CVolumeAccess* _volume = nullptr;
    std::vector<uint8_t> _original;
    std::vector<uint8_t> _dir;
    std::vector<uint32_t> _chain;
    size_t _originalClusters = 0;
    std::vector<fat::ScannedEntry> _entries;
    std::vector<Names> _names;
};

// The first cluster of a short entry.
uint32_t firstClusterOf(const uint8_t* record);

} // namespace fatops
