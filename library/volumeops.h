#pragma once
// The file-level operations on an image or device the system has not mounted, whatever file
// system it holds: each call goes to the engine that serves the volume (volume/engines.h).
#include "volume/volume_engine.h"

#include <QDateTime>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace volumeops {

// A recorded last write (see volume::FolderItem::modified); invalid when no clock could have
// written it.
QDateTime modifiedTime(const volume::FolderItem& item);

// damage: what is damaged in the folder; stamp: what tells the card and folder from others.
bool listFolder(const std::string& volumePath, const std::u16string& folderPath,
                std::vector<volume::FolderItem>& items, std::string& error, volume::FolderDamage* damage = nullptr,
                std::optional<volume::VolumeStamp>* stamp = nullptr);
// The same for the device of a mounted volume, read beside the mount as it is (nothing taken
// away or locked).
bool listMountedFolder(const std::string& devicePath, const std::u16string& folderPath,
                       std::vector<volume::FolderItem>& items, std::string& error,
                       volume::FolderDamage* damage = nullptr, std::optional<volume::VolumeStamp>* stamp = nullptr);
// True when the device holds a file system an engine serves.
bool holdsKnownFileSystem(const std::string& devicePath);
bool probeVolume(const std::string& volumePath, volume::VolumeProbe& probe, std::string& error);
// Label, serial and file-system name, reading only and never exclusively (a mounted device is
// read as it is).
bool probeBootRecord(const std::string& volumePath, volume::VolumeProbe& probe, std::string& error);
bool readFile(const std::string& volumePath, const std::u16string& folderPath, const std::u16string& name,
              std::vector<uint8_t>& data, std::string& error);

// Deletions, renames and the reorder of one folder, all with one opening of the volume.
std::unique_ptr<volume::FolderBatch> folderBatch(const std::string& volumePath, const std::u16string& folderPath);

// Reads ranges of many files of one folder with the volume opened once.
class FolderReader {
public:
    struct File {
        uint64_t size = 0;
        QDateTime modified;   // the last write as recorded; invalid when no clock could have written it
        std::shared_ptr<const volume::OpenedFile> opened;
    };

    FolderReader(const std::string& volumePath, const std::u16string& folderPath);
    ~FolderReader();
    bool open(std::string& error);
    bool openFile(const std::u16string& name, File& file, std::string& error);
    bool read(const File& file, uint64_t offset, uint8_t* buffer, size_t length, size_t& got, std::string& error);
    void close();

private:
    std::unique_ptr<volume::FolderReader> _reader;
};

} // namespace volumeops
