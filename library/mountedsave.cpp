// The save on a folder of a mounted volume: the whole save on the unmounted device with one
// exclusive opening, exactly as for an unmounted volume.
#include "library/musicfilemgr.h"
#include "library/unmountedvolume.h"

#include <QDebug>

int MusicFileMgr::saveOnMountedVolume(bool reorder, SaveMode mode)
{
    _volumeInUse = false;
    const FolderLocation where = _location;
    DiskInfo info;
    if (!where.volume.volume.isEmpty() && (!getDiskInfo(where.mountPoint, info) || !info.isArrangeable())) {
        _lastError = QStringLiteral("%1 is not a FAT32 or exFAT volume (%2)")
                         .arg(where.mountPoint, info.fileSystemName.isEmpty() ? QStringLiteral("unknown") : info.fileSystemName);
        qCritical() << "MusicFileMgr::saveToDisk():" << _lastError;
        return 1;
    }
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
    qCritical() << "MusicFileMgr::saveToDisk():" << _lastError;
    return 1;
}
