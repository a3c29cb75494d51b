// The save on a folder of a mounted volume: unmount first (so that a refused unmount changes
// nothing), then the whole save on the unmounted device with one exclusive opening, exactly as
// for an unmounted volume, then mount again. Root unmounts and mounts with the system calls;
// a desktop user goes through udisks2, which also opens the device for us.
#include "library/musicfilemgr.h"

#include "platform/mount_control.h"
#include "platform/udisks.h"
#include "platform/volume_device.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <unistd.h>

namespace {

QString errnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

const char kBusyAdvice[] =
    "close every program that uses a file or folder on it (a player, a file manager, a terminal in one of its "
    "folders) and save again";

// How the volume is unmounted, opened and mounted again: by us as root, else through udisks2.
class MountSteps {
public:
    MountSteps(const FolderLocation& where)
        : _where(where)
        , _device(QFile::encodeName(where.volume.volume).toStdString())
        , _asRoot(::geteuid() == 0)
    {
    }

    // Unmounts; false, with the reason, when the system refused (then nothing changed). busy
    // tells whether a program that uses the volume was the cause.
    bool unmount(QString& error, bool& busy)
    {
        busy = false;
        if (_asRoot) {
            int code = 0;
            if (platform::unmountFileSystem(_where.mount.mountPoint, code))
                return true;
            busy = code == EBUSY;
            error = code == EBUSY
                ? QStringLiteral("the card %1 is in use, so it cannot be unmounted: %2").arg(_where.mountPoint, kBusyAdvice)
                : QStringLiteral("cannot unmount %1: %2").arg(_where.mountPoint, errnoText(code));
            return false;
        }
        if (!_udisks.connected()) {
            error = QStringLiteral("cannot reach the system's disk service (udisks2) to unmount %1").arg(_where.mountPoint);
            return false;
        }
        platform::UdisksError e;
        if (_udisks.unmount(_device, e))
            return true;
        busy = e.kind == platform::UdisksFailure::Busy;
        error = describe(e, QStringLiteral("unmount %1").arg(_where.mountPoint));
        return false;
    }

    // Opens the unmounted device exclusively for the save; for root the save's own opening does.
    bool open(QString& error)
    {
        if (_asRoot)
            return true;
        int fd = -1;
        platform::UdisksError e;
        if (!_udisks.openExclusive(_device, fd, e)) {
            error = describe(e, QStringLiteral("open %1 for writing").arg(_where.volume.volume));
            return false;
        }
        platform::adoptDeviceDescriptor(_device, fd);
        _adopted = true;
        return true;
    }

    // Makes the writes durable and lets the device go.
    bool close(QString& error)
    {
        if (!_adopted)
            return true;
        _adopted = false;
        int code = 0;
        if (platform::releaseAdoptedDevice(_device, code))
            return true;
        error = QStringLiteral("the card did not take the last writes: %1").arg(errnoText(code));
        return false;
    }

    // Mounts again; mountPoint receives where.
    bool mount(QString& mountPoint, QString& error)
    {
        if (_asRoot) {
            int code = 0;
            if (platform::mountAgain(_where.mount, _device, code)) {
                mountPoint = _where.mountPoint;
                return true;
            }
            error = QStringLiteral("%1 could not be mounted again at %2: %3; mount it with \"mount %1 %2\"")
                        .arg(_where.volume.volume, QFile::decodeName(_where.mount.mountPoint.c_str()),
                             errnoText(code));
            return false;
        }
        std::string point;
        platform::UdisksError e;
        if (_udisks.mount(_device, point, e)) {
            mountPoint = QFile::decodeName(point.c_str());
            return true;
        }
        error = QStringLiteral("%1; mount it with \"udisksctl mount -b %2\" or unplug it and plug it in again")
                    .arg(describe(e, QStringLiteral("mount %1 again").arg(_where.volume.volume)), _where.volume.volume);
        return false;
    }

    ~MountSteps()
    {
        QString ignored;
        close(ignored);
    }

private:
    QString describe(const platform::UdisksError& e, const QString& what) const
    {
        const QString message = QString::fromStdString(e.message);
        switch (e.kind) {
        case platform::UdisksFailure::Busy:
            return QStringLiteral("the card %1 is in use, so it cannot be unmounted: %2 (%3)")
                .arg(_where.mountPoint, kBusyAdvice, message);
        case platform::UdisksFailure::NotAuthorized:
            return QStringLiteral("not allowed to %1: %2").arg(what, message);
        case platform::UdisksFailure::NoService:
            return QStringLiteral("cannot %1: the system's disk service (udisks2) does not answer: %2").arg(what, message);
        default:
            return QStringLiteral("cannot %1: %2").arg(what, message);
        }
    }

    const FolderLocation& _where;
    std::string _device;
    bool _asRoot;
    bool _adopted = false;
    platform::UdisksClient _udisks;
};

} // namespace

int MusicFileMgr::saveOnMountedVolume(bool reorder, SaveMode mode)
{
    _volumeInUse = false;
    const FolderLocation where = _location;
    if (where.volume.volume.isEmpty()) {
        _lastError = QStringLiteral("\"%1\" lies on no block device (%2), so it cannot be saved")
                         .arg(_baseDir, QString::fromStdString(where.mount.fsType));
        qCritical() << "MusicFileMgr::saveToDisk():" << _lastError;
        return 1;
    }
    DiskInfo info;
    if (!getDiskInfo(where.mountPoint, info) || !info.isFat32()) {
        _lastError = QStringLiteral("%1 is not a FAT32 volume (%2)")
                         .arg(where.mountPoint, info.fileSystemName.isEmpty() ? QStringLiteral("unknown") : info.fileSystemName);
        qCritical() << "MusicFileMgr::saveToDisk():" << _lastError;
        return 1;
    }

    // The program carried on the stick keeps its own file open: the stick can never be unmounted
    // while it runs.
    platform::MountEntry own;
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!exe.isEmpty() && platform::mountHolding(QFile::encodeName(exe).toStdString(), own)
        && own.device == where.mount.device) {
        _lastError = QStringLiteral("this program runs from %1 itself, so it cannot be unmounted: copy the program to "
                                    "the computer and start it from there; nothing was changed")
                         .arg(where.mountPoint);
        qCritical() << "MusicFileMgr::saveToDisk():" << _lastError;
        return 1;
    }

    MountSteps steps(where);
    qDebug() << "MusicFileMgr::saveToDisk(): unmounting" << where.mountPoint;
    QString error;
    if (!steps.unmount(error, _volumeInUse)) {
        _lastError = error + QStringLiteral("; nothing was changed");
        qCritical() << "MusicFileMgr::saveToDisk():" << _lastError;
        return 1;
    }

    int result = 1;
    QString saveError;
    if (!steps.open(saveError)) {
        saveError += QStringLiteral("; nothing was changed");
    } else {
        result = saveOnVolume(where.volume, reorder, mode);
        saveError = _lastError;
        QString closeError;
        if (!steps.close(closeError) && result == 0) {
            result = 1;
            saveError = closeError;
        }
    }

    QString mountPoint, mountError;
    const bool mounted = steps.mount(mountPoint, mountError);
    if (mounted) {
        qDebug() << "MusicFileMgr::saveToDisk(): mounted again at" << mountPoint;
        if (mountPoint != where.mountPoint) {
            _newMountPoint = mountPoint;
            _baseDir = where.pathUnder(mountPoint);
            _location = locateFolder(_baseDir);
        }
    }
    if (result != 0) {
        _lastError = mounted ? saveError : saveError + QStringLiteral("; and ") + mountError;
    } else if (!mounted) {
        // The order is on the card; only the mount is missing.
        _lastError = QStringLiteral("the order was saved, but ") + mountError;
        result = 1;
    }
    if (result != 0)
        qCritical() << "MusicFileMgr::saveToDisk():" << _lastError;
    return result;
}
