// Work on the device of a mounted volume, with the volume unmounted meanwhile.
#include "library/unmountedvolume.h"

#include "platform/fuse_driver.h"
#include "platform/mount_control.h"
#include "platform/mount_namespaces.h"
#include "platform/udisks.h"
#include "platform/volume_device.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

QString errnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Why the volume cannot be had while another mount namespace keeps a mount of it that an
// unmount here does not reach; empty when none does. holder receives that namespace's process:
// its program, a space and its id ("sleep 42").
QString heldInOtherNamespace(const FolderLocation& where, bool unmountedHere, QString& holder)
{
    const std::vector<platform::OtherNamespaceMount> others = platform::mountsLeftElsewhere(where.mount.device);
    if (others.empty())
        return {};
    const platform::OtherNamespaceMount& other = others.front();
    holder = QStringLiteral("%1 %2").arg(QString::fromStdString(other.program)).arg(other.pid);
    const QString who = QStringLiteral("%1 (process %2)").arg(QString::fromStdString(other.program)).arg(other.pid);
    const QString stays = platform::isFuseBlockMount(where.mount)
        ? QStringLiteral("mounted there and its FUSE driver running")
        : QStringLiteral("mounted there");
    return QStringLiteral("%1 is also mounted at %2 in another mount namespace (a container, a sandboxed program or "
                          "a service with mounts of its own), that of %3; unmounting it here %4 %5, with the card in "
                          "use, so it cannot be written: end %3 or unmount the card there, then try again")
        .arg(where.mountPoint, QFile::decodeName(other.mountPoint.c_str()), who,
             unmountedHere ? QStringLiteral("left it") : QStringLiteral("would leave it"), stays);
}

const char kBusyAdvice[] =
    "close every program that uses a file or folder on it (a player, a file manager, a terminal in one of its "
    "folders) and try again";

// How the volume is unmounted, opened and mounted again: by us as root, else through udisks2.
class MountSteps {
public:
    MountSteps(const FolderLocation& where)
        : _where(where)
        , _device(QFile::encodeName(where.volume.volume).toStdString())
        , _asRoot(::geteuid() == 0)
        , _fuse(platform::isFuseBlockMount(where.mount))
    {
    }

    // Unmounts; false, with the reason, when the system refused (then nothing changed). busy
    // tells whether a program that uses the volume was the cause.
    bool unmount(QString& error, bool& busy)
    {
        busy = false;
        if (_asRoot) {
            // A FUSE driver ends with its mount: how it was started is read first, so that it
            // can be started again the same way.
            std::string why;
            if (_fuse && !platform::findFuseDriver(_where.mount, _driver, why)) {
                error = QStringLiteral("cannot tell which program serves %1 (a FUSE mount), so it could not be "
                                       "mounted again: %2")
                            .arg(_where.mountPoint, QString::fromStdString(why));
                return false;
            }
            int code = 0;
            if (platform::unmountFileSystem(_where.mount.mountPoint, code)) {
                // The driver writes out what it held after the unmount and then ends. One that
                // still runs may still write the card: nothing is written, and no second driver
                // is started beside it.
                if (_fuse && !platform::waitForProcessEnd(_driver.pid, kDriverEndMs)) {
                    _leftUnmounted = true;
                    // It serves a mount of the card that the unmount did not reach, or has yet
                    // to write out what it held.
                    error = heldInOtherNamespace(_where, true, _heldElsewhere);
                    if (!error.isEmpty()) {
                        error += QStringLiteral("; nothing was written; %1 is not mounted here now: once the card is "
                                                "free, mount it with \"%2\"")
                                     .arg(_where.mountPoint, fuseCommand());
                        return false;
                    }
                    error = QStringLiteral("the program that served %1 (%2, process %3) still runs %4 seconds after "
                                           "the unmount and may still be writing the card, so nothing was written; "
                                           "%1 is not mounted now: once that process has ended, mount it with \"%5\"")
                                .arg(_where.mountPoint, QFile::decodeName(_driver.program.c_str()))
                                .arg(_driver.pid)
                                .arg(kDriverEndMs / 1000)
                                .arg(fuseCommand());
                    return false;
                }
                return true;
            }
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
        if (_asRoot && _fuse) {
            std::string why;
            if (platform::startFuseDriver(_driver, _device, _where.mount.mountPoint, why)) {
                mountPoint = _where.mountPoint;
                return true;
            }
            error = QStringLiteral("%1 could not be mounted again at %2: %3; mount it with \"%4\"")
                        .arg(_where.volume.volume, QFile::decodeName(_where.mount.mountPoint.c_str()),
                             QString::fromStdString(why), fuseCommand());
            return false;
        }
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

    // The unmount succeeded but what follows must not run: the volume stays unmounted.
    bool leftUnmounted() const { return _leftUnmounted; }
    // Set when another namespace's mount of the card stopped the unmount's work ("sleep 42").
    QString heldElsewhere() const { return _heldElsewhere; }

    ~MountSteps()
    {
        QString ignored;
        close(ignored);
    }

private:
    static constexpr int kDriverEndMs = 5000;

    QString fuseCommand() const
    {
        QStringList command;
        for (const std::string& arg : platform::fuseDriverCommand(_driver, _device, _where.mount.mountPoint))
            command << QFile::decodeName(arg.c_str());
        return command.join(QLatin1Char(' '));
    }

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
    bool _fuse;
    platform::FuseDriver _driver;
    bool _adopted = false;
    bool _leftUnmounted = false;
    QString _heldElsewhere;
    platform::UdisksClient _udisks;
};

} // namespace

bool runOnUnmountedVolume(const FolderLocation& where, const std::function<bool(QString& error)>& work,
                          const QString& done, UnmountedRun& run, QString& error)
{
    run = UnmountedRun();
    run.mountPoint = where.mountPoint;
    if (where.volume.volume.isEmpty()) {
        error = QStringLiteral("%1 lies on no block device (%2), so it cannot be written")
                    .arg(where.mountPoint, QString::fromStdString(where.mount.fsType));
        return false;
    }
    // The program carried on the stick keeps its own file open: the stick can never be unmounted
    // while it runs.
    platform::MountEntry own;
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!exe.isEmpty() && platform::mountHolding(QFile::encodeName(exe).toStdString(), own)
        && own.device == where.mount.device) {
        error = QStringLiteral("this program runs from %1 itself, so it cannot be unmounted: copy the program to "
                               "the computer and start it from there; nothing was changed")
                    .arg(where.mountPoint);
        return false;
    }

    // A mount of the card in another namespace would outlive the unmount here and keep the
    // device from the save.
    error = heldInOtherNamespace(where, false, run.heldElsewhere);
    if (!error.isEmpty()) {
        error += QStringLiteral("; nothing was changed");
        return false;
    }

    MountSteps steps(where);
    qDebug() << "runOnUnmountedVolume(): unmounting" << where.mountPoint;
    if (!steps.unmount(error, run.volumeInUse)) {
        run.heldElsewhere = steps.heldElsewhere();
        if (steps.leftUnmounted())
            run.mountPoint.clear();
        else
            error += QStringLiteral("; nothing was changed");
        return false;
    }

    bool ok = false;
    QString workError;
    if (!steps.open(workError)) {
        // A mount elsewhere made meanwhile claims the device.
        const QString elsewhere = heldInOtherNamespace(where, true, run.heldElsewhere);
        if (!elsewhere.isEmpty())
            workError = elsewhere;
        workError += QStringLiteral("; nothing was changed");
    } else {
        ok = work(workError);
        QString closeError;
        if (!steps.close(closeError) && ok) {
            ok = false;
            workError = closeError;
        }
    }

    QString mountPoint, mountError;
    const bool mounted = steps.mount(mountPoint, mountError);
    run.mountPoint = mounted ? mountPoint : QString();
    if (mounted)
        qDebug() << "runOnUnmountedVolume(): mounted again at" << mountPoint;
    if (!ok) {
        error = mounted ? workError : workError + QStringLiteral("; and ") + mountError;
        return false;
    }
    if (!mounted) {
        // The work is on the card; only the mount is missing.
        error = done + QStringLiteral(", but ") + mountError;
        return false;
    }
    return true;
}
