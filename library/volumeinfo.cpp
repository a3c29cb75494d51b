// Drive discovery and volume information: mounted FAT32 and exFAT file systems (by their mount
// points), image files, and block devices that the system has not mounted. Discovery only
// reads: it never opens a device exclusively and never writes.
#include "library/musicfilemgr.h"

#include "library/volumelocation.h"
#include "platform/block_identity.h"
#include "library/volumeops.h"
#include "platform/fuse_driver.h"
#include "platform/mountinfo.h"
#include "platform/udisks.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// The connection to udisks2, made when the first volume needs it (a tick without any FAT mount
// or removable disk costs no bus connection).
class LazyUdisks {
public:
    platform::UdisksClient* get()
    {
        if (!_client)
            _client = std::make_unique<platform::UdisksClient>();
        return _client.get();
    }

private:
    std::unique_ptr<platform::UdisksClient> _client;
};

QString runningExecutablePath()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

// The size of a block device from sysfs (readable by every user), in bytes.
quint64 blockDeviceSize(dev_t device)
{
    QFile file(QStringLiteral("/sys/dev/block/%1:%2/size").arg(major(device)).arg(minor(device)));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().trimmed().toULongLong() * 512;
}

// Label, serial number and FAT version of a block device: from udisks2 when the system bus has
// it, else from the udev database, else from the boot sector when the device can be read.
// One connection to udisks2 serves a whole search.
bool identifyBlockDevice(dev_t device, const QString& devicePath, LazyUdisks& lazyUdisks, DiskInfo& info,
                         QString& error)
{
    const std::string path = QFile::encodeName(devicePath).toStdString();
    platform::BlockIdentity id;
    platform::UdisksError udisksError;
    platform::UdisksClient* udisks = lazyUdisks.get();
    bool known = udisks->connected() && udisks->identity(path, id, udisksError) && !id.fsType.empty();
    if (!known)
        known = platform::identityFromUdev(device, id);
    if (known) {
        info.volumeName = QString::fromStdString(id.label);
        uint32_t serial = 0;
        info.serialNumber = platform::fatSerialFromUuid(id.uuid, serial) ? serial : 0;
        if (id.fsType == "exfat")
            info.fileSystemName = QStringLiteral("exFAT");
        else
            info.fileSystemName = QString::fromStdString(id.fsType == "vfat" && !id.version.empty() ? id.version : id.fsType);
        return true;
    }
    volume::VolumeProbe probe;
    std::string probeError;
    if (!volumeops::probeBootRecord(path, probe, probeError)) {
        error = QString::fromStdString(probeError);
        return false;
    }
    info.volumeName = QString::fromStdU16String(probe.label);
    info.serialNumber = probe.serialNumber;
    info.fileSystemName = QString::fromStdString(probe.fileSystemName);
    return true;
}

// What is known of a mounted file system; false when it cannot be told.
bool mountedDiskInfo(const platform::MountEntry& mount, LazyUdisks& udisks, DiskInfo& info, QString& error)
{
    DiskInfo found;
    found.rootPath = QFile::decodeName(mount.mountPoint.c_str());
    found.mountPoint = found.rootPath;
    dev_t device = 0;
    std::string devicePath;
    if (!platform::blockDeviceOfMount(mount, device, devicePath)) {
        // No block device behind it (tmpfs, a network share, ...): only its type is known.
        found.fileSystemName = QString::fromStdString(mount.fsType);
        info = found;
        return true;
    }
    found.device = QFile::decodeName(devicePath.c_str());
    found.size = blockDeviceSize(device);
    if (!isFatMount(mount) && !mayBeExfatMount(mount)) {
        found.fileSystemName = QString::fromStdString(mount.fsType);
        info = found;
        return true;
    }
    // The mount's type never decides it: a FUSE mount may as well be NTFS.
    if (!identifyBlockDevice(device, found.device, udisks, found, error)) {
        if (!platform::isFuseBlockMount(mount))
            return false;
        found.fileSystemName = QString::fromStdString(mount.fsType);
    }
    info = found;
    return true;
}

void logDiskInfo(const DiskInfo& info)
{
    qDebug() << "dirver:" << info.rootPath;
    qDebug() << "szVolumeNameBuf:" << info.volumeName;
    qDebug() << "dwVolumeSerialNum:" << info.serialNumber;
    qDebug() << "szFileSystemBuf:" << info.fileSystemName;
}

// Disks whose media are removable or that hang off USB: where an unmounted FAT32 partition is a
// stick or card worth offering (a fixed disk's or a loop device's is not).
bool isRemovableOrUsb(const QString& blockName)
{
    const QString sysPath = QFileInfo(QStringLiteral("/sys/class/block/") + blockName).canonicalFilePath();
    if (sysPath.contains(QLatin1String("/usb")))
        return true;
    // A partition's own folder has no "removable"; its disk is the folder above it.
    QString disk = sysPath;
    if (QFileInfo::exists(sysPath + QStringLiteral("/partition")))
        disk = QFileInfo(sysPath).path();
    QFile removable(disk + QStringLiteral("/removable"));
    return removable.open(QIODevice::ReadOnly) && removable.readAll().trimmed() == "1";
}

} // namespace

bool MusicFileMgr::getDiskInfo(const QString& rootPath, DiskInfo& info)
{
    qDebug() << "MusicFileMgr::getDiskInfo(): ----";
    const FolderLocation where = locateFolder(rootPath);
    QString error;
    DiskInfo found;
    bool ok = false;
    if (where.isMounted()) {
        LazyUdisks udisks;
        ok = mountedDiskInfo(where.mount, udisks, found, error);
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

int MusicFileMgr::findDefaultUDiskVolume(DiskInfo& info)
{
    const QString exePath = runningExecutablePath();
    qDebug() << "findUDiskVolume:" << exePath;
    if (exePath.isEmpty())
        return 1;
    // The program carried on the stick: the mounted file system that holds its file.
    platform::MountEntry mount;
    const QString real = QFileInfo(exePath).canonicalFilePath();
    if (real.isEmpty() || !platform::mountHolding(QFile::encodeName(real).toStdString(), mount)
        || (!isFatMount(mount) && !mayBeExfatMount(mount)))
        return 1;
    const QString root = QFile::decodeName(mount.mountPoint.c_str());
    qDebug() << "MusicFileMgr:: findDefaultUDiskVolume(): szFilePath:" << root;
    DiskInfo tmp;
    QString error;
    LazyUdisks udisks;
    if (!mountedDiskInfo(mount, udisks, tmp, error) || !tmp.isArrangeable())
        return 1;
    logDiskInfo(tmp);
    info = tmp;
    return 0;
}

void MusicFileMgr::findFat32Volumes(QList<DiskInfo>& list)
{
    LazyUdisks udisks;

    // FAT32 volumes first, mounted ones then unmounted ones; then exFAT volumes in the same order.
    // Mounted file systems in mount-point name order (each device once).
    std::vector<platform::MountEntry> mounts = platform::readMounts();
    std::stable_sort(mounts.begin(), mounts.end(), [](const platform::MountEntry& a, const platform::MountEntry& b) {
        return a.mountPoint < b.mountPoint;
    });
    QStringList mountedDevices;
    QList<DiskInfo> exfatVolumes;
    for (const platform::MountEntry& mount : mounts) {
        if (!isFatMount(mount) && !mayBeExfatMount(mount))
            continue;
        DiskInfo tmp;
        QString error;
        if (!mountedDiskInfo(mount, udisks, tmp, error)) {
            qDebug() << "GetVolumeInformation() failed. dirver:" << QFile::decodeName(mount.mountPoint.c_str())
                     << error;
            continue;
        }
        if (!tmp.isArrangeable() || mountedDevices.contains(tmp.device))
            continue;
        mountedDevices.append(tmp.device);
        if (tmp.isFat())
            list.append(tmp);
        else
            exfatVolumes.append(tmp);
    }

    // Unmounted partitions of removable or USB disks, in device name order.
    const QDir blockDir(QStringLiteral("/sys/class/block"));
    const QStringList names = blockDir.entryList(QDir::Dirs | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QString device = QStringLiteral("/dev/") + name;
        struct stat st {};
        if (::stat(QFile::encodeName(device).constData(), &st) != 0 || !S_ISBLK(st.st_mode))
            continue;
        if (!isRemovableOrUsb(name) || platform::isBlockDeviceMounted(st.st_rdev))
            continue;
        DiskInfo tmp;
        QString error;
        if (!identifyBlockDevice(st.st_rdev, device, udisks, tmp, error) || !tmp.isArrangeable())
            continue;
        tmp.rootPath = device + QStringLiteral("::/");
        tmp.device = device;
        tmp.size = blockDeviceSize(st.st_rdev);
        if (tmp.isFat())
            list.append(tmp);
        else
            exfatVolumes.append(tmp);
    }
    list.append(exfatVolumes);
}
