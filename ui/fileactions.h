#pragma once
// Desktop actions on one song file: reveal it in the file manager, open it with the default
// player. A file inside an unmounted image or device is reached through the FAT engine.
#include <QString>

// Where a song file lives: on a mounted folder (a local path) or inside an image or device.
struct SongFileLocation {
    bool insideVolume = false;
    QString localPath;   // the file's path when mounted; the image or device path otherwise
    QString volume;      // image or device path (insideVolume only)
    QString folder;      // folder inside the volume, '/'-separated, empty for the root
    QString name;        // the file's name in its folder
};

SongFileLocation songFileLocation(const QString& baseDir, const QString& fileName);

// Asks the desktop's file manager to show the item (org.freedesktop.FileManager1 ShowItems);
// when no file manager answers, opens the containing folder with the default handler.
// For a file inside an image the image file itself is revealed.
void revealInFileManager(const SongFileLocation& location);

// Opens the file with the desktop's default handler. A file inside an image is first copied out
// to a per-user cache folder. Returns false with a one-line reason when nothing could be opened.
bool openWithDefaultHandler(const SongFileLocation& location, QString& error);

// The per-user folder that copies of songs inside images are played from.
QString playCacheFolder();
