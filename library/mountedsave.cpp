// The save on a folder of a mounted volume: the whole save on the unmounted device with one
// exclusive opening, exactly as for an unmounted volume.
#include "library/musicfilemgr.h"
#include "library/savesteps.h"
#include "library/unmountedvolume.h"

#include <QDebug>
#include <QFileInfo>

namespace {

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

int MusicFileMgr::saveOnMountedVolume(bool reorder, SaveMode mode)
{
    _volumeInUse = false;
    // The folder as the system has it now: the save unmounts, writes and mounts again the volume
    // that is mounted there now (which the checks below and inside the save hold against the
    // card that was loaded), not the device that held it at loading.
    const FolderLocation where = locateFolder(_baseDir);
    if (!where.isMounted() || where.mountPoint != _location.mountPoint) {
        if (!QFileInfo(_baseDir).isDir())
            return refuse(QStringLiteral("the folder %1 is no longer on the card").arg(_baseDir), VolumeFailure::FolderGone);
        return refuse(QStringLiteral("the folder %1 is no longer on the card that was loaded (the card at %2 was taken away?)")
                          .arg(_baseDir, _location.mountPoint),
                      VolumeFailure::CardChanged);
    }
    DiskInfo info;
    if (!where.volume.volume.isEmpty() && (!getDiskInfo(where.mountPoint, info) || !info.isArrangeable())) {
        _lastError = QStringLiteral("%1 is not a FAT or exFAT volume (%2)")
                         .arg(where.mountPoint, info.fileSystemName.isEmpty() ? QStringLiteral("unknown") : info.fileSystemName);
        _failure = VolumeFailure::NotFat32;
        _failureDetail = info.fileSystemName;
        qCritical() << "MusicFileMgr::saveToDisk():" << _lastError;
        return 1;
    }
    // Another card mounted at the same place since the folder was listed, or the folder gone:
    // refused before anything is unmounted.
    if (_loadedMount) {
        DiskInfo now = info;
        const bool known = !now.rootPath.isEmpty() || getDiskInfo(where.mountPoint, now);
        if (!known || !sameCard(now, *_loadedMount))
            return refuse(QStringLiteral("the card at %1 is not the one that was loaded (another card at the same place?)")
                              .arg(where.mountPoint),
                          VolumeFailure::CardChanged);
    }
    if (!QFileInfo(_baseDir).isDir())
        return refuse(QStringLiteral("the folder %1 is no longer on the card").arg(_baseDir), VolumeFailure::FolderGone);
    // Listed through the system's readdir: a file to delete or rename that another is now is
    // left alone and told.
    setAsideChangedFiles(_baseDir, _fileList, _saveProblems);
    UnmountedRun run;
    QString error;
    const bool saved = runOnUnmountedVolume(
        where,
        [&](QString& saveError) {
            const bool ok = saveOnVolume(where.volume, reorder, mode) == 0;
            saveError = _lastError;
            return ok;
        },
        QStringLiteral("the order was saved"), run, error);
    _volumeInUse = run.volumeInUse;
    if (!run.mountPoint.isEmpty() && run.mountPoint != where.mountPoint) {
        _newMountPoint = run.mountPoint;
        _baseDir = where.pathUnder(run.mountPoint);
        _location = locateFolder(_baseDir);
    }
    if (saved)
        return 0;
    _lastError = error;
    if (!run.heldElsewhere.isEmpty()) {
        _failure = VolumeFailure::MountedElsewhere;
        _failureDetail = run.heldElsewhere;
    }
    qCritical() << "MusicFileMgr::saveToDisk():" << _lastError;
    return 1;
}
