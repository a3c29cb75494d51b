#include "library/musicfilemgr.h"

#include "fat/fat_file_system.h"
#include "fat/journal/save_journal.h"
#include "library/cleanup.h"
#include "library/savehistory.h"
#include "library/volumelocation.h"
#include "library/volumeops.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <string>
#include <vector>

namespace {

bool listEntriesAt(const FolderLocation& where, const QString& dir, QList<FolderEntryName>& entries,
                   QString& errorText, fatops::FolderDamage* damage = nullptr)
{
    entries.clear();
    if (where.kind == LocationKind::Volume) {
        const VolumeLocation& location = where.volume;
        std::vector<fatops::FolderItem> items;
        std::string error;
        if (!volumeops::listFolder(volumePathForFat(location), folderPathForFat(location), items, error, damage)) {
            errorText = QString::fromStdString(error);
            return false;
        }
        for (const fatops::FolderItem& item : items)
            entries.append({QString::fromStdU16String(item.name), item.isFolder});
        return true;
    }

    // A mounted folder: the kernel's readdir keeps the directory's on-disk order.
    const QFileInfo info(dir);
    if (!info.isDir() || !info.isReadable()) {
        errorText = QStringLiteral("\"%1\" is not a readable folder").arg(dir);
        return false;
    }
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QFileInfo entry = it.fileInfo();
        entries.append({it.fileName(), entry.isDir() && !entry.isSymLink()});
    }
    return true;
}

} // namespace

bool listFolderEntries(const QString& dir, QList<FolderEntryName>& entries, QString& errorText,
                       fatops::FolderDamage* damage)
{
    return listEntriesAt(locateFolder(dir), dir, entries, errorText, damage);
}

void MusicFileMgr::clear()
{
    _fileList.clear();
    _leftovers.clear();
    _leftoversToDelete.clear();
    _baseDir.clear();
    _location = FolderLocation();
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
    _lastError.clear();
    _recoveryNotes.clear();
    _damageNotes.clear();
    _readOnly = false;
    if (_baseDir.isEmpty()) {
        _lastError = QStringLiteral("no folder is loaded");
        return 1;
    }
    // A save that was interrupted is put back before the folder is read.
    QString recoveryError;
    if (!recoverInterruptedSaves(_baseDir, _recoveryNotes, recoveryError))
        _recoveryNotes.append(recoveryError);

    const QString pattern = joinPath(_baseDir, QStringLiteral("*.*"));
    qDebug() << "MusicFileMgr::loadFromDir():" << pattern;

    QList<FolderEntryName> entries;
    fatops::FolderDamage damage;
    if (!listEntriesAt(_location, _baseDir, entries, _lastError, &damage)) {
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
    for (const FolderEntryName& entry : entries) {
        // Only files are songs: a sub-folder named "Live.mp3" is none.
        if (entry.isFolder || !isMusicFile(entry.name) || _leftovers.contains(entry.name))
            continue;
        SongFileRecord record;
        record.setFileName(entry.name);
        record.setOldIndex(_fileList.size());
        _fileList.append(record);
    }
    return 0;
}

int MusicFileMgr::saveToDisk()
{
    return save(true);
}

int MusicFileMgr::deleteLeftovers()
{
    return save(false);
}

int MusicFileMgr::save(bool reorder)
{
    _saveProblems.clear();
    _recoveryNotes.clear();
    _lastError.clear();
    if (_baseDir.isEmpty()) {
        _lastError = QStringLiteral("no folder is loaded");
        qCritical() << "MusicFileMgr::saveToDisk(): _baseDir is empty!";
        return 1;
    }
    _newMountPoint.clear();
    if (_location.isMounted())
        return saveOnMountedVolume(reorder);
    if (_location.kind != LocationKind::Volume) {
        _lastError = QStringLiteral("\"%1\" is neither a folder of a mounted volume nor a folder of an image or device")
                         .arg(_baseDir);
        qCritical() << "MusicFileMgr::saveToDisk():" << _lastError;
        return 1;
    }
    return saveOnVolume(_location.volume, reorder);
}

int MusicFileMgr::saveOnVolume(const VolumeLocation& location, bool reorder)
{
    const QString volumeDir = volumeLocationText(location);
    const std::string volumePath = volumePathForFat(location);
    const std::u16string folderPath = folderPathForFat(location);

    // A save interrupted earlier is put back first; a save on top of half-written sectors
    // could not be put back itself.
    if (!recoverInterruptedSaves(volumeDir, _recoveryNotes, _lastError)) {
        qCritical() << "MusicFileMgr::saveToDisk(): an interrupted save cannot be put back:" << _lastError;
        return 1;
    }
    // Every write of the save is held back until its undo record is kept on the computer;
    // nothing reaches the volume unless the whole save reaches the commit below.
    savejournal::SaveJournal journal(volumePath, QFile::encodeName(undoRecordDir()).toStdString());
    QStringList renamed, deleted;

    // The deletions, the renames and the reorder share one opening of the volume (its first
    // operation opens it; when that fails, each of them fails with the reason), and the
    // journal's commit writes through it too (on exFAT the reorder opens the volume once more).
    volumeops::FolderBatch batch(volumePath, folderPath);
    int steps = 1, done = 0;   // every deletion and rename, and the directory's rewrite
    steps += _leftoversToDelete.size();
    for (const SongFileRecord& record : _fileList)
        steps += (record.deleted ? 1 : 0) + (record.newFileName != record.fileName ? 1 : 0);
    const auto stepDone = [&] {
        if (_progress)
            _progress(++done, steps);
    };
    const auto deleteNamed = [&](const QString& name) {
        stepDone();
        std::string error;
        if (batch.deleteFile(name.toStdU16String(), error)) {
            deleted.append(name);
            return;
        }
        const QString path = joinPath(volumeDir, name);
        qCritical("MusicFileMgr::saveToDisk(): remove file failed:%s", path.toUtf8().constData());
        qDebug() << "MusicFileMgr::saveToDisk(): reason:" << QString::fromStdString(error);
        _saveProblems.append(QStringLiteral("cannot delete \"%1\": %2").arg(name, QString::fromStdString(error)));
    };
    for (const QString& name : _leftoversToDelete)
        deleteNamed(name);
    for (const SongFileRecord& record : _fileList) {
        if (record.deleted)
            deleteNamed(record.fileName);
    }

    // The renames change the directory in memory only (their FAT changes and new directory
    // clusters are written as they go) and the reorder writes it once, rather than once per
    // rename. The deletions before wrote theirs, so that each entry goes before its clusters.
    if (reorder)
        batch.writeDirectoryOnReorderOnly();
    for (SongFileRecord& record : _fileList) {
        if (record.newFileName == record.fileName)
            continue;
        stepDone();
        std::string error;
        if (!batch.renameFile(record.fileName.toStdU16String(), record.newFileName.toStdU16String(), error)) {
            qDebug() << "MusicFileMgr::saveToDisk()： rename file failed: " << record.fileName
                     << " new name:" << record.newFileName;
            qDebug() << "MusicFileMgr::saveToDisk(): reason:" << QString::fromStdString(error);
            _saveProblems.append(QStringLiteral("cannot rename \"%1\" to \"%2\": %3")
                                     .arg(record.fileName, record.newFileName, QString::fromStdString(error)));
            record.newFileName = record.fileName;
        } else {
            renamed.append(record.fileName + QStringLiteral(" -> ") + record.newFileName);
        }
    }

    std::vector<std::u16string> orderList;
    orderList.reserve(static_cast<size_t>(_fileList.size()));
    for (const SongFileRecord& record : _fileList) {
        if (!record.deleted)
            orderList.push_back(record.newFileName.toStdU16String());
    }

    int result = 0;
    if (reorder) {
        result = 1;
        std::string error;
        if (!batch.open(error)) {
            qCritical() << "MusicFileMgr::saveToDisk(): fatFileSystem.initFDT() failed.";
            _lastError =
                QStringLiteral("cannot open the volume or load the folder: %1").arg(QString::fromStdString(error));
            return result;
        }
        qDebug() << "MusicFileMgr::saveToDisk(): fatFileSystem.initFDT() OK.";
        stepDone();
        if (batch.reorder(orderList, error)) {
            qDebug() << "MusicFileMgr::saveToDisk(): fatFileSystem.flushDataToDevice() OK.";
            result = 0;
        } else {
            qCritical() << "MusicFileMgr::saveToDisk(): fatFileSystem.flushDataToDevice() Failed!";
            _lastError =
                QStringLiteral("writing the folder's directory failed: %1").arg(QString::fromStdString(error));
            return result;
        }
    }

    journal.describe(location.folder.toStdString(),
                     saveSummary(QStringLiteral("/") + location.folder,
                                 reorder ? static_cast<int>(orderList.size()) : -1, renamed, deleted)
                         .toStdString());
    std::string commitError;
    if (!journal.commit(commitError)) {
        qCritical() << "MusicFileMgr::saveToDisk(): writing the save failed:" << QString::fromStdString(commitError);
        _lastError = QString::fromStdString(commitError);
        result = 1;
    }
    batch.close();
    qDebug() << "MusicFileMgr::saveToDisk() end.";
    return result;
}
