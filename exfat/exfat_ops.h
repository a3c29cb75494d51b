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
#include "volume/volume_types.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace exfat {

// Files and sub-folders in on-disk order, each file with the key of its entry set; a damaged
// entry set is left out and, when damage is given, named there (the folder is then not
// writable: the reorder refuses it). stamp: what tells this card and folder from another.
bool listFolder(const std::string& volumePath, const std::u16string& folderPath,
                std::vector<volume::FolderItem>& items, std::string& error, volume::FolderDamage* damage = nullptr,
                volume::VolumeStamp* stamp = nullptr);

// The same for a device that the system has mounted: read beside the mount, read-only, without
// taking it away or locking it (see Volume::setBesideMount).
bool listMountedFolder(const std::string& devicePath, const std::u16string& folderPath,
                       std::vector<volume::FolderItem>& items, std::string& error,
                       volume::FolderDamage* damage = nullptr, volume::VolumeStamp* stamp = nullptr);

// Label (from the root's label entry), serial number, and "exFAT". besideMount: a mounted device
// is read as it is rather than refused.
bool probeVolume(const std::string& volumePath, volume::VolumeProbe& probe, std::string& error,
                 bool besideMount = false);

bool readFile(const std::string& volumePath, const std::u16string& folderPath, const std::u16string& name,
              std::vector<uint8_t>& data, std::string& error);

// Rewrites the folder's entry sets in order: the volume's own entries (and other non-file sets)
// first where they stood, then sub-folders, then the files named in orderList in its order
// (names compared ignoring the case of ASCII letters), then the other files, then unused
// entries. Every set keeps its bytes. Refuses a folder holding a damaged set.
bool reorderFolder(const std::string& volumePath, const std::u16string& folderPath,
                   const std::vector<std::u16string>& orderList, std::string& error);
// One file of a wanted order: the set a key names (its first cluster, length and name, wherever
// it stands now; passed over when no such set is left), else the first file of that name.
struct OrderItem {
    std::u16string name;
    std::optional<volume::SetKey> set;
    bool folder = false;   // names a sub-folder (by name): those named stand first among them
};
bool reorderFolderBySets(const std::string& volumePath, const std::u16string& folderPath,
                         const std::vector<OrderItem>& order, std::string& error);

// One deletion or rename with the volume opened for it alone.
bool deleteFile(const std::string& volumePath, const std::u16string& folderPath, const std::u16string& name,
                std::string& error);
bool renameFile(const std::string& volumePath, const std::u16string& folderPath, const std::u16string& oldName,
                const std::u16string& newName, std::string& error);

struct OpenFolder;

// Deletions, renames and the reorder of one folder with the volume opened, locked and read
// once. Each operation checks, reports and undoes on its own; the later ones see the earlier
// results.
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
    // The key of the set that deleteFile and renameFile would take for name, as the folder holds
    // it now (its data length among it).
    bool findFile(const std::u16string& name, volume::SetKey& key, std::string& error);
    // The folder's entry sets rewritten in order (see reorderFolderBySets), with the same opening.
    bool reorder(const std::vector<OrderItem>& order, std::string& error);
    // The same on exactly the set a listing gave (see Folder::findSet); missing is set when it is
    // no longer there. renamed receives the key of the renamed set.
    bool deleteSet(const volume::SetKey& key, std::string& error, bool& missing);
    bool renameSet(const volume::SetKey& key, const std::u16string& newName, volume::SetKey& renamed,
                   std::string& error, bool& missing);
    // From now on the operations write nothing: they change the folder in memory only, and
    // reorder() (or finish(), for a save without one) writes the outcome so that the volume is
    // whole after every single write (see writeFolderCopy): the new directory into free
    // clusters, one sector write switching the folder's entry in its parent to them, then the
    // frees. Where no single write can switch the folder (the root folder, an entry that spans
    // two sectors, too few free clusters) the held writes go to the volume as they were made,
    // in place (wroteInPlace() tells, inPlaceReason() says why), which only a save journal keeps
    // safe. Only for a save whose writes reach the volume together or not at all.
    void writeFolderAsCopy();
    // Writes what the operations so far changed, for a save without reorder(); nothing when
    // they changed nothing.
    bool finish(std::string& error);
    bool wroteInPlace() const { return _wroteInPlace; }
    const std::string& inPlaceReason() const { return _inPlaceReason; }
    // Before the first operation: the card and folder must be the ones the stamp describes, else
    // the opening fails and volumeChanged() or folderMissing() says which.
    void expectVolume(const volume::VolumeStamp& stamp) { _expected = stamp; }
    bool volumeChanged() const { return _volumeChanged; }
    bool folderMissing() const { return _folderMissing; }
    void close();

private:
    bool openChecked(std::string& error);
    // Writes what the volume held back (see writeFolderAsCopy).
    bool writeHeld(std::string& error);

    std::string _volumePath;
    std::u16string _folderPath;
    std::unique_ptr<OpenFolder> _open;
    bool _tried = false;
    bool _closed = false;
    std::string _openError;
    std::optional<volume::VolumeStamp> _expected;
    bool _volumeChanged = false;
    bool _folderMissing = false;
    bool _asCopy = false;
    bool _wroteInPlace = false;
    std::string _inPlaceReason;
    std::string _lostError;   // once the held writes are written, the folder must be read again
};

class Volume;
struct Folder;

// Reads ranges of many files of one folder with the volume opened and the folder read once (for
// example the tags at the start and end of every song). Only the bytes asked for are read.
// Opens the volume read-only, never exclusively; a mounted device is refused.
class FolderReader {
public:
    struct File {
        uint64_t size = 0;                  // the data length
        uint64_t validLength = 0;           // bytes past it read as zeros
        uint32_t lastModified = 0;          // timestamp: date in the high 16 bits, time in the low ones
        uint8_t lastModified10ms = 0;       // 0-199
        uint8_t lastModifiedUtcOffset = 0;  // bit 7: valid; bits 0-6: signed offset in 15-minute steps
        std::vector<uint32_t> clusters;     // those holding the valid data
    };

    FolderReader(const std::string& volumePath, const std::u16string& folderPath);
    ~FolderReader();
    FolderReader(const FolderReader&) = delete;
    FolderReader& operator=(const FolderReader&) = delete;

    // Opens the volume and reads the folder; the first openFile does so when this was not called.
    bool open(std::string& error);
    // Finds a file (matched without case by the volume's up-case table) and its clusters. Fails
    // for a folder, a missing file or an allocation that leaves the heap or a broken chain.
    bool openFile(const std::u16string& name, File& file, std::string& error);
    // Reads up to length bytes from offset; got receives how many (fewer at the file's end, 0
    // from its end on).
    bool read(const File& file, uint64_t offset, uint8_t* buffer, size_t length, size_t& got, std::string& error);
    void close();

private:
    std::string _volumePath;
    std::u16string _folderPath;
    std::unique_ptr<Volume> _volume;
    std::unique_ptr<Folder> _folder;
    bool _closed = false;
};

} // namespace exfat
