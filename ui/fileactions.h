#pragma once
// Desktop actions on one song file: reveal it in the file manager, open it with the default
// player. A file inside an unmounted image or device is reached through the FAT engine.
#include <QObject>
#include <QString>

#include <functional>

// Where a song file lives: on a mounted folder (a local path) or inside an image or device.
struct SongFileLocation {
    bool insideVolume = false;
    QString localPath;   // the file's path when mounted; the image or device path otherwise
    QString volume;      // image or device path (insideVolume only)
    QString folder;      // folder inside the volume, '/'-separated, empty for the root
    QString name;        // the file's name in its folder
};

SongFileLocation songFileLocation(const QString& baseDir, const QString& fileName);

// What to call, on the GUI thread, when no program answered: why, in one line for the user.
using DesktopFailure = std::function<void(const QString& why)>;

// Asks the desktop's file manager to show the item (org.freedesktop.FileManager1 ShowItems);
// when no file manager answers, opens the containing folder with the default handler, and
// failed is called when nothing opens that either. For a file inside an image the image file
// itself is revealed. context: failed is not called once it is gone.
void revealInFileManager(const SongFileLocation& location, QObject* context, const DesktopFailure& failed);

// Opens the file with the desktop's default handler. A file inside an image is first copied out
// to a per-user cache folder. Returns false with a one-line reason when nothing could be
// started; failed is called later when the handler reports that nothing opened the file.
bool openWithDefaultHandler(const SongFileLocation& location, QObject* context, const DesktopFailure& failed,
                            QString& error);

// Opens path with the desktop's default handler (xdg-open), without waiting for it; failed is
// called when xdg-open cannot be started or reports that no program opened the path.
void openInDesktop(const QString& path, QObject* context, const DesktopFailure& failed);

// The per-user folder that copies of songs inside images are played from.
QString playCacheFolder();
