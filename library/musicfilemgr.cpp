#include "library/musicfilemgr.h"

#include "fat/fat_file_system.h"
#include "fat/ops/long_name.h"
#include "library/cleanup.h"
#include "fat/journal/save_journal.h"
#include "library/savehistory.h"
#include "library/volumelocation.h"
#include "library/volumeops.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QVector>

#include <algorithm>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// A name as the engine decoded it, unit for unit (no byte-order mark taken off, no converter:
// 18,000 names are made at each loading).
QString nameText(const std::u16string& name)
{
    return QString(reinterpret_cast<const QChar*>(name.data()), static_cast<int>(name.size()));
}

bool listEntriesAt(const FolderLocation& where, const QString& dir, QList<FolderEntryName>& entries,
                   QString& errorText, volume::FolderDamage* damage = nullptr,
                   std::optional<volume::VolumeStamp>* stamp = nullptr)
{
    entries.clear();
    if (stamp)
        stamp->reset();
    if (where.kind == LocationKind::Volume) {
        const VolumeLocation& location = where.volume;
        std::vector<volume::FolderItem> items;
        std::string error;
        std::optional<volume::VolumeStamp> listed;
        if (!volumeops::listFolder(volumePathForFat(location), folderPathForFat(location), items, error, damage,
                                   &listed)) {
            errorText = QString::fromStdString(error);
            return false;
        }
        for (const volume::FolderItem& item : items)
            entries.append({nameText(item.name), item.isFolder, item.fileKey(), std::nullopt,
                            volumeops::modifiedTime(item)});
        if (stamp)
            *stamp = listed;
        return true;
    }

    // A mounted FAT32 or exFAT folder whose device this user may read: listed by the engine, as
    // a save will see it (names as the engine decodes them, what is damaged, the entries and the
    // card that the save then acts on exactly). A FUSE mount is listed so only when its device
    // holds a file system an engine serves.
    const std::string device = volumePathForFat(where.volume);
    const bool readable = !where.volume.volume.isEmpty() && ::access(device.c_str(), R_OK) == 0;
    if (readable
        && (isFatMount(where.mount) || (mayBeExfatMount(where.mount) && volumeops::holdsKnownFileSystem(device)))) {
        std::vector<volume::FolderItem> items;
        std::string error;
        std::optional<volume::VolumeStamp> listed;
        if (volumeops::listMountedFolder(device, folderPathForFat(where.volume), items, error, damage, &listed)) {
            for (const volume::FolderItem& item : items)
                entries.append({nameText(item.name), item.isFolder, item.fileKey(), std::nullopt,
                                volumeops::modifiedTime(item)});
            if (stamp)
                *stamp = listed;
            return true;
        }
        qDebug() << "listFolderEntries(): the device of" << dir << "cannot be read, so the system lists it:"
                 << QString::fromStdString(error);
        if (damage)
            *damage = volume::FolderDamage();
    }
    // Else the kernel's readdir, which keeps the directory's on-disk order.
    const QFileInfo info(dir);
    if (!info.isDir() || !info.isReadable()) {
        errorText = QStringLiteral("\"%1\" is not a readable folder").arg(dir);
        return false;
    }
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QFileInfo entry = it.fileInfo();
        const bool isFolder = entry.isDir() && !entry.isSymLink();
        std::optional<ListedFile> listed;
        if (!isFolder)
            listed = ListedFile{entry.size(), entry.lastModified().toMSecsSinceEpoch()};
        entries.append({it.fileName(), isFolder, std::nullopt, std::nullopt, listed, entry.lastModified()});
    }
    return true;
}

// A file to delete or rename that is not the one listed any more.
MusicFileMgr::SaveProblem changedSinceLoading(const SongFileRecord& record)
{
    return MusicFileMgr::SaveProblem{
        record.fileName, record.deleted ? QString() : record.newFileName,
        QStringLiteral("it is no longer the file that was loaded (removed, replaced or changed since)"), true};
}

QString comparableLabel(const QString& label)
{
    const QString trimmed = label.trimmed();
    return trimmed == QLatin1String("NO NAME") ? QString() : trimmed;   // what a card without a label carries
}

} // namespace

bool sameCard(const DiskInfo& now, const DiskInfo& loaded)
{
    return now.serialNumber == loaded.serialNumber
        && comparableLabel(now.volumeName) == comparableLabel(loaded.volumeName)
        && (!now.size || !loaded.size || now.size == loaded.size);
}

void setAsideChangedFiles(const QString& dir, QList<SongFileRecord>& records,
                          QList<MusicFileMgr::SaveProblem>& problems)
{
    for (int i = records.size() - 1; i >= 0; --i) {
        const SongFileRecord& record = records[i];
        const bool acted = record.deleted || record.newFileName != record.fileName;
        if (!acted || !record.listed)
            continue;
        const QFileInfo now(joinPath(dir, record.fileName));
        if (now.exists() && !now.isDir() && ListedFile{now.size(), now.lastModified().toMSecsSinceEpoch()} == *record.listed)
            continue;
        problems.prepend(changedSinceLoading(record));
        records.removeAt(i);
    }
}

bool listFolderEntries(const QString& dir, QList<FolderEntryName>& entries, QString& errorText,
                       volume::FolderDamage* damage, std::optional<volume::VolumeStamp>* stamp)
{
    return listEntriesAt(locateFolder(dir), dir, entries, errorText, damage, stamp);
}

QString MusicFileMgr::SaveProblem::text() const
{
    if (newFileName.isEmpty())
        return QStringLiteral("cannot delete \"%1\": %2").arg(fileName, reason);
    return QStringLiteral("cannot rename \"%1\" to \"%2\": %3").arg(fileName, newFileName, reason);
}

QStringList MusicFileMgr::saveProblems() const
{
    QStringList lines;
    for (const SaveProblem& p : _saveProblems)
        lines << p.text();
    return lines;
}

void MusicFileMgr::clear()
{
    _fileList.clear();
    _leftovers.clear();
    _leftoversToDelete.clear();
    _baseDir.clear();
    _location = FolderLocation();
    _loadedVolume.reset();
    _loadedMount.reset();
}

void MusicFileMgr::setBaseDir(const QString& dir)
{
    _baseDir = dir;
    _location = locateFolder(dir);
}

int MusicFileMgr::loadFromDir()
{
    _fileList.clear();
    _leftovers.clear();
    _loadedVolume.reset();
    _lastError.clear();
    _failure = VolumeFailure::None;
    _failureDetail.clear();
    _recoveryNotes.clear();
    _damageNotes.clear();
    _readOnly = false;
    if (_baseDir.isEmpty()) {
        _lastError = QStringLiteral("no folder is loaded");
        _failure = VolumeFailure::Other;
        return 1;
    }
    // A save that was interrupted is put back before the folder is read.
    // (A mounted stick is unmounted for it and may come back under another mount point.)
    QString recoveryError, baseDirNow;
    if (!recoverInterruptedSaves(_baseDir, _recoveryNotes, recoveryError, &baseDirNow))
        _recoveryNotes.append(recoveryError);
    if (baseDirNow != _baseDir)
        setBaseDir(baseDirNow);

    const QString pattern = joinPath(_baseDir, QStringLiteral("*.*"));
    qDebug() << "MusicFileMgr::loadFromDir():" << pattern;

    QList<FolderEntryName> entries;
    volume::FolderDamage damage;
    if (!listEntriesAt(_location, _baseDir, entries, _lastError, &damage, &_loadedVolume)) {
        _failure = diagnoseVolumeFailure(_baseDir, _failureDetail);
        if (_failure == VolumeFailure::Other && _lastError.startsWith(QStringLiteral("no folder ")))
            _failure = VolumeFailure::FolderGone;
        qDebug() << "FindFirstFile() failed.";
        qDebug() << "MusicFileMgr::loadFromDir(): reason:" << _lastError;
        return 1;
    }
    // Files that computers leave beside songs are not songs; they are counted apart.
    QString leftoverError;
    if (!findLeftovers(_baseDir, entries, _leftovers, leftoverError))
        qDebug() << "MusicFileMgr::loadFromDir(): cannot look for AppleDouble files:" << leftoverError;
    // A damaged card is still shown, with what is damaged; one that a save would refuse is
    // only shown.
    for (const std::string& line : damage.lines)
        _damageNotes.append(QString::fromStdString(line));
    _readOnly = !damage.writable;
    // On a mounted stick the system names the volume; a save checks that it still does before
    // it unmounts anything (one listed by the engine also carries the boot record's stamp).
    _loadedMount.reset();
    DiskInfo mounted;
    if (_location.isMounted() && getDiskInfo(_location.mountPoint, mounted))
        _loadedMount = mounted;
    for (const FolderEntryName& entry : entries) {
        // Only files are songs: a sub-folder named "Live.mp3" is none.
        if (entry.isFolder || !isMusicFile(entry.name) || _leftovers.contains(entry.name))
            continue;
        SongFileRecord record;
        record.setFileName(entry.name);
        record.entry = entry.key;
        record.listed = entry.listed;
        record.setOldIndex(_fileList.size());
        _fileList.append(record);
    }
    return 0;
}

int MusicFileMgr::saveToDisk(SaveMode mode)
{
    return save(true, mode);
}

int MusicFileMgr::deleteLeftovers()
{
    return save(false, SaveMode::Write);
}

// A save that cannot be done in full is refused as a whole; the journal holds back every write
// until its commit, so nothing has reached the card.
int MusicFileMgr::refuse(const QString& why, VolumeFailure failure)
{
    _lastError = why + QStringLiteral("; nothing was written");
    _failure = failure;
    qCritical() << "MusicFileMgr::saveToDisk(): refused:" << _lastError;
    return 1;
}

int MusicFileMgr::save(bool reorder, SaveMode mode)
{
    _saveProblems.clear();
    _recoveryNotes.clear();
    _saveNotes.clear();
    _lastError.clear();
    _failure = VolumeFailure::None;
    _failureDetail.clear();
    if (_baseDir.isEmpty()) {
        _lastError = QStringLiteral("no folder is loaded");
        _failure = VolumeFailure::Other;
        qCritical() << "MusicFileMgr::saveToDisk(): _baseDir is empty!";
        return 1;
    }
    // The whole arrangement is checked before the card is touched (a mounted one before it is
    // unmounted): every new name one that FAT can hold, and no two songs with one name afterwards.
    QHash<QString, QString> finalNames;   // folded name after the save -> the file that gets it
    for (const SongFileRecord& record : _fileList) {
        if (record.deleted)
            continue;
        std::string why;
        if (record.newFileName != record.fileName && !fatops::isStorableName(record.newFileName.toStdU16String(), why))
            return refuse(QStringLiteral("cannot rename \"%1\" to \"%2\": %3")
                              .arg(record.fileName, record.newFileName, QString::fromStdString(why)));
        const QString folded = foldedName(record.newFileName);
        auto it = finalNames.constFind(folded);
        if (it != finalNames.constEnd())
            return refuse(QStringLiteral("\"%1\" and \"%2\" would both be named \"%3\"")
                              .arg(it.value(), record.fileName, record.newFileName));
        finalNames.insert(folded, record.fileName);
    }

    _newMountPoint.clear();
    if (_location.isMounted())
        return saveOnMountedVolume(reorder, mode);
    if (_location.kind != LocationKind::Volume) {
        _lastError = QStringLiteral("\"%1\" is neither a folder of a mounted volume nor a folder of an image or device")
                         .arg(_baseDir);
        _failure = VolumeFailure::FolderGone;
        qCritical() << "MusicFileMgr::saveToDisk():" << _lastError;
        return 1;
    }
    return saveOnVolume(_location.volume, reorder, mode);
}

int MusicFileMgr::saveOnVolume(const VolumeLocation& location, bool reorder, SaveMode mode)
{
    const QString volumeDir = volumeLocationText(location);
    const std::string volumePath = volumePathForFat(location);
    const std::u16string folderPath = folderPathForFat(location);

    // A save interrupted earlier is put back first; a save on top of half-written sectors
    // could not be put back itself. A dry run writes nothing, not even that.
    if (mode == SaveMode::Write && !recoverInterruptedSaves(volumeDir, _recoveryNotes, _lastError)) {
        qCritical() << "MusicFileMgr::saveToDisk(): the card cannot be saved now:" << _lastError;
        // A save of another Kavrin holding the card is told as it is, not as a card in use.
        _failure = saveRunningOn(volumeDir) ? VolumeFailure::Other : diagnoseVolumeFailure(volumeDir, _failureDetail);
        return 1;
    }
    // Every write of the save is held back until its undo record is kept on the computer;
    // nothing reaches the volume unless the whole save reaches the commit below.
    savejournal::SaveJournal journal(volumePath, QFile::encodeName(undoRecordDir()).toStdString());
    QStringList renamed, deleted;

    // The deletions, the renames and the reorder share one opening of the volume (its first
    // operation opens it; when that fails, each of them fails with the reason), and the
    // journal's commit writes through it too.
    const std::unique_ptr<volume::FolderBatch> batch = volumeops::folderBatch(volumePath, folderPath);
    if (_loadedVolume)
        batch->expectVolume(*_loadedVolume);
    const bool anyChange = !_leftoversToDelete.isEmpty()
        || std::any_of(_fileList.begin(), _fileList.end(),
                       [](const SongFileRecord& r) { return r.deleted || r.newFileName != r.fileName; });
    // A mounted folder that the system listed (its device could not be read then): the boot
    // record and the device, read now that the save holds the device, must be the card the
    // system named at loading (its serial number, label and the device's size).
    if (!_loadedVolume && _loadedMount && _location.isMounted() && (reorder || anyChange)) {
        volume::VolumeProbe probe;
        std::string probeError;
        DiskInfo now;
        if (volumeops::probeBootRecord(volumePath, probe, probeError)) {
            now.volumeName = QString::fromStdU16String(probe.label);
            now.serialNumber = probe.serialNumber;
            now.size = probe.deviceSize;
            if (!sameCard(now, *_loadedMount))
                return refuse(QStringLiteral("the card is not the one that was loaded (another card at the same place?)"),
                              VolumeFailure::CardChanged);
        }
    }
    std::string openError;
    if ((reorder || anyChange) && !batch->open(openError)) {
        qCritical() << "MusicFileMgr::saveToDisk(): the folder cannot be opened:" << QString::fromStdString(openError);
        if (batch->volumeChanged())
            return refuse(QStringLiteral("the card is not the one that was loaded (another card at the same place?)"),
                          VolumeFailure::CardChanged);
        if (batch->folderMissing())
            return refuse(QStringLiteral("the folder is no longer on the card"), VolumeFailure::FolderGone);
        batch->close();
        return refuse(QString::fromStdString(openError), diagnoseVolumeFailure(volumeDir, _failureDetail));
    }
    qDebug() << "MusicFileMgr::saveToDisk(): fatFileSystem.initFDT() OK.";
    // Files the system's readdir listed: each one to delete or rename must still be, on the
    // device the save now holds, a file of the size the system told at loading, and the
    // operations below act on exactly that entry; one that is not is told and left alone.
    // (Modification times are not compared here: the system converts FAT's local times with
    // a time zone of the mount's own, which the device does not record.)
    QList<SaveProblem> changed;
    for (int i = _fileList.size() - 1; i >= 0 && (reorder || anyChange); --i) {
        SongFileRecord& record = _fileList[i];
        if (!record.listed || !record.entry.empty() || (!record.deleted && record.newFileName == record.fileName))
            continue;
        std::string error;
        uint64_t size = 0;
        if (batch->findFile(record.fileName.toStdU16String(), record.entry, size, error)
            && size == static_cast<uint64_t>(record.listed->size))
            continue;
        qDebug() << "MusicFileMgr::saveToDisk():" << record.fileName << "is not the file that was listed:"
                 << (error.empty() ? QStringLiteral("%1 bytes instead of %2").arg(size).arg(record.listed->size)
                                   : QString::fromStdString(error));
        changed.prepend(changedSinceLoading(record));
        _fileList.removeAt(i);
    }
    _saveProblems.append(changed);
    int steps = 1, done = 0;   // every deletion and rename, and the directory's rewrite
    steps += _leftoversToDelete.size();
    for (const SongFileRecord& record : _fileList)
        steps += (record.deleted ? 1 : 0) + (record.newFileName != record.fileName ? 1 : 0);
    const auto stepDone = [&] {
        if (_progress)
            _progress(++done, steps);
    };
    // The deletions and renames change the folder in memory only; the reorder (or finish)
    // writes the outcome so that the card is whole after every single write.
    batch->writeFolderAsCopy();
    // Any deletion or rename that fails (but for a file gone since loading, which is told) stops
    // the save: none of what the journal holds back is written.
    for (const QString& name : _leftoversToDelete) {
        stepDone();
        std::string error;
        if (batch->deleteFile(name.toStdU16String(), error)) {
            deleted.append(name);
            continue;
        }
        // The files beside the songs are a clean-up of their own: one that stays is told.
        qCritical("MusicFileMgr::saveToDisk(): remove file failed:%s", joinPath(volumeDir, name).toUtf8().constData());
        _saveProblems.append(SaveProblem{name, QString(), QString::fromStdString(error), false});
    }
    for (SongFileRecord& record : _fileList) {
        if (!record.deleted)
            continue;
        stepDone();
        std::string error;
        bool missing = false;
        const bool ok = !record.entry.empty() ? batch->deleteEntry(record.entry, error, missing)
                                              : batch->deleteFile(record.fileName.toStdU16String(), error);
        if (ok) {
            deleted.append(record.fileName);
            continue;
        }
        const QString path = joinPath(volumeDir, record.fileName);
        qCritical("MusicFileMgr::saveToDisk(): remove file failed:%s", path.toUtf8().constData());
        qDebug() << "MusicFileMgr::saveToDisk(): reason:" << QString::fromStdString(error);
        const SaveProblem problem{record.fileName, QString(), QString::fromStdString(error), missing};
        if (!missing)
            return refuse(problem.text());
        _saveProblems.append(problem);
    }

    // The renames change the directory in memory only (their FAT changes and new directory
    // clusters are written as they go) and the reorder writes it once, rather than once per
    // rename. The deletions before wrote theirs, so that each entry goes before its clusters.
    if (reorder)
        batch->writeDirectoryOnReorderOnly();

    // A rename whose new name another renamed file still holds would fail or depend on the
    // order; such files go through a temporary name first.
    QSet<QString> wanted;
    for (const SongFileRecord& record : _fileList)
        if (!record.deleted && record.newFileName != record.fileName)
            wanted.insert(foldedName(record.newFileName));
    int temporaries = 0;
    QVector<QString> via(_fileList.size());      // the temporary name a file carries meanwhile
    QVector<bool> gone(_fileList.size(), false);
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < _fileList.size(); ++i) {
            SongFileRecord& record = _fileList[i];
            if (record.deleted || record.newFileName == record.fileName || gone[i])
                continue;
            QString target = record.newFileName;
            if (pass == 1)
                stepDone();
            if (pass == 0) {
                if (!wanted.contains(foldedName(record.fileName)))
                    continue;
                target = QStringLiteral("kavrin-renaming-%1.tmp").arg(++temporaries);
            }
            std::string error;
            bool missing = false;
            bool ok;
            if (!record.entry.empty()) {
                volume::FileKey renamedKey;
                ok = batch->renameEntry(record.entry, target.toStdU16String(), renamedKey, error, missing);
                if (ok)
                    record.entry = renamedKey;
            } else {
                const QString current = via[i].isEmpty() ? record.fileName : via[i];
                ok = batch->renameFile(current.toStdU16String(), target.toStdU16String(), error);
            }
            if (ok) {
                if (pass == 0)
                    via[i] = target;
                else
                    renamed.append(record.fileName + QStringLiteral(" -> ") + record.newFileName);
                continue;
            }
            qDebug() << "MusicFileMgr::saveToDisk()： rename file failed: " << record.fileName
                     << " new name:" << record.newFileName;
            qDebug() << "MusicFileMgr::saveToDisk(): reason:" << QString::fromStdString(error);
            const SaveProblem problem{record.fileName, record.newFileName, QString::fromStdString(error), missing};
            if (!missing)
                return refuse(problem.text());
            _saveProblems.append(problem);
            gone[i] = true;
        }
    }

    // The order names each file by its entry where the list knows it, else by its name.
    std::vector<volume::OrderItem> order;
    order.reserve(static_cast<size_t>(_folderOrder.size() + _fileList.size()));
    for (const QString& folder : _folderOrder)
        order.push_back({folder.toStdU16String(), volume::FileKey(), true});
    const auto songsInOrder =
        std::count_if(_fileList.cbegin(), _fileList.cend(), [](const SongFileRecord& r) { return !r.deleted; });
    for (const SongFileRecord& record : _fileList) {
        if (!record.deleted)
            order.push_back({record.newFileName.toStdU16String(), record.entry});
    }

    if (reorder) {
        std::string error;
        stepDone();
        if (!batch->reorder(order, error)) {
            qCritical() << "MusicFileMgr::saveToDisk(): fatFileSystem.flushDataToDevice() Failed!";
            return refuse(QStringLiteral("writing the folder's directory failed: %1").arg(QString::fromStdString(error)),
                          VolumeFailure::Other);
        }
        qDebug() << "MusicFileMgr::saveToDisk(): fatFileSystem.flushDataToDevice() OK.";
    } else {
        std::string error;
        if (!batch->finish(error))
            return refuse(QStringLiteral("writing the folder's directory failed: %1").arg(QString::fromStdString(error)),
                          VolumeFailure::Other);
    }
    if (mode == SaveMode::DryRun) {
        qDebug() << "MusicFileMgr::saveToDisk(): dry run, nothing written.";
        return 0;   // the journal's end drops what it held back
    }
    std::string inPlaceReason;
    if (batch->wroteInPlace(&inPlaceReason)) {
        qDebug() << "MusicFileMgr::saveToDisk(): the directory was written in place:" << inPlaceReason.c_str();
        _saveNotes.append(QString::fromStdString(inPlaceReason)
                          + QStringLiteral(", so it was rewritten in place: pulled out during the save, the card is "
                                           "put back only by this program on this computer"));
    }
    journal.describe(location.folder.toStdString(),
                     saveSummary(QStringLiteral("/") + location.folder, reorder ? static_cast<int>(songsInOrder) : -1,
                                 renamed, deleted)
                         .toStdString());
    std::string commitError;
    if (!journal.commit(commitError)) {
        qCritical() << "MusicFileMgr::saveToDisk(): writing the save failed:" << QString::fromStdString(commitError);
        _lastError = QString::fromStdString(commitError);
        batch->close();
        _failure = saveRunningOn(volumeDir) ? VolumeFailure::Other : diagnoseVolumeFailure(volumeDir, _failureDetail);
        return 1;
    }
    batch->close();
    qDebug() << "MusicFileMgr::saveToDisk() end.";
    return 0;
}
