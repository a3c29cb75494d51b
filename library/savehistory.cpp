#include "library/savehistory.h"

#include "fat/journal/save_journal.h"
#include "library/musicfilemgr.h"
#include "library/unmountedvolume.h"
#include "library/volumelocation.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {

// The volume of a folder, as its records know it.
struct RecordedVolume {
    FolderLocation where;
    std::string path;        // the image or block device the engine reads
    bool readable = false;   // its identity was read from the volume itself
    savejournal::VolumeIdentity identity;
};

// Where the volume of a folder is (nothing of it is read).
bool placeOf(const QString& baseDir, RecordedVolume& volume, QString& error)
{
    volume.where = locateFolder(baseDir);
    if (volume.where.kind == LocationKind::Invalid) {
        error = QStringLiteral("\"%1\" is neither a folder nor an image or device").arg(baseDir);
        return false;
    }
    if (volume.where.isMounted() && volume.where.volume.volume.isEmpty()) {
        error = QStringLiteral("%1 lies on no block device").arg(volume.where.mountPoint);
        return false;
    }
    volume.path = volumePathForFat(volume.where.volume);
    return true;
}

bool volumeOf(const QString& baseDir, RecordedVolume& volume, QString& error)
{
    if (!placeOf(baseDir, volume, error))
        return false;
    std::string why;
    volume.readable = savejournal::identifyVolume(volume.path, volume.identity, why);
    if (volume.readable)
        return true;
    // A desktop user may not read the device of a mounted stick: what the system tells of it
    // identifies it as well (an unnamed FAT volume says "NO NAME" in its boot record; an exFAT
    // volume is known by its serial number and size alone).
    DiskInfo info;
    if (!volume.where.isMounted() || !MusicFileMgr::getDiskInfo(volume.where.mountPoint, info) || info.size == 0) {
        error = QString::fromStdString(why);
        return false;
    }
    volume.identity.serialNumber = info.serialNumber;
    volume.identity.size = info.size;
    if (info.isExfat())
        volume.identity.label.clear();
    else
        volume.identity.label = info.volumeName.isEmpty() ? std::string("NO NAME") : info.volumeName.toStdString();
    return true;
}

std::string recordDir()
{
    return QFile::encodeName(undoRecordDir()).toStdString();
}

// Every record of the volume (saves and undos), newest first, without their blocks.
std::vector<savejournal::UndoRecord> recordsOf(const RecordedVolume& volume)
{
    return savejournal::UndoStore(recordDir()).recordsOf(volume.identity, false);
}

SaveHistoryEntry entryOf(const savejournal::UndoRecord& record)
{
    SaveHistoryEntry entry;
    entry.id = QString::fromStdString(record.id);
    entry.time = QDateTime::fromSecsSinceEpoch(record.time);
    entry.folder = QStringLiteral("/") + QString::fromStdString(record.folder);
    entry.summary = QString::fromStdString(record.summary);
    entry.undone = record.state == savejournal::RecordState::Undone;
    entry.interrupted = record.state == savejournal::RecordState::Writing
        || record.state == savejournal::RecordState::Abandoned || record.state == savejournal::RecordState::PutBack;
    return entry;
}

QString namesText(const QStringList& names)
{
    const int shown = 3;
    QString text = names.mid(0, shown).join(QStringLiteral(", "));
    if (names.size() > shown)
        text += QStringLiteral(", ... %1 more").arg(names.size() - shown);
    return text;
}

} // namespace

QString undoRecordDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/kavrin/undo");
}

bool recoverInterruptedSaves(const QString& baseDir, QStringList& notes, QString& error, QString* baseDirNow)
{
    if (baseDirNow)
        *baseDirNow = baseDir;
    RecordedVolume volume;
    QString ignored;
    if (!placeOf(baseDir, volume, ignored))
        return true;   // not a volume we can read: nothing of it to recover
    // While a save runs on the volume (in another Kavrin), nothing is put back and no save starts.
    savejournal::CardLock lock;
    std::string busy;
    if (!lock.take(recordDir(), volume.path, busy)) {
        error = QString::fromStdString(busy);
        return false;
    }
    // Nothing interrupted anywhere: the volume is not even opened.
    const savejournal::UndoStore store(recordDir());
    if (!store.anyWriting() || !volumeOf(baseDir, volume, ignored))
        return true;
    bool pending = false;
    for (const savejournal::UndoRecord& record : recordsOf(volume))
        pending = pending || record.state == savejournal::RecordState::Writing
            || (record.state == savejournal::RecordState::PutBack && !volume.where.isMounted());
    for (const savejournal::DamagedRecord& damaged : store.damagedPending())
        pending = pending || !damaged.identityRead || savejournal::sameVolume(damaged.identity, volume.identity);
    if (!pending)
        return true;

    std::vector<std::string> lines;
    const auto putBack = [&](QString& why) {
        std::string reason;
        const bool ok = savejournal::recoverVolume(volume.path, recordDir(), lines, reason);
        why = QString::fromStdString(reason);
        return ok;
    };
    bool ok;
    if (volume.where.isMounted()) {
        // Put back on the device, with the kernel's view of the file system out of the way.
        UnmountedRun run;
        ok = runOnUnmountedVolume(volume.where, putBack, QStringLiteral("the interrupted save was put back"), run,
                                  error);
        if (baseDirNow && !run.mountPoint.isEmpty())
            *baseDirNow = volume.where.pathUnder(run.mountPoint);
    } else {
        ok = putBack(error);
    }
    for (const std::string& line : lines)
        notes.append(QString::fromStdString(line));
    return ok;
}

bool saveRunningOn(const QString& baseDir)
{
    RecordedVolume volume;
    QString ignored;
    savejournal::CardLock lock;
    std::string why;
    bool busy = false;
    return placeOf(baseDir, volume, ignored) && !lock.take(recordDir(), volume.path, why, &busy) && busy;
}

bool saveHistory(const QString& baseDir, QList<SaveHistoryEntry>& entries, QString& error)
{
    entries.clear();
    RecordedVolume volume;
    if (!volumeOf(baseDir, volume, error))
        return false;
    for (const savejournal::UndoRecord& record : recordsOf(volume))
        if (record.kind == savejournal::RecordKind::Save)
            entries.append(entryOf(record));
    return true;
}

bool hasUndoableSave(const QString& baseDir)
{
    QList<SaveHistoryEntry> entries;
    QString error;
    if (!saveHistory(baseDir, entries, error))
        return false;
    for (const SaveHistoryEntry& entry : entries)
        if (!entry.undone && !entry.interrupted)
            return true;
    return false;
}

UndoState nextUndo(const QString& baseDir, SaveHistoryEntry& entry, QString& error)
{
    RecordedVolume volume;
    if (!volumeOf(baseDir, volume, error))
        return UndoState::Failed;
    if (!volume.readable) {
        // Whether the card still holds what the save wrote is seen once it is unmounted for the
        // undo; here only the records tell.
        for (const savejournal::UndoRecord& record : recordsOf(volume)) {
            if (record.kind == savejournal::RecordKind::Save && record.state == savejournal::RecordState::Finished) {
                entry = entryOf(record);
                return UndoState::Possible;
            }
        }
        error = QStringLiteral("there is no save of this card to undo");
        return UndoState::NothingToUndo;
    }
    savejournal::UndoRecord record;
    std::string why;
    const savejournal::UndoCheck check = savejournal::findUndoTarget(volume.path, recordDir(), record, why);
    error = QString::fromStdString(why);
    switch (check) {
    case savejournal::UndoCheck::Applies:
        entry = entryOf(record);
        return UndoState::Possible;
    case savejournal::UndoCheck::NothingToUndo:
        return UndoState::NothingToUndo;
    case savejournal::UndoCheck::ChangedSince:
        return UndoState::ChangedSince;
    case savejournal::UndoCheck::Failed:
        break;
    }
    return UndoState::Failed;
}

bool undoLastSave(const QString& baseDir, SaveHistoryEntry& undone, QString& error, QString* baseDirNow)
{
    if (baseDirNow)
        *baseDirNow = baseDir;
    RecordedVolume volume;
    if (!volumeOf(baseDir, volume, error))
        return false;
    const auto undo = [&](QString& why) {
        std::vector<std::string> notes;
        std::string reason;
        savejournal::UndoRecord record;
        // An interrupted save is put back before an older one is undone.
        if (!savejournal::recoverVolume(volume.path, recordDir(), notes, reason)
            || !savejournal::undoNewestSave(volume.path, recordDir(), record, reason)) {
            why = QString::fromStdString(reason);
            return false;
        }
        for (const std::string& note : notes)
            qInfo() << "undoLastSave():" << QString::fromStdString(note);
        undone = entryOf(record);
        undone.undone = true;
        return true;
    };
    if (!volume.where.isMounted())
        return undo(error);
    UnmountedRun run;
    const bool ok = runOnUnmountedVolume(volume.where, undo, QStringLiteral("the save was undone"), run, error);
    if (baseDirNow && !run.mountPoint.isEmpty())
        *baseDirNow = volume.where.pathUnder(run.mountPoint);
    return ok;
}

QString saveSummary(const QString& folder, int songs, const QStringList& renamed, const QStringList& deleted)
{
    const QString where = folder.isEmpty() ? QStringLiteral("/") : folder;
    QString text = songs < 0 ? QStringLiteral("%1: clean-up").arg(where)
                             : QStringLiteral("%1: %2 songs in order").arg(where).arg(songs);
    if (!renamed.isEmpty())
        text += QStringLiteral("; renamed %1 (%2)").arg(renamed.size()).arg(namesText(renamed));
    if (!deleted.isEmpty())
        text += QStringLiteral("; deleted %1 (%2)").arg(deleted.size()).arg(namesText(deleted));
    return text;
}
