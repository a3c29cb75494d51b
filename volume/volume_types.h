#pragma once
// What every file-system engine and its callers speak of: the listed entries of a folder, the keys
// that name exactly one of them, what a probe tells of a volume and what tells one card and folder
// from another. No engine's own structures appear here.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace volume {

// A FAT entry: its short record's slot among the directory's records, first cluster, size and
// stored 8.3 name bytes.
struct FatEntryKey {
    uint32_t slot = 0;
    uint32_t firstCluster = 0;
    uint32_t size = 0;
    std::array<uint8_t, 11> shortName{};

    bool operator==(const FatEntryKey& o) const
    {
        return slot == o.slot && firstCluster == o.firstCluster && size == o.size && shortName == o.shortName;
    }
    bool operator!=(const FatEntryKey& o) const { return !(*this == o); }
};

// Which entry set a file is where a folder's entries come in sets (exFAT): where the set begins
// among the folder's entries, its first cluster, its data length and its name as stored.
struct SetKey {
    uint32_t position = 0;
    uint32_t firstCluster = 0;
    uint64_t dataLength = 0;
    std::u16string name;

    bool operator==(const SetKey& o) const
    {
        return position == o.position && firstCluster == o.firstCluster && dataLength == o.dataLength
            && name == o.name;
    }
    bool operator!=(const SetKey& o) const { return !(*this == o); }
};

// Which file an operation acts on, as the volume's engine named it in the listing: each engine
// fills and reads the key of its own kind (none where it has no such keys).
struct FileKey {
    std::optional<FatEntryKey> entry;
    std::optional<SetKey> set;

    bool empty() const { return !entry && !set; }
};

struct FolderItem {
    std::u16string name;   // long name where there is one, else the 8.3 name
    bool isFolder = false;
    uint32_t size = 0;     // file size in bytes (0 for folders)
    std::optional<FatEntryKey> key;   // which entry it is, on FAT
    std::optional<SetKey> set;        // the same on exFAT
    // The entry's last write as recorded: DOS date in the high 16 bits, time in the low ones (0:
    // none); on exFAT also the hundredths beyond the two-second step and the UTC offset byte
    // (bit 7: valid; bits 0-6: signed count of 15 minutes).
    uint32_t modified = 0;
    uint8_t modified10ms = 0;
    uint8_t modifiedUtcOffset = 0;

    FileKey fileKey() const { return FileKey{key, set}; }
};

struct VolumeProbe {
    std::u16string label;        // from the root's label entry, else the boot record; blanks trimmed
    uint32_t serialNumber = 0;   // from the boot record
    std::string fileSystemName;  // "FAT32", "FAT16", "FAT12", or the file system's own name
    uint64_t deviceSize = 0;     // bytes of the image or device that was read (0 when unknown)
};

// What is damaged in a folder, one line each (empty for a sound folder). writable is false
// when a save must refuse the folder (a cluster of its directory or its entries has two
// users); the other lines (a long name that is no whole group, records behind the end of the
// directory) only restrict what can be done with what they name.
struct FolderDamage {
    std::vector<std::string> lines;
    bool writable = true;
};

// What tells one card and folder from another at the same path.
struct VolumeStamp {
    uint32_t serialNumber = 0;
    uint64_t size = 0;
    std::array<uint8_t, 11> label{};
    uint32_t folderCluster = 0;
    std::u16string longLabel;   // exFAT keeps its label as text in the root's label entry

    bool operator==(const VolumeStamp& o) const
    {
        return serialNumber == o.serialNumber && size == o.size && label == o.label && folderCluster == o.folderCluster
            && longLabel == o.longLabel;
    }
    bool operator!=(const VolumeStamp& o) const { return !(*this == o); }
};

} // namespace volume
