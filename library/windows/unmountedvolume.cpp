// Work on the volume of a drive on Windows. The save's own opening of the volume dismounts and
// locks it (FSCTL_DISMOUNT_VOLUME, FSCTL_LOCK_VOLUME); closing the handle ends the lock, and the
// system mounts the volume again at the same drive letter on its next use. What is left here is
// what can be told before: the drive must have a volume device, and this program must not run
// from it (its own file would keep the volume from being locked).
#include "library/unmountedvolume.h"

#include "platform/mountinfo.h"

#include <QCoreApplication>
#include <QDebug>

bool runOnUnmountedVolume(const FolderLocation& where, const std::function<bool(QString& error)>& work,
                          const QString& done, UnmountedRun& run, QString& error)
{
    Q_UNUSED(done);   // the drive is never left unmounted: the system mounts it again by itself
    run = UnmountedRun();
    run.mountPoint = where.mountPoint;
    if (where.volume.volume.isEmpty()) {
        error = QStringLiteral("%1 is no local drive (%2), so it cannot be written")
                    .arg(where.mountPoint, QString::fromStdString(where.mount.fsType));
        return false;
    }
    platform::MountEntry own;
    const QString exe = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    if (!exe.isEmpty() && platform::mountHolding(exe.toStdString(), own) && own.device == where.mount.device) {
        error = QStringLiteral("this program runs from %1 itself, so the drive cannot be locked: copy the program to "
                               "the computer and start it from there; nothing was changed")
                    .arg(where.mountPoint);
        return false;
    }
    qDebug() << "runOnUnmountedVolume(): writing" << where.volume.volume;
    QString workError;
    if (!work(workError)) {
        error = workError;
        return false;
    }
    return true;
}
