// Loading a folder: its entries in on-disk order, as the engine or the system lists them, and
// its song files.
#include "library/musicfilemgr.h"

#include "library/cleanup.h"
#include "library/savehistory.h"
#include "library/volumelocation.h"
#include "library/volumeops.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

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

} // namespace

bool listFolderEntries(const QString& dir, QList<FolderEntryName>& entries, QString& errorText,
                       volume::FolderDamage* damage, std::optional<volume::VolumeStamp>* stamp)
{
    return listEntriesAt(locateFolder(dir), dir, entries, errorText, damage, stamp);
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
