#pragma once
// File-level operations on a FAT (FAT12, FAT16, FAT32) volume that the system has not mounted
// (an image file or a block device). Each free function opens the volume exclusively (the same lock as the reorder
// engine), does its job and releases the volume; a FolderBatch keeps one folder open for many
// deletions and renames. On failure an operation returns false, `error` holds a one-line
// reason, and nothing was written (or what was written has been undone).
//
// folderPath: components separated by '/', relative to the root; empty names the root.
// Names are matched as the ordinary file system matches them: by long name or short name,
// ignoring the case of ASCII letters.
#include "fat/dir_scan.h"
#include "fat/fat_file_system.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fatops {

// The words every engine shares (volume/volume_types.h), under the names this engine's callers use.
using SetKey = volume::SetKey;
using FolderItem = volume::FolderItem;
using VolumeProbe = volume::VolumeProbe;
using FolderDamage = volume::FolderDamage;

// Live entries of a folder (sub-folders and files; no label, dot entries or deleted entries),
// in on-disk order; damage, when given, receives what is damaged in the folder, and stamp what
// tells this card and folder from another at the same path.
bool listFolder(const std::string& volumePath, const std::u16string& folderPath,
                std::vector<FolderItem>& items, std::string& error, FolderDamage* damage = nullptr,
                fat::VolumeStamp* stamp = nullptr);
// The same for the block device of a volume the system has mounted, read as it is (nothing is
// taken away from the system or locked); the device must be readable by this user.
bool listMountedFolder(const std::string& devicePath, const std::u16string& folderPath,
                       std::vector<FolderItem>& items, std::string& error, FolderDamage* damage = nullptr,
                       fat::VolumeStamp* stamp = nullptr);

// Label, serial number and file-system name. Reads only; fails for a path that cannot be read
// or holds no FAT boot record.
bool probeVolume(const std::string& volumePath, VolumeProbe& probe, std::string& error);
// The same from the boot record alone (the label as the boot record has it): one read-only
// opening, never exclusive, so it also serves a device that is mounted.
bool probeBootRecord(const std::string& volumePath, VolumeProbe& probe, std::string& error);

// Deletes a file: its directory slots marked 0xE5, its cluster chain freed in every FAT copy,
// FSInfo kept right.
bool deleteFile(const std::string& volumePath, const std::u16string& folderPath,
                const std::u16string& name, std::string& error);

// Renames a file within its folder. Fails when newName already exists in the folder (long or
// short name, without case) or is a name FAT cannot hold.
bool renameFile(const std::string& volumePath, const std::u16string& folderPath,
                const std::u16string& oldName, const std::u16string& newName, std::string& error);

class FolderSession;
class VolumeJournal;

// Deletions, renames and the reorder of one folder with the volume opened, locked and read once: the
// volume stays held exclusively until close() or the batch's end. Each operation checks,
// reports and undoes exactly as the free functions above do, and sees the results of the ones
// before it. The volume access is one per process: no other operation, batch or reorder
// engine may use a volume while a batch is open.
class FolderBatch {
public:
    FolderBatch(const std::string& volumePath, const std::u16string& folderPath);
    ~FolderBatch();
    FolderBatch(const FolderBatch&) = delete;
    FolderBatch& operator=(const FolderBatch&) = delete;

    // Opens the volume and reads the folder; the first operation does so when this was not
    // called. Only the first attempt counts (and the one after an undo that could not be
    // written): when it fails, every operation fails with its reason (the volume cannot be
    // opened or locked, no such folder, ...).
    bool open(std::string& error);
    // Before the first operation: the volume and folder must be the ones the stamp describes;
    // otherwise opening fails and volumeChanged() tells why.
    void expectVolume(const fat::VolumeStamp& stamp) { _expected = stamp; }
    bool volumeChanged() const;
    bool folderMissing() const;
    bool deleteFile(const std::u16string& name, std::string& error);
    bool renameFile(const std::u16string& oldName, const std::u16string& newName, std::string& error);
    // The key of the file that deleteFile and renameFile would take for name, as the folder
    // holds it now (its size among it), so that the next operations can act on exactly it.
    bool findFile(const std::u16string& name, fat::EntryKey& key, std::string& error);
    // Rewrites the folder's directory with its files in the order of the list, as the reorder
    // engine does (CFatFileSystem::sortByOrder, then flushDataToDevice), on the folder as
    // the operations before left it, with the same opening of the volume.
    // Each file of the order is the one its key names where it has one, else the first file of
    // its name not yet taken.
    bool reorder(const std::vector<CFolderEntry::OrderItem>& order, std::string& error);
    // From now on deletions and renames change the folder's directory only in memory (their
    // FAT changes and new directory clusters are written as they go) and reorder() writes every
    // cluster of the directory that differs from what the volume holds: one write of it instead
    // of one per operation. Only for a save whose writes reach the volume together or not at
    // all (a save journal), and that ends with reorder(): without it the directory's changes
    // never reach the volume. A save calls it after its deletions, whose entries then go
    // before their clusters are freed.
    void writeDirectoryOnReorderOnly();
    // From now on the operations write nothing: deletions and renames change the folder only
    // in memory, and reorder() (or finish(), for a save without one) writes the outcome so
    // that the volume is whole after every single write (see writeFolderCopy): the new
    // directory into free clusters, then one write switches the folder to it, then the old
    // clusters and the deleted files' clusters are freed. Where the volume has too few free
    // clusters, the directory is rewritten in place instead (wroteInPlace() tells), which only
    // a save journal keeps safe. Only for a save whose writes reach the volume together or
    // not at all (a save journal).
    void writeFolderAsCopy();
    // Writes what the operations so far changed, for a save without reorder(); nothing when
    // they changed nothing. The folder is closed afterwards.
    bool finish(std::string& error);
    // True when the last write had to rewrite the directory in place (no free clusters, or the
    // fixed root region of FAT12/16); inPlaceReason() says why.
    bool wroteInPlace() const { return _wroteInPlace; }
    const std::string& inPlaceReason() const { return _inPlaceReason; }
    // The same, on the entry a key names (as listFolder gave it). When that entry is no longer
    // there, nothing is done and missing is set. renamed receives the entry's key afterwards.
    bool deleteEntry(const fat::EntryKey& key, std::string& error, bool& missing);
    bool renameEntry(const fat::EntryKey& key, const std::u16string& newName, fat::EntryKey& renamed,
                     std::string& error, bool& missing);
    // Releases the volume. Operations after this fail.
    void close();

private:
    // An operation on the open folder, with its journal. Afterwards the folder's working copy
    // is kept (success) or dropped; when a failed operation could not be undone, what the
    // volume holds is no longer known and the folder is read again from the volume.
    bool run(const std::function<bool(FolderSession&, VolumeJournal&)>& operation, std::string& error);
    // Writes the folder's new directory as writeFolderCopy does (in place without room), and
    // closes the folder.
    bool writeCopy(std::vector<uint8_t> directory, std::string& error);

    std::string _volumePath;
    std::u16string _folderPath;
    std::unique_ptr<FolderSession> _session;
    std::optional<fat::VolumeStamp> _expected;
    bool _closed = false;
    bool _rewritten = false;   // the reorder rewrote the directory: it is read again first
    bool _deferDirectory = false;
    bool _asCopy = false;
    bool _held = false;          // operations changed the folder in memory only
    bool _wroteInPlace = false;
    std::string _inPlaceReason;
    std::string _lostError;    // set when deferred changes were lost: every operation fails
};

// Reads a file's whole content.
bool readFile(const std::string& volumePath, const std::u16string& folderPath,
              const std::u16string& name, std::vector<uint8_t>& data, std::string& error);

// Reads ranges of many files of one folder with the volume opened, locked and read once (for
// example the tags at the start and end of every song). Only the bytes asked for are read.
// The same rules as for a FolderBatch: no other operation may use a volume while a reader is
// open.
class FolderReader {
public:
    struct File {
        uint32_t size = 0;
        uint16_t writeDate = 0;            // FAT date and time of the last write, as recorded
        uint16_t writeTime = 0;
        std::vector<uint32_t> clusters;    // the chain, as many clusters as the size needs
    };

    FolderReader(const std::string& volumePath, const std::u16string& folderPath);
    ~FolderReader();
    FolderReader(const FolderReader&) = delete;
    FolderReader& operator=(const FolderReader&) = delete;

    // Opens the volume and reads the folder; the first openFile does so when this was not called.
    bool open(std::string& error);
    // Finds a file (matched as the other operations match names) and follows its chain. Fails
    // for a folder, a missing file or a chain shorter than the size needs.
    bool openFile(const std::u16string& name, File& file, std::string& error);
    // Reads up to length bytes from offset; got receives how many (fewer at the file's end,
    // 0 from its end on).
    bool read(const File& file, uint64_t offset, uint8_t* buffer, size_t length, size_t& got, std::string& error);
    void close();

private:
    std::unique_ptr<FolderSession> _session;
    std::unique_ptr<VolumeJournal> _reader;
};

} // namespace fatops
