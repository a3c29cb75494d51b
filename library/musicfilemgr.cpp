#include "library/musicfilemgr.h"

#include "fat/fat_file_ops.h"
#include "fat/fat_file_system.h"
#include "library/volumelocation.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <string>
#include <vector>

namespace {

// Names of a folder's entries in on-disk order; false when the folder cannot be read.
bool listEntryNames(const QString& dir, QStringList& names, QString& errorText)
{
    VolumeLocation location;
    if (parseVolumeLocation(dir, location)) {
        std::vector<fatops::FolderItem> items;
        std::string error;
        if (!fatops::listFolder(volumePathForFat(location), folderPathForFat(location), items, error)) {
            errorText = QString::fromStdString(error);
            return false;
        }
        for (const fatops::FolderItem& item : items)
            names.append(QString::fromStdU16String(item.name));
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
        names.append(it.fileName());
    }
    return true;
}

} // namespace

void MusicFileMgr::clear()
{
    _fileList.clear();
    _baseDir.clear();
}

int MusicFileMgr::loadFromDir()
{
    _fileList.clear();
    _lastError.clear();
    if (_baseDir.isEmpty()) {
        _lastError = QStringLiteral("no folder is loaded");
        return 1;
    }

    const QString pattern = joinPath(_baseDir, QStringLiteral("*.*"));
    qDebug() << "MusicFileMgr::loadFromDir():" << pattern;

    QStringList names;
    if (!listEntryNames(_baseDir, names, _lastError)) {
        qDebug() << "FindFirstFile() failed.";
        qDebug() << "MusicFileMgr::loadFromDir(): reason:" << _lastError;
        return 1;
    }
    for (const QString& name : names) {
        if (!isMusicFile(name))
            continue;
        SongFileRecord record;
        record.setFileName(name);
        record.setOldIndex(_fileList.size());
        _fileList.append(record);
    }
    return 0;
}

int MusicFileMgr::saveToDisk()
{
    _saveProblems.clear();
    _lastError.clear();
    if (_baseDir.isEmpty()) {
        _lastError = QStringLiteral("no folder is loaded");
        qCritical() << "MusicFileMgr::saveToDisk(): _baseDir is empty!";
        return 1;
    }
    VolumeLocation location;
    if (!parseVolumeLocation(_baseDir, location)) {
        qCritical() << "MusicFileMgr::saveToDisk(): saving to a mounted folder is not supported:" << _baseDir;
        _lastError = QStringLiteral("saving to a mounted folder is not supported yet");
        return 1;
    }
    const std::string volumePath = volumePathForFat(location);
    const std::u16string folderPath = folderPathForFat(location);

    // The deletions and renames share one opening of the volume (its first operation opens it;
    // when that fails, each of them fails with the reason). The batch releases the volume
    // before the engine takes it.
    fatops::FolderBatch batch(volumePath, folderPath);
    for (const SongFileRecord& record : _fileList) {
        if (!record.deleted)
            continue;
        std::string error;
        if (!batch.deleteFile(record.fileName.toStdU16String(), error)) {
            const QString path = joinPath(_baseDir, record.fileName);
            qCritical("MusicFileMgr::saveToDisk(): remove file failed:%s", path.toUtf8().constData());
            qDebug() << "MusicFileMgr::saveToDisk(): reason:" << QString::fromStdString(error);
            _saveProblems.append(QStringLiteral("cannot delete \"%1\": %2")
                                     .arg(record.fileName, QString::fromStdString(error)));
        }
    }

    for (SongFileRecord& record : _fileList) {
        if (record.newFileName == record.fileName)
            continue;
        std::string error;
        if (!batch.renameFile(record.fileName.toStdU16String(), record.newFileName.toStdU16String(), error)) {
            qDebug() << "MusicFileMgr::saveToDisk()： rename file failed: " << record.fileName
                     << " new name:" << record.newFileName;
            qDebug() << "MusicFileMgr::saveToDisk(): reason:" << QString::fromStdString(error);
            _saveProblems.append(QStringLiteral("cannot rename \"%1\" to \"%2\": %3")
                                     .arg(record.fileName, record.newFileName, QString::fromStdString(error)));
            record.newFileName = record.fileName;
        }
    }

    batch.close();

    std::vector<std::u16string> orderList;
    orderList.reserve(static_cast<size_t>(_fileList.size()));
    for (const SongFileRecord& record : _fileList) {
        if (!record.deleted)
            orderList.push_back(record.newFileName.toStdU16String());
    }

    int result = 1;
    CFatFileSystem fatFileSystem(volumePath, folderPath);
    if (!fatFileSystem.initFDT(false)) {
        qCritical() << "MusicFileMgr::saveToDisk(): fatFileSystem.initFDT() failed.";
        _lastError = QStringLiteral("cannot open the volume or load the folder: %1")
                         .arg(QString::fromStdString(fatFileSystem.failureReason()));
        return result;
    }
    qDebug() << "MusicFileMgr::saveToDisk(): fatFileSystem.initFDT() OK.";
    fatFileSystem.sortByOrderList(orderList);
    qDebug() << "MusicFileMgr::saveToDisk(): fatFileSystem.sortByOrderList() OK.";
    if (fatFileSystem.flushDataToDevice()) {
        qDebug() << "MusicFileMgr::saveToDisk(): fatFileSystem.flushDataToDevice() OK.";
        result = 0;
    } else {
        qCritical() << "MusicFileMgr::saveToDisk(): fatFileSystem.flushDataToDevice() Failed!";
        _lastError = QStringLiteral("writing the folder's directory failed: %1")
                         .arg(QString::fromStdString(fatFileSystem.failureReason()));
    }
    qDebug() << "MusicFileMgr::saveToDisk() end.";
    return result;
}
