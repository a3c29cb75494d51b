#pragma once
// One interface over every file system Kavrin arranges. Each engine (fat/, exfat/) implements it
// for the volumes it recognises; the registry (volume/engines.h) picks the engine once per
// volume, and callers above never ask which file system it is. Every call that fails returns
// false with a one-line reason in `error`; nothing throws.
//
// folderPath: components separated by '/', relative to the root; empty names the root. Names
// are matched as the file system itself matches them.
#include "volume/volume_types.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace volume {

// One file of a wanted order: the file its key names (wherever it stands now; passed over when
// it is no longer there), else the first file of that name not yet taken.
struct OrderItem {
    std::u16string name;
    FileKey key;
    bool folder = false;   // names a sub-folder (by name): those named stand first among them
};

// Deletions, renames and the reorder of one folder with the volume opened, locked and read once.
// Each operation checks, reports and undoes on its own; the later ones see the earlier results.
class FolderBatch {
public:
    virtual ~FolderBatch() = default;

    virtual bool open(std::string& error) = 0;
    // Before the first operation: the card and folder must be the ones the stamp describes, else
    // the opening fails and volumeChanged() or folderMissing() says which.
    virtual void expectVolume(const VolumeStamp& stamp) = 0;
    virtual bool volumeChanged() const = 0;
    virtual bool folderMissing() const = 0;

    virtual bool deleteFile(const std::u16string& name, std::string& error) = 0;
    virtual bool renameFile(const std::u16string& oldName, const std::u16string& newName, std::string& error) = 0;
    // The key and size of the file deleteFile and renameFile would take for name, as the folder
    // holds it now.
    virtual bool findFile(const std::u16string& name, FileKey& key, uint64_t& size, std::string& error) = 0;
    // The same on exactly the file a key names; missing is set (and nothing done) when it is no
    // longer there. renamed receives the file's key afterwards.
    virtual bool deleteEntry(const FileKey& key, std::string& error, bool& missing) = 0;
    virtual bool renameEntry(const FileKey& key, const std::u16string& newName, FileKey& renamed,
                             std::string& error, bool& missing) = 0;

    // From now on renames change the directory in memory only and reorder() writes it once. Only
    // for a save whose writes reach the volume together or not at all (a save journal).
    virtual void writeDirectoryOnReorderOnly() = 0;
    // From now on the operations write nothing, and reorder() (or finish()) writes the outcome
    // so that the volume is whole after every single write; where the engine cannot, it writes in
    // place and wroteInPlace() says so. Only under a save journal.
    virtual void writeFolderAsCopy() = 0;
    // Writes what the operations so far changed, for a save without reorder().
    virtual bool finish(std::string& error) = 0;
    // True when the last write had to rewrite the folder in place; reason, when given, says why.
    virtual bool wroteInPlace(std::string* reason = nullptr) const = 0;
    // The folder's files rewritten in the order of the list, on the folder as the operations
    // before left it.
    virtual bool reorder(const std::vector<OrderItem>& order, std::string& error) = 0;
    virtual void close() = 0;
};

// A file opened by a FolderReader, to be read back through the same reader.
struct OpenedFile {
    virtual ~OpenedFile() = default;
    uint64_t size = 0;
    // The last write as recorded (see FolderItem::modified).
    uint32_t modified = 0;
    uint8_t modified10ms = 0;
    uint8_t modifiedUtcOffset = 0;
};

// Reads ranges of many files of one folder with the volume opened and the folder read once. Only
// the bytes asked for are read.
class FolderReader {
public:
    virtual ~FolderReader() = default;
    virtual bool open(std::string& error) = 0;
    // Null (with error) for a folder, a missing file or a damaged allocation.
    virtual std::unique_ptr<OpenedFile> openFile(const std::u16string& name, std::string& error) = 0;
    // Up to length bytes from offset; got receives how many (fewer at the file's end). file must
    // come from this reader.
    virtual bool read(const OpenedFile& file, uint64_t offset, uint8_t* buffer, size_t length, size_t& got,
                      std::string& error) = 0;
    virtual void close() = 0;
};

class Engine {
public:
    virtual ~Engine() = default;

    // True when the volume's first sector is one of this file system's boot sectors.
    virtual bool recognises(const uint8_t* bootSector, size_t length) const = 0;

    // Live entries of a folder (sub-folders and files) in on-disk order. besideMount: the device
    // of a volume the system has mounted, read as it is (nothing taken away or locked).
    virtual bool listFolder(const std::string& volumePath, const std::u16string& folderPath, bool besideMount,
                            std::vector<FolderItem>& items, std::string& error, FolderDamage* damage,
                            VolumeStamp* stamp) const = 0;
    // Label, serial number and file-system name. besideMount: read only and never exclusively,
    // so that a mounted device is read as it is.
    virtual bool probeVolume(const std::string& volumePath, bool besideMount, VolumeProbe& probe,
                             std::string& error) const = 0;
    virtual bool readFile(const std::string& volumePath, const std::u16string& folderPath,
                          const std::u16string& name, std::vector<uint8_t>& data, std::string& error) const = 0;
    virtual std::unique_ptr<FolderBatch> folderBatch(const std::string& volumePath,
                                                     const std::u16string& folderPath) const = 0;
    virtual std::unique_ptr<FolderReader> folderReader(const std::string& volumePath,
                                                       const std::u16string& folderPath) const = 0;
};

} // namespace volume
