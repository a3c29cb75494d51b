/*
 * Turns the path a user gives into a volume and a folder inside it, and back into text.
 * locateFolder() is the main entry: it tries the "volume::/folder" form first, then a partition of
 * a disk, then an image or device, and last a folder of a mounted file system. Its result carries
 * the volume and folder in the same form for each of these, so later code can reach the device
 * whether or not it is mounted. The other functions convert such locations, probe a volume, or
 * list the partitions of a disk.
 */
#include "library/volumelocation.h"

#include "library/volumeops.h"
#include "platform/partition_table.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
const QString kSeparator = QStringLiteral("::/");
}

// Backslashes become slashes and outer slashes go: "/dev/sdb1::/Music\Rock/" gives the volume
// "/dev/sdb1" and the folder "Music/Rock". An empty folder is the volume's root. location is left
// untouched on false.
bool parseVolumeLocation(const QString& dir, VolumeLocation& location)
{
    // A FAT name cannot hold ':', so the last "::/" always ends the volume part.
    const int at = dir.lastIndexOf(kSeparator);
    // Refuses both a missing separator (-1) and an empty volume part (0).
    if (at < 1)
        return false;
    QString folder = dir.mid(at + kSeparator.length());
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (folder.startsWith(QLatin1Char('/')))
        folder.remove(0, 1);
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    location.volume = dir.left(at);
    location.folder = folder;
    return true;
}

QString volumeLocationText(const VolumeLocation& location)
{
    return location.volume + kSeparator + location.folder;
}

std::string volumePathForFat(const VolumeLocation& location)
{
    return QFile::encodeName(location.volume).toStdString();
}

std::u16string folderPathForFat(const VolumeLocation& location)
{
    return location.folder.toStdU16String();
}

// Only the volume part counts; a folder in it is ignored. info is not touched when the probe
// fails.
bool volumeDiskInfo(const VolumeLocation& volume, DiskInfo& info, QString& error)
{
    volume::VolumeProbe probe;
    std::string probeError;
    if (!volumeops::probeVolume(volumePathForFat(volume), probe, probeError)) {
        error = QString::fromStdString(probeError);
        return false;
    }
    info.rootPath = volumeLocationText(VolumeLocation{volume.volume, QString()});
    info.device = volume.volume;
    info.volumeName = QString::fromStdU16String(probe.label);
    info.serialNumber = probe.serialNumber;
    info.fileSystemName = QString::fromStdString(probe.fileSystemName);
    // The size of what was read: the partition of a whole-disk image, not the image.
    info.size = probe.deviceSize ? probe.deviceSize : static_cast<quint64>(QFileInfo(volume.volume).size());
    return true;
}

// Needs path to begin with mountPoint, since the prefix is cut by length alone: "/media/a/Music"
// with mount point "/media/a" becomes "/media/b/Music" under "/media/b".
QString FolderLocation::pathUnder(const QString& newMountPoint) const
{
    QString relative = path.mid(mountPoint.length());
    while (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    if (relative.isEmpty())
        return newMountPoint;
    return newMountPoint + (newMountPoint.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + relative;
}

bool isFatMount(const platform::MountEntry& mount)
{
    return mount.fsType == "vfat" || mount.fsType == "msdos";
}

// True makes the mount only a candidate: a FUSE mount of a block device can hold another file
// system, so the device still has to be identified.
bool mayBeExfatMount(const platform::MountEntry& mount)
{
    return mount.fsType == "exfat" || platform::isFuseBlockMount(mount);
}

// A folder reached through a link keeps the user's spelling: if /home/card links to /media/card,
// "/home/card/Music" gets the mount point "/home/card", found by cutting the shared ending
// "/Music".
FolderLocation locateFolder(const QString& dir)
{
    FolderLocation where;
    if (parseVolumeLocation(dir, where.volume)) {
        if (!where.volume.volume.isEmpty())
            where.kind = LocationKind::Volume;
        return where;
    }
    const QFileInfo info(dir);
    if (dir.isEmpty())
        return where;
    // A partition of a whole-disk image or device: "disk.img@2".
    std::string disk;
    unsigned partition = 0;
    // Comes before the existence check, because "disk.img@2" need not exist as a file itself; the
    // disk before the suffix must.
    if (platform::splitPartitionSuffix(QFile::encodeName(dir).toStdString(), disk, partition)) {
        const QFileInfo diskInfo(QFile::decodeName(disk.c_str()));
        if (diskInfo.exists() && !diskInfo.isDir()) {
            where.kind = LocationKind::Volume;
            where.volume = VolumeLocation{dir, QString()};
        }
        return where;
    }
    if (!info.exists())
        return where;
    if (!info.isDir()) {
        where.kind = LocationKind::Volume;
        where.volume = VolumeLocation{dir, QString()};
        return where;
    }
    // The mount that holds the folder's real path (symbolic links resolved).
    const QString real = info.canonicalFilePath();
    platform::MountEntry mount;
    if (real.isEmpty() || !platform::mountHolding(QFile::encodeName(real).toStdString(), mount))
        return where;
    where.kind = LocationKind::Mounted;
    where.path = QDir::cleanPath(dir);
    where.mount = mount;
    where.mountPoint = QFile::decodeName(mount.mountPoint.c_str());
    // The part below the mount point, under the folder of the file system that is mounted there.
    QString inside = real.mid(where.mountPoint == QLatin1String("/") ? 0 : where.mountPoint.length());
    // With a subfolder mounted, the path on the volume is longer than the visible one: root
    // "/Music" mounted at "/mnt/m" turns "/mnt/m/Rock" into "Music/Rock".
    const QString mountedRoot = QFile::decodeName(mount.root.c_str());
    if (mountedRoot != QLatin1String("/"))
        inside = mountedRoot + QLatin1Char('/') + inside;
    inside = QDir::cleanPath(inside);
    while (inside.startsWith(QLatin1Char('/')))
        inside.remove(0, 1);
    // The mount point as the user named it (a path given through a link keeps its form).
    if (where.path != real && where.path.endsWith(real.mid(where.mountPoint.length())))
        where.mountPoint = where.path.left(where.path.length() - (real.length() - where.mountPoint.length()));
    where.volume.folder = inside;
    // Without a block device the volume name stays empty though the kind is Mounted;
    // runOnUnmountedVolume() refuses such a folder.
    dev_t device = 0;
    std::string devicePath;
    if (platform::blockDeviceOfMount(mount, device, devicePath))
        where.volume.volume = QFile::decodeName(devicePath.c_str());
    return where;
}

QList<PartitionVolume> partitionVolumes(const QString& disk)
{
    QList<PartitionVolume> volumes;
    platform::PartitionTable table;
    std::string problem;
    const std::string path = QFile::encodeName(disk).toStdString();
    if (!platform::readDiskPartitions(path, table, problem))
        return volumes;
    for (const platform::Partition& p : table.partitions) {
        // Partitions without a recognised file system are left out and do not count towards the
        // two needed below.
        if (!p.fileSystem.empty()) {
            volumes.append(PartitionVolume{QFile::decodeName(platform::partitionPath(path, p.number).c_str()), p.number,
                                           QString::fromStdString(p.fileSystem), p.size});
        }
    }
    // A single usable partition gives the same empty list as an unreadable table, so a filled list
    // always offers a choice.
    if (volumes.size() < 2)
        volumes.clear();
    return volumes;
}
