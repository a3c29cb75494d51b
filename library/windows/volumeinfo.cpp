// Drive discovery and volume information on Windows: drive letters (GetLogicalDriveStringsW,
// GetVolumeInformationW, GetDriveTypeW) and image files. Removable drives come first, then the
// others, each in letter order; FAT32 volumes before exFAT ones. Discovery only reads.
#include "library/musicfilemgr.h"

#include "library/volumelocation.h"
#include "library/volumeops.h"
#include "platform/mountinfo.h"
#include "platform/windows/drive_identity.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>

#include <algorithm>

namespace {

// What is known of a drive; false when it holds no volume.
bool driveDiskInfo(const platform::MountEntry& mount, DiskInfo& info)
{
    platform::DriveIdentity id;
    // Leaves before info is touched, so a drive without a volume does not wipe what the caller
    // had.
    if (!platform::driveIdentity(mount.mountPoint, id))
        return false;
    // Starts from defaults so that fields not set below keep nothing from an earlier drive.
    info = DiskInfo();
    info.rootPath = QString::fromStdString(mount.mountPoint);
    info.mountPoint = info.rootPath;
    info.device = QString::fromStdString(mount.source);
    info.volumeName = QString::fromStdU16String(id.label);
    info.serialNumber = id.serialNumber;
    info.fileSystemName = QString::fromStdString(id.fileSystem);   // FAT12 and FAT16 read "FAT"
    info.size = id.size;
    return true;
}

void logDiskInfo(const DiskInfo& info)
{
    qDebug() << "dirver:" << info.rootPath;
    qDebug() << "szVolumeNameBuf:" << info.volumeName;
    qDebug() << "dwVolumeSerialNum:" << info.serialNumber;
    qDebug() << "szFileSystemBuf:" << info.fileSystemName;
}

} // namespace

// Mounted folders are answered by the system, images and unmounted devices by their own volume. An
// invalid location matches neither branch, so ok stays false and no reason is logged. info is
// assigned only on success.
bool MusicFileMgr::getDiskInfo(const QString& rootPath, DiskInfo& info)
{
    qDebug() << "MusicFileMgr::getDiskInfo(): ----";
    const FolderLocation where = locateFolder(rootPath);
    QString error;
    DiskInfo found;
    bool ok = false;
    if (where.isMounted()) {
        ok = driveDiskInfo(where.mount, found);
    } else if (where.kind == LocationKind::Volume) {
        ok = volumeDiskInfo(where.volume, found, error);
    }
    if (!ok) {
        qDebug() << "GetVolumeInformation() failed. dirver:" << rootPath;
        if (!error.isEmpty())
            qDebug() << "MusicFileMgr::getDiskInfo(): reason:" << error;
        return false;
    }
    logDiskInfo(found);
    info = found;
    return true;
}

// Looks at the drive this program runs from. Returns 0 when info was filled and 1 otherwise, the
// reverse of a bool, so do not test it as one.
int MusicFileMgr::findDefaultUDiskVolume(DiskInfo& info)
{
    // GetModuleFileNameW, through Qt.
    const QString exePath = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    qDebug() << "findUDiskVolume:" << exePath;
    platform::MountEntry mount;
    if (exePath.isEmpty() || !platform::mountHolding(exePath.toStdString(), mount))
        return 1;
    qDebug() << "MusicFileMgr:: findDefaultUDiskVolume(): szFilePath:" << QString::fromStdString(mount.mountPoint);
    DiskInfo tmp;
    if (!driveDiskInfo(mount, tmp) || !tmp.isArrangeable())
        return 1;
    logDiskInfo(tmp);
    info = tmp;
    return 0;
}

// Appends to list without clearing it, so entries already there stay in front.
void MusicFileMgr::findFat32Volumes(QList<DiskInfo>& list)
{
    std::vector<platform::MountEntry> mounts = platform::readMounts();
    const auto removable = [](const platform::MountEntry& m) {
        return m.mountOptions.find("removable") != std::string::npos;
    };
    // When just one of the two is removable, it goes first; otherwise the mount points decide.
    // With C: fixed and F: and E: removable the order becomes E:, F:, C:.
    std::stable_sort(mounts.begin(), mounts.end(), [&](const platform::MountEntry& a, const platform::MountEntry& b) {
        return removable(a) != removable(b) ? removable(a) : a.mountPoint < b.mountPoint;
    });
    QList<DiskInfo> exfatVolumes;
    for (const platform::MountEntry& mount : mounts) {
        // The mount entry alone rules out other file systems, before the drive itself is asked.
        if (!isFatMount(mount) && !mayBeExfatMount(mount))
            continue;
        DiskInfo tmp;
        if (!driveDiskInfo(mount, tmp) || !tmp.isArrangeable())
            continue;
        // exFAT volumes wait in a second list, so both groups keep the sorted order when joined at
        // the end.
        if (tmp.isFat32())
            list.append(tmp);
        else
            exfatVolumes.append(tmp);
    }
    list.append(exfatVolumes);
}
