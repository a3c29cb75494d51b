#pragma once
// A directory's entries grouped into entry sets, in on-disk order.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace exfat {

enum class SetKind {
    Volume,    // a primary entry other than File (bitmap, up-case, label, GUID, benign ones) with its secondaries
    File,      // a File entry with its Stream Extension, File Name and further secondary entries
    Deleted,   // one entry not in use
    Damaged,   // entries that form no sound set; `problem` says why
};

struct EntrySet {
    SetKind kind = SetKind::Deleted;
    size_t first = 0;    // index of its first entry in the directory
    size_t count = 1;    // entries
    std::string problem;

    // File sets:
    std::u16string name;
    uint16_t attributes = 0;
    uint8_t streamFlags = 0;
    uint16_t nameHash = 0;
    uint64_t validDataLength = 0;
    uint64_t dataLength = 0;
    uint32_t firstCluster = 0;
    uint32_t lastModified = 0;           // date in the high 16 bits, time in the low ones (as FAT has them)
    uint8_t lastModified10ms = 0;
    uint8_t lastModifiedUtcOffset = 0;

    bool isFolder() const { return (attributes & 0x0010) != 0; }
    bool noFatChain() const { return (streamFlags & 0x02) != 0; }
};

struct ScannedDirectory {
    std::vector<EntrySet> sets;
    size_t endIndex = 0;   // index of the end-of-directory entry (or the entry count)
    // An entry type that this program does not know and must not pass over (a critical primary
    // entry): nothing in the folder may be written.
    std::string refusal;
};

// Groups the entries of a directory (length a multiple of 32) up to its end-of-directory entry.
ScannedDirectory scanDirectory(const uint8_t* bytes, size_t length);

// Brings scan up to date after entries [from, to) of the directory changed, reading again only
// the sets around them. False, with scan unchanged, where only a whole scan can tell (damaged
// or refused sets); the caller then scans the whole directory.
bool rescanChanged(ScannedDirectory& scan, const uint8_t* bytes, size_t length, size_t from, size_t to);

// True when the set carries something beyond what this program understands in a file set: a
// critical secondary entry other than Stream Extension and File Name.
bool hasUnknownCriticalEntry(const uint8_t* setBytes, size_t count);

} // namespace exfat
