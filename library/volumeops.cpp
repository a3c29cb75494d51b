/*
 * Passes work on a volume to one of two engines, exfat or fatops, and hands the results back in
 * shared types. The free functions ask isExfat afresh on each call, while FolderBatch and
 * FolderReader ask it once in their constructors and keep the one engine object made there, so
 * their later methods just test which pointer is set. Keys belong to the engine that gave them:
 * findFile fills either a FAT entry key or an exFAT set key, and the methods taking the other kind
 * refuse. Recorded times of both file systems are decoded by recordedTime.
 */
#include "library/volumeops.h"

#include "exfat/exfat_ops.h"
#include "fat/ops/folder_copy_write.h"

#include <QDate>
#include <QTime>

namespace volumeops {

namespace {

// A FAT or exFAT date and time (two-second steps); invalid for values no clock could have
// written. Local time unless an exFAT offset from UTC (in minutes) is recorded.
QDateTime dosTimestamp(uint16_t date, uint16_t time, int extraMs = 0, const int* utcOffsetMinutes = nullptr)
{
    // Bits 9-15 hold the years since 1980, bits 5-8 the month, bits 0-4 the day: 0x5A21 gives 45,
    // 1 and 1, so 1 January 2025.
    const QDate day(1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F);
    // Bits 11-15 hold the hour, bits 5-10 the minute, bits 0-4 the seconds halved: 0x6C2F gives
    // 13, 33 and 15, so 13:33:30.
    const QTime clock(time >> 11, (time >> 5) & 0x3F, (time & 0x1F) * 2);
    // A zero date has month 0 and day 0, and a seconds field of 30 or 31 means 60 or 62 seconds;
    // Qt calls both invalid, so such a record yields no time rather than a shifted one.
    if (!day.isValid() || !clock.isValid())
        return QDateTime();
    // Qt wants the offset in seconds, hence the factor 60.
    if (utcOffsetMinutes)
        return QDateTime(day, clock.addMSecs(extraMs), Qt::OffsetFromUTC, *utcOffsetMinutes * 60);
    return QDateTime(day, clock.addMSecs(extraMs), Qt::LocalTime);
}

// A recorded last write: DOS date and time, hundredths beyond the two-second step (exFAT) and the
// UTC offset byte (exFAT; bit 7: valid, bits 0-6: signed count of 15 minutes).
QDateTime recordedTime(uint32_t dateTime, uint8_t tenMs, uint8_t utcOffset)
{
    // 0 to 199 hundredths fill one two-second step: 150 adds 1500 ms. Larger values add nothing.
    // As at most 1990 ms go on top of second 58, the sum stays within its minute and cannot wrap
    // past midnight onto the wrong day.
    const int extraMs = tenMs < 200 ? tenMs * 10 : 0;
    // Bit 6 is the sign of the seven-bit count, so 128 is taken off when it is set. 0x88 gives 8,
    // or 120 minutes ahead of UTC; 0xEC gives 108 - 128 = -20, or 300 minutes behind.
    const int minutes = ((utcOffset & 0x40) ? static_cast<int>(utcOffset & 0x7F) - 128 : (utcOffset & 0x7F)) * 15;
    // The date is in the upper 16 bits and the time in the lower. Without bit 7 the offset
    // computed above is dropped and the time is read as local.
    return dosTimestamp(static_cast<uint16_t>(dateTime >> 16), static_cast<uint16_t>(dateTime), extraMs,
                        (utcOffset & 0x80) ? &minutes : nullptr);
}

} // namespace

QDateTime modifiedTime(const fatops::FolderItem& item)
{
    return recordedTime(item.modified, item.modified10ms, item.modifiedUtcOffset);
}

// The one test that picks the engine. Whatever is not recognised as exFAT goes to the FAT engine,
// so that engine also has to answer for paths holding neither.
bool isExfat(const std::string& volumePath)
{
    return exfat::isExfatVolume(volumePath);
}

namespace {

// Lists with the engine of the volume's file system; besideMount: a mounted device read as it is.
bool listWithEngine(const std::string& volumePath, const std::u16string& folderPath, bool besideMount,
                    std::vector<fatops::FolderItem>& items, std::string& error, fatops::FolderDamage* damage,
                    std::optional<fat::VolumeStamp>* stamp)
{
    // Cleared before anything can fail, so a caller reusing the variable never finds the stamp of
    // an earlier listing.
    if (stamp)
        stamp->reset();
    fat::VolumeStamp listed;
    // Two choices in one: the file system picks the engine, besideMount picks its function. The
    // engines fill a plain local stamp, which reaches the caller only when the listing succeeded.
    const bool ok = isExfat(volumePath)
        ? (besideMount ? exfat::listMountedFolder(volumePath, folderPath, items, error, damage, &listed)
                       : exfat::listFolder(volumePath, folderPath, items, error, damage, &listed))
        : (besideMount ? fatops::listMountedFolder(volumePath, folderPath, items, error, damage, &listed)
                       : fatops::listFolder(volumePath, folderPath, items, error, damage, &listed));
    if (ok && stamp)
        *stamp = listed;
    return ok;
}

} // namespace

bool listFolder(const std::string& volumePath, const std::u16string& folderPath,
                std::vector<fatops::FolderItem>& items, std::string& error, fatops::FolderDamage* damage,
                std::optional<fat::VolumeStamp>* stamp)
{
    return listWithEngine(volumePath, folderPath, false, items, error, damage, stamp);
}

bool listMountedFolder(const std::string& devicePath, const std::u16string& folderPath,
                       std::vector<fatops::FolderItem>& items, std::string& error, fatops::FolderDamage* damage,
                       std::optional<fat::VolumeStamp>* stamp)
{
    return listWithEngine(devicePath, folderPath, true, items, error, damage, stamp);
}

bool probeVolume(const std::string& volumePath, fatops::VolumeProbe& probe, std::string& error)
{
    return isExfat(volumePath) ? exfat::probeVolume(volumePath, probe, error)
                               : fatops::probeVolume(volumePath, probe, error);
}

// Unlike probeVolume, this may run on a device that is mounted. The FAT engine has a function of
// its own for that; the exFAT one takes the extra true instead.
bool probeBootRecord(const std::string& volumePath, fatops::VolumeProbe& probe, std::string& error)
{
    // An exFAT label lies in the root folder, read beside a mount as FAT's boot record is.
    return isExfat(volumePath) ? exfat::probeVolume(volumePath, probe, error, true)
                               : fatops::probeBootRecord(volumePath, probe, error);
}

bool readFile(const std::string& volumePath, const std::u16string& folderPath, const std::u16string& name,
              std::vector<uint8_t>& data, std::string& error)
{
    return isExfat(volumePath) ? exfat::readFile(volumePath, folderPath, name, data, error)
                               : fatops::readFile(volumePath, folderPath, name, data, error);
}

// Just one of the two pointers is set, by the FolderBatch constructor. The methods test exfat and
// otherwise use fat without a check, so that rule must hold for the object's whole life.
struct FolderBatch::Engine {
    std::unique_ptr<fatops::FolderBatch> fat;
    std::unique_ptr<exfat::FolderBatch> exfat;
};

FolderBatch::FolderBatch(const std::string& volumePath, const std::u16string& folderPath)
    : _engine(std::make_unique<Engine>())
{
    // Settled here for good: open() and the later calls do not look at the file system type again.
    if (isExfat(volumePath))
        _engine->exfat = std::make_unique<exfat::FolderBatch>(volumePath, folderPath);
    else
        _engine->fat = std::make_unique<fatops::FolderBatch>(volumePath, folderPath);
}

FolderBatch::~FolderBatch() = default;

bool FolderBatch::open(std::string& error)
{
    return _engine->exfat ? _engine->exfat->open(error) : _engine->fat->open(error);
}

bool FolderBatch::deleteFile(const std::u16string& name, std::string& error)
{
    return _engine->exfat ? _engine->exfat->deleteFile(name, error) : _engine->fat->deleteFile(name, error);
}

bool FolderBatch::renameFile(const std::u16string& oldName, const std::u16string& newName, std::string& error)
{
    return _engine->exfat ? _engine->exfat->renameFile(oldName, newName, error)
                          : _engine->fat->renameFile(oldName, newName, error);
}

// On success just one of key and set has a value, which tells the caller whether deleteEntry and
// renameEntry or deleteSet and renameSet fit. On failure both are empty and size is left as it
// was.
bool FolderBatch::findFile(const std::u16string& name, std::optional<fat::EntryKey>& key,
                           std::optional<fatops::SetKey>& set, uint64_t& size, std::string& error)
{
    key.reset();
    set.reset();
    if (_engine->exfat) {
        fatops::SetKey found;
        if (!_engine->exfat->findFile(name, found, error))
            return false;
        size = found.dataLength;
        set = found;
        return true;
    }
    fat::EntryKey found;
    if (!_engine->fat->findFile(name, found, error))
        return false;
    size = found.size;
    key = found;
    return true;
}

// A key of the wrong kind fails with missing false, so the caller does not take the refusal for an
// entry that has gone. The three methods below keep the same rule.
bool FolderBatch::deleteEntry(const fat::EntryKey& key, std::string& error, bool& missing)
{
    missing = false;
    if (_engine->exfat) {
        error = "an exFAT entry cannot be named by a FAT entry key";
        return false;
    }
    return _engine->fat->deleteEntry(key, error, missing);
}

// When the key is refused, renamed is not touched; use it only after a true result.
bool FolderBatch::renameEntry(const fat::EntryKey& key, const std::u16string& newName, fat::EntryKey& renamed,
                              std::string& error, bool& missing)
{
    missing = false;
    if (_engine->exfat) {
        error = "an exFAT entry cannot be named by a FAT entry key";
        return false;
    }
    return _engine->fat->renameEntry(key, newName, renamed, error, missing);
}

bool FolderBatch::deleteSet(const fatops::SetKey& key, std::string& error, bool& missing)
{
    missing = false;
    if (!_engine->exfat) {
        error = "a FAT32 entry cannot be named by an exFAT entry set key";
        return false;
    }
    return _engine->exfat->deleteSet(key, error, missing);
}

bool FolderBatch::renameSet(const fatops::SetKey& key, const std::u16string& newName, fatops::SetKey& renamed,
                            std::string& error, bool& missing)
{
    missing = false;
    if (!_engine->exfat) {
        error = "a FAT32 entry cannot be named by an exFAT entry set key";
        return false;
    }
    return _engine->exfat->renameSet(key, newName, renamed, error, missing);
}

void FolderBatch::expectVolume(const fat::VolumeStamp& stamp)
{
    if (_engine->exfat)
        _engine->exfat->expectVolume(stamp);
    else
        _engine->fat->expectVolume(stamp);
}

bool FolderBatch::volumeChanged() const
{
    return _engine->exfat ? _engine->exfat->volumeChanged() : _engine->fat->volumeChanged();
}

bool FolderBatch::folderMissing() const
{
    return _engine->exfat ? _engine->exfat->folderMissing() : _engine->fat->folderMissing();
}

// Has an effect on FAT alone; on exFAT the call is silently ignored, so callers need not know the
// file system.
void FolderBatch::writeDirectoryOnReorderOnly()
{
    if (_engine->fat)
        _engine->fat->writeDirectoryOnReorderOnly();
}

void FolderBatch::writeFolderAsCopy()
{
    if (_engine->exfat)
        _engine->exfat->writeFolderAsCopy();
    else
        _engine->fat->writeFolderAsCopy();
}

bool FolderBatch::finish(std::string& error)
{
    return _engine->exfat ? _engine->exfat->finish(error) : _engine->fat->finish(error);
}

// The reason is optional and is copied whatever the result, so it may be set when false is
// returned too.
bool FolderBatch::wroteInPlace(std::string* reason) const
{
    if (_engine->exfat) {
        if (reason)
            *reason = _engine->exfat->inPlaceReason();
        return _engine->exfat->wroteInPlace();
    }
    if (reason)
        *reason = _engine->fat->inPlaceReason();
    return _engine->fat->wroteInPlace();
}

// sets matters to exFAT only; the FAT engine gets order as it came.
bool FolderBatch::reorder(const std::vector<CFolderEntry::OrderItem>& order, std::string& error,
                          const std::vector<std::optional<fatops::SetKey>>& sets)
{
    if (!_engine->exfat)
        return _engine->fat->reorder(order, error);
    std::vector<exfat::OrderItem> items;
    items.reserve(order.size());
    // sets runs parallel to order by index and may be shorter: with five items and three sets, the
    // last two go without a key and are identified by name alone.
    for (size_t i = 0; i < order.size(); ++i)
        items.push_back(exfat::OrderItem{order[i].name, i < sets.size() ? sets[i] : std::nullopt, order[i].folder});
    return _engine->exfat->reorder(items, error);
}

void FolderBatch::close()
{
    if (_engine->exfat)
        _engine->exfat->close();
    else
        _engine->fat->close();
}

FolderReader::FolderReader(const std::string& volumePath, const std::u16string& folderPath)
{
    if (isExfat(volumePath))
        _exfat = std::make_unique<exfat::FolderReader>(volumePath, folderPath);
    else
        _fat = std::make_unique<fatops::FolderReader>(volumePath, folderPath);
}

FolderReader::~FolderReader() = default;

bool FolderReader::open(std::string& error)
{
    return _exfat ? _exfat->open(error) : _fat->open(error);
}

// file is replaced first, so after a failure its size is 0 and its time invalid, not those of a
// file opened before. On success the engine's own handle stays inside it for read().
bool FolderReader::openFile(const std::u16string& name, File& file, std::string& error)
{
    file = File();
    if (_exfat) {
        if (!_exfat->openFile(name, file.exfat, error))
            return false;
        file.size = file.exfat.size;
        file.modified = recordedTime(file.exfat.lastModified, file.exfat.lastModified10ms,
                                     file.exfat.lastModifiedUtcOffset);
        return true;
    }
    if (!_fat->openFile(name, file.fat, error))
        return false;
    file.size = file.fat.size;
    // Joins FAT's separate date and time into the form recordedTime takes. The date is widened
    // first, as from 2044 on its top bit is set and would not fit a signed shift. The zeros mean
    // no hundredths and local time.
    file.modified = recordedTime((static_cast<uint32_t>(file.fat.writeDate) << 16) | file.fat.writeTime, 0, 0);
    return true;
}

// Only the engine's handle is taken from file, so it must come from openFile of a reader with the
// same engine. Offsets are not compared with file.size here.
bool FolderReader::read(const File& file, uint64_t offset, uint8_t* buffer, size_t length, size_t& got,
                        std::string& error)
{
    return _exfat ? _exfat->read(file.exfat, offset, buffer, length, got, error)
                  : _fat->read(file.fat, offset, buffer, length, got, error);
}

void FolderReader::close()
{
    if (_exfat)
        _exfat->close();
    else
        _fat->close();
}

} // namespace volumeops
