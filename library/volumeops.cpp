#include "library/volumeops.h"

#include "volume/engines.h"

#include <QDate>
#include <QTime>

namespace volumeops {

namespace {

// A FAT or exFAT date and time (two-second steps); invalid for values no clock could have
// written. Local time unless an exFAT offset from UTC (in minutes) is recorded.
QDateTime dosTimestamp(uint16_t date, uint16_t time, int extraMs = 0, const int* utcOffsetMinutes = nullptr)
{
    const QDate day(1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F);
    const QTime clock(time >> 11, (time >> 5) & 0x3F, (time & 0x1F) * 2);
    if (!day.isValid() || !clock.isValid())
        return QDateTime();
    if (utcOffsetMinutes)
        return QDateTime(day, clock.addMSecs(extraMs), Qt::OffsetFromUTC, *utcOffsetMinutes * 60);
    return QDateTime(day, clock.addMSecs(extraMs), Qt::LocalTime);
}

// A recorded last write: DOS date and time, hundredths beyond the two-second step (exFAT) and the
// UTC offset byte (exFAT; bit 7: valid, bits 0-6: signed count of 15 minutes).
QDateTime recordedTime(uint32_t dateTime, uint8_t tenMs, uint8_t utcOffset)
{
    const int extraMs = tenMs < 200 ? tenMs * 10 : 0;
    const int minutes = ((utcOffset & 0x40) ? static_cast<int>(utcOffset & 0x7F) - 128 : (utcOffset & 0x7F)) * 15;
    return dosTimestamp(static_cast<uint16_t>(dateTime >> 16), static_cast<uint16_t>(dateTime), extraMs,
                        (utcOffset & 0x80) ? &minutes : nullptr);
}

bool listWithEngine(const std::string& volumePath, const std::u16string& folderPath, bool besideMount,
                    std::vector<volume::FolderItem>& items, std::string& error, volume::FolderDamage* damage,
                    std::optional<volume::VolumeStamp>* stamp)
{
    if (stamp)
        stamp->reset();
    volume::VolumeStamp listed;
    const bool ok =
        volume::engineFor(volumePath).listFolder(volumePath, folderPath, besideMount, items, error, damage, &listed);
    if (ok && stamp)
        *stamp = listed;
    return ok;
}

} // namespace

QDateTime modifiedTime(const volume::FolderItem& item)
{
    return recordedTime(item.modified, item.modified10ms, item.modifiedUtcOffset);
}

bool listFolder(const std::string& volumePath, const std::u16string& folderPath,
                std::vector<volume::FolderItem>& items, std::string& error, volume::FolderDamage* damage,
                std::optional<volume::VolumeStamp>* stamp)
{
    return listWithEngine(volumePath, folderPath, false, items, error, damage, stamp);
}

bool listMountedFolder(const std::string& devicePath, const std::u16string& folderPath,
                       std::vector<volume::FolderItem>& items, std::string& error, volume::FolderDamage* damage,
                       std::optional<volume::VolumeStamp>* stamp)
{
    return listWithEngine(devicePath, folderPath, true, items, error, damage, stamp);
}

bool holdsKnownFileSystem(const std::string& devicePath)
{
    return volume::isRecognised(devicePath);
}

bool probeVolume(const std::string& volumePath, volume::VolumeProbe& probe, std::string& error)
{
    return volume::engineFor(volumePath).probeVolume(volumePath, false, probe, error);
}

bool probeBootRecord(const std::string& volumePath, volume::VolumeProbe& probe, std::string& error)
{
    return volume::engineFor(volumePath).probeVolume(volumePath, true, probe, error);
}

bool readFile(const std::string& volumePath, const std::u16string& folderPath, const std::u16string& name,
              std::vector<uint8_t>& data, std::string& error)
{
    return volume::engineFor(volumePath).readFile(volumePath, folderPath, name, data, error);
}

std::unique_ptr<volume::FolderBatch> folderBatch(const std::string& volumePath, const std::u16string& folderPath)
{
    return volume::engineFor(volumePath).folderBatch(volumePath, folderPath);
}

FolderReader::FolderReader(const std::string& volumePath, const std::u16string& folderPath)
    : _reader(volume::engineFor(volumePath).folderReader(volumePath, folderPath))
{
}

FolderReader::~FolderReader() = default;

bool FolderReader::open(std::string& error)
{
    return _reader->open(error);
}

bool FolderReader::openFile(const std::u16string& name, File& file, std::string& error)
{
    file = File();
    std::unique_ptr<volume::OpenedFile> opened = _reader->openFile(name, error);
    if (!opened)
        return false;
    file.size = opened->size;
    file.modified = recordedTime(opened->modified, opened->modified10ms, opened->modifiedUtcOffset);
    file.opened = std::move(opened);
    return true;
}

bool FolderReader::read(const File& file, uint64_t offset, uint8_t* buffer, size_t length, size_t& got,
                        std::string& error)
{
    if (!file.opened) {
        error = "no file is open";
        return false;
    }
    return _reader->read(*file.opened, offset, buffer, length, got, error);
}

void FolderReader::close()
{
    _reader->close();
}

} // namespace volumeops
