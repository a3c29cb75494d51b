/*
 * Works out where a song file lives and opens it with the desktop's default program.
 * songFileLocation() sorts a base folder into a plain local path or a place inside a volume.
 * openWithDefaultHandler() passes a local path straight on, but a file inside a volume is first
 * copied to the play cache and the copy is opened. Errors up to that point are returned to the
 * caller, later ones arrive through the failed callback.
 */
#include "ui/fileactions.h"

#include "library/volumeops.h"
#include "library/musicfilemgr.h"
#include "library/volumelocation.h"

#include <QDebug>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include <string>
#include <vector>

SongFileLocation songFileLocation(const QString& baseDir, const QString& fileName)
{
    SongFileLocation location;
    location.name = fileName;
    VolumeLocation volume;
    if (parseVolumeLocation(baseDir, volume)) {
        location.insideVolume = true;
        location.volume = volume.volume;
        location.folder = volume.folder;
        // Inside a volume the local path is that of the image or device itself, not of the song;
        // the song is found by folder and name.
        location.localPath = volume.volume;
    } else {
        location.localPath = joinPath(baseDir, fileName);
    }
    return location;
}

QString playCacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/kavrin/play");
}

namespace {

// Copies a file out of an image into the play cache; the copy keeps the file's name. Names come
// from the volume, so one that could leave the cache folder is refused.
bool copyOutOfVolume(const SongFileLocation& location, QString& copyPath, QString& error)
{
    // A slash anywhere is refused, so "../x.mp3" fails, while dots within a name are fine:
    // "a..mp3" passes.
    const QString name = location.name;
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('/')) || name.contains(QChar(0))) {
        error = QStringLiteral("unusable file name: ") + name;
        return false;
    }
    VolumeLocation volume{location.volume, location.folder};
    // The file is copied in pieces: a video of several GB is never held in memory whole.
    volumeops::FolderReader reader(volumePathForFat(volume), folderPathForFat(volume));
    volumeops::FolderReader::File file;
    std::string fatError;
    if (!reader.openFile(name.toStdU16String(), file, fatError)) {
        error = QString::fromStdString(fatError);
        return false;
    }
    const QString folder = playCacheFolder();
    if (!QDir().mkpath(folder)) {
        error = QStringLiteral("cannot create ") + folder;
        return false;
    }
    copyPath = folder + QLatin1Char('/') + name;
    // QSaveFile writes to a temporary file and puts it in place on commit(), so an earlier copy
    // under this name stays whole until the new one is complete.
    QSaveFile out(copyPath);
    if (!out.open(QIODevice::WriteOnly)) {
        error = QStringLiteral("cannot write ") + copyPath + QStringLiteral(": ") + out.errorString();
        return false;
    }
    constexpr size_t kPiece = 1 << 20;
    std::vector<uint8_t> piece(kPiece);
    // Advances by what was actually read: 2.5 MiB takes pieces of 1, 1 and 0.5 MiB if each read is
    // full. An empty file skips the loop and gives an empty copy.
    for (uint64_t offset = 0; offset < file.size;) {
        size_t got = 0;
        // A read that succeeds with no bytes counts as a failure too, since offset would stand
        // still and the loop would never end.
        if (!reader.read(file, offset, piece.data(), piece.size(), got, fatError) || got == 0) {
            error = QStringLiteral("reading \"%1\" failed: %2").arg(name, QString::fromStdString(fatError));
            return false;   // the unfinished copy is dropped with the QSaveFile
        }
        if (out.write(reinterpret_cast<const char*>(piece.data()), qint64(got)) != qint64(got)) {
            error = QStringLiteral("cannot write ") + copyPath + QStringLiteral(": ") + out.errorString();
            return false;
        }
        offset += got;
    }
    reader.close();
    if (!out.commit()) {
        error = QStringLiteral("cannot write ") + copyPath + QStringLiteral(": ") + out.errorString();
        return false;
    }
    return true;
}

} // namespace

// True means only that the path was handed to the desktop; whether a program opened it is told
// later through failed. For a file inside a volume, path starts as the image's and is replaced by
// the copy's, so the image itself is never opened here.
bool openWithDefaultHandler(const SongFileLocation& location, QObject* context, const DesktopFailure& failed,
                            QString& error)
{
    QString path = location.localPath;
    if (location.insideVolume && !copyOutOfVolume(location, path, error))
        return false;
    openInDesktop(path, context, failed);
    return true;
}
