#pragma once
// Work that must not run while the system has the volume mounted (a save, an undo, putting back
// an interrupted save): the volume of a mounted folder is unmounted first (so that a refused
// unmount changes nothing), its device opened exclusively, the work done on the device, the
// writes synced, and the volume mounted again. Root unmounts and mounts with the system calls
// (a FUSE mount, such as exfat-fuse's, by starting its driver again with the same options); a
// desktop user goes through udisks2, which also opens the device for us.
#include "library/volumelocation.h"

#include <QString>

#include <functional>

struct UnmountedRun {
    bool volumeInUse = false;   // the unmount was refused because a program uses the volume
    QString mountPoint;         // where the volume is mounted afterwards (empty when it is not)
    // The process of another mount namespace (a container, a sandboxed program, a service) whose
    // mount of the volume an unmount here does not reach, when that stopped the run: its program,
    // a space and its id ("sleep 42"). Such a mount keeps the card's device in use (and its FUSE
    // driver running).
    QString heldElsewhere;
};

// Runs work (which reaches the device through where.volume) with the volume unmounted as above.
// done says what the work did, for the message when only mounting again failed ("the order was
// saved"). False with a one-line reason when the volume could not be unmounted or opened (then
// nothing was changed), when work failed (its reason), or when it could not be mounted again.
bool runOnUnmountedVolume(const FolderLocation& where, const std::function<bool(QString& error)>& work,
                          const QString& done, UnmountedRun& run, QString& error);
