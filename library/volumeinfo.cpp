// Drive discovery and volume information for FAT32 image files and block devices that the system
// has not mounted. Mounted volumes are found by their own code.
#include "library/musicfilemgr.h"

#include "fat/fat_file_ops.h"
#include "library/volumelocation.h"
#include "platform/mountinfo.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

// "IMAGE::/..." or a bare image/device path gives the volume; a mounted folder gives false.
bool volumeOfRootPath(const QString& rootPath, VolumeLocation& location)
{
    if (parseVolumeLocation(rootPath, location))
        return !location.volume.isEmpty();
    if (rootPath.isEmpty() || QFileInfo(rootPath).isDir())
        return false;
    location.volume = rootPath;
    location.folder.clear();
    return true;
}

QString runningExecutablePath()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

bool isMountedBlockDevice(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISBLK(st.st_mode))
        return false;
    return platform::isBlockDeviceMounted(st.st_rdev);
}

} // namespace

bool MusicFileMgr::getDiskInfo(const QString& rootPath, DiskInfo& info)
{
    qDebug() << "MusicFileMgr::getDiskInfo(): ----";
    VolumeLocation location;
    fatops::VolumeProbe probe;
    std::string error;
    if (!volumeOfRootPath(rootPath, location)
        || !fatops::probeVolume(volumePathForFat(location), probe, error)) {
        qDebug() << "GetVolumeInformation() failed. dirver:" << rootPath;
        if (!error.empty())
            qDebug() << "MusicFileMgr::getDiskInfo(): reason:" << QString::fromStdString(error);
        return false;
    }
    location.folder.clear();
    const QString root = volumeLocationText(location);
    const QString label = QString::fromStdU16String(probe.label);
    const QString fsName = QString::fromStdString(probe.fileSystemName);
    qDebug() << "dirver:" << root;
    qDebug() << "szVolumeNameBuf:" << label;
    qDebug() << "dwVolumeSerialNum:" << probe.serialNumber;
    qDebug() << "szFileSystemBuf:" << fsName;
    info.rootPath = root;
    info.volumeName = label;
    info.serialNumber = probe.serialNumber;
    info.fileSystemName = fsName;
    return true;
}

int MusicFileMgr::findDefaultUDiskVolume(DiskInfo& info)
{
    Q_UNUSED(info);
    const QString exePath = runningExecutablePath();
    qDebug() << "findUDiskVolume:" << exePath;
    // The program's own file always lies on a mounted file system; image files and unmounted
    // devices never hold it, so there is nothing to find here for them.
    return 1;
}

void MusicFileMgr::findFat32Volumes(QList<DiskInfo>& list)
{
    // Every block device of the system in name order; mounted ones belong to the mounted flow.
    const QDir blockDir(QStringLiteral("/sys/class/block"));
    const QStringList names = blockDir.entryList(QDir::Dirs | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QString device = QStringLiteral("/dev/") + name;
        if (!QFileInfo::exists(device) || isMountedBlockDevice(device))
            continue;
        DiskInfo tmp;
        if (getDiskInfo(device + QStringLiteral("::/"), tmp) && tmp.fileSystemName == QLatin1String("FAT32"))
            list.append(tmp);
    }
}
