#pragma once
// The file-level operations on an image or device the system has not mounted, for FAT32 and
// exFAT alike: each call goes to the engine of the file system the volume holds.
#include "exfat/exfat_ops.h"
#include "fat/fat_file_ops.h"

#include <QDateTime>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace volumeops {

// True when the volume holds exFAT (by its boot sector); everything else goes to the FAT engine.
bool isExfat(const std::string& volumePath);

// A listed entry's last write as recorded; invalid when no clock could have written it.
QDateTime modifiedTime(const fatops::FolderItem& item);

// damage: what is damaged in the folder (see fatops::listFolder and exfat::listFolder); stamp:
// what tells the card and folder from others.
bool listFolder(const std::string& volumePath, const std::u16string& folderPath,
                std::vector<fatops::FolderItem>& items, std::string& error, fatops::FolderDamage* damage = nullptr,
                std::optional<fat::VolumeStamp>* stamp = nullptr);
// The same for the device of a mounted volume, read beside the mount (see
// fatops::listMountedFolder and exfat::listMountedFolder).
bool listMountedFolder(const std::string& devicePath, const std::u16string& folderPath,
                       std::vector<fatops::FolderItem>& items, std::string& error,
                       fatops::FolderDamage* damage = nullptr, std::optional<fat::VolumeStamp>* stamp = nullptr);
bool probeVolume(const std::string& volumePath, fatops::VolumeProbe& probe, std::string& error);
// Label, serial and file-system name, reading only and never exclusively (a mounted device is
// read as it is).
bool probeBootRecord(const std::string& volumePath, fatops::VolumeProbe& probe, std::string& error);
bool readFile(const std::string& volumePath, const std::u16string& folderPath, const std::u16string& name,
              std::vector<uint8_t>& data, std::string& error);

// Deletions, renames and the reorder of one folder, all with one opening of the volume (see
// fatops::FolderBatch and exfat::FolderBatch).
class FolderBatch {
public:
    FolderBatch(const std::string& volumePath, const std::u16string& folderPath);
    ~FolderBatch();
    bool open(std::string& error);
    bool deleteFile(const std::u16string& name, std::string& error);
    bool renameFile(const std::u16string& oldName, const std::u16string& newName, std::string& error);
    // The file deleteFile and renameFile would take for name, as the volume holds it now: its
    // entry key (FAT32) or entry set key (exFAT), and its size.
    bool findFile(const std::u16string& name, std::optional<fat::EntryKey>& key,
                  std::optional<fatops::SetKey>& set, uint64_t& size, std::string& error);
    // By entry key (FAT32); see fatops::FolderBatch.
    bool deleteEntry(const fat::EntryKey& key, std::string& error, bool& missing);
    bool renameEntry(const fat::EntryKey& key, const std::u16string& newName, fat::EntryKey& renamed,
                     std::string& error, bool& missing);
    // By entry set key (exFAT); see exfat::FolderBatch.
    bool deleteSet(const fatops::SetKey& key, std::string& error, bool& missing);
    bool renameSet(const fatops::SetKey& key, const std::u16string& newName, fatops::SetKey& renamed,
                   std::string& error, bool& missing);
    // Before the first operation: the card and folder must be the ones the stamp describes.
    void expectVolume(const fat::VolumeStamp& stamp);
    bool volumeChanged() const;
    bool folderMissing() const;
    // FAT32: the renames from now on change the directory in memory and reorder() writes it once.
    void writeDirectoryOnReorderOnly();
    // The save's operations are written so that the card is whole after every write (see
    // fatops::FolderBatch::writeFolderAsCopy and exfat::FolderBatch::writeFolderAsCopy);
    // finish() writes them for a save without reorder().
    void writeFolderAsCopy();
    bool finish(std::string& error);
    // True when the folder had to be rewritten in place instead; reason, when given, says why.
    bool wroteInPlace(std::string* reason = nullptr) const;
    // The folder's files rewritten in the order of the list (files named by key where they have
    // one; on exFAT by sets[i], where given, for order[i]).
    bool reorder(const std::vector<CFolderEntry::OrderItem>& order, std::string& error,
                 const std::vector<std::optional<fatops::SetKey>>& sets = {});
    void close();

private:
    struct Engine;
    std::unique_ptr<Engine> _engine;
};

// Reads ranges of many files of one folder with the volume opened once (see
// fatops::FolderReader and exfat::FolderReader).
class FolderReader {
public:
    struct File {
        uint64_t size = 0;
        QDateTime modified;   // the last write as recorded; invalid when no clock could have written it
        fatops::FolderReader::File fat;
        exfat::FolderReader::File exfat;
    };

    FolderReader(const std::string& volumePath, const std::u16string& folderPath);
    ~FolderReader();
    bool open(std::string& error);
    bool openFile(const std::u16string& name, File& file, std::string& error);
    bool read(const File& file, uint64_t offset, uint8_t* buffer, size_t length, size_t& got, std::string& error);
    void close();

private:
    std::unique_ptr<fatops::FolderReader> _fat;
    std::unique_ptr<exfat::FolderReader> _exfat;
};

} // namespace volumeops
