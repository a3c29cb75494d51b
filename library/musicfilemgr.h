#pragma once
#include "library/diskinfo.h"
#include "library/songfilerecord.h"
#include "library/volumelocation.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace fatops {
struct FolderDamage;
}

// The loaded song folder and its song files in on-disk order.
// _baseDir is a mounted folder ("/media/stick/Music") or a folder inside a FAT32 image or
// block device ("card.img::/Music", root "card.img::/"). Results: 0 success, 1 failure.
class MusicFileMgr {
public:
    void clear();
    // The folder is parsed here, once, into where it lies (see locateFolder).
    void setBaseDir(const QString& dir);
    QString baseDir() const { return _baseDir; }
    const FolderLocation& location() const { return _location; }
    void setDiskInfo(const DiskInfo& info) { _diskInfo = info; }
    DiskInfo diskInfo() const { return _diskInfo; }
    const QList<SongFileRecord>& fileList() const { return _fileList; }
    QList<SongFileRecord>& fileList() { return _fileList; }

    int loadFromDir();
    // Saves the list's order, deletions and renames. A folder of a mounted volume is unmounted
    // first, saved on its device and mounted again; baseDir() then names the folder under the
    // mount point it has now.
    int saveToDisk();
    // Deletes the files given to setLeftoversToDelete and changes nothing else (a clean-up
    // without a new order); journaled and undoable like a save. Same results as saveToDisk.
    int deleteLeftovers();
    // Called by saveToDisk after each deletion and rename and before the folder's directory is
    // written: steps done so far and all steps. May be called from the thread that saves.
    void setProgressCallback(std::function<void(int done, int total)> progress) { _progress = std::move(progress); }
    // The files of the folder that loadFromDir took for what computers leave beside songs
    // (AppleDouble files, .DS_Store, Thumbs.db, desktop.ini); they are not in fileList.
    QStringList leftovers() const { return _leftovers; }
    // Files (of the folder, not songs) that the next save deletes besides its songs.
    void setLeftoversToDelete(const QStringList& names) { _leftoversToDelete = names; }
    // After saveToDisk on a mounted folder: where the volume was mounted again, when that is a
    // different place than before (empty otherwise).
    QString newMountPoint() const { return _newMountPoint; }
    // After a failed saveToDisk on a mounted folder: the volume could not be unmounted because a
    // program uses a file or folder of it (nothing was changed).
    bool volumeInUse() const { return _volumeInUse; }
    // One line per deletion or rename that the last saveToDisk could not do (those do not change
    // its result), e.g. "cannot rename \"a.mp3\" to \"b.mp3\": ...".
    QStringList saveProblems() const { return _saveProblems; }
    // What the last loadFromDir or saveToDisk did first to put back a save that had been
    // interrupted, one line each (to be told to the user).
    QStringList recoveryNotes() const { return _recoveryNotes; }
    // What the last loadFromDir found damaged in the folder, one line each (empty when nothing
    // is). A folder that a save would refuse is loaded read-only.
    QStringList damageNotes() const { return _damageNotes; }
    bool isReadOnly() const { return _readOnly; }
    // One-line reason of the last failed loadFromDir or saveToDisk.
    QString lastError() const { return _lastError; }

    static bool getDiskInfo(const QString& rootPath, DiskInfo& info);
    static int findDefaultUDiskVolume(DiskInfo& info);
    static void findFat32Volumes(QList<DiskInfo>& list);

private:
    int save(bool reorder);
    int saveOnVolume(const VolumeLocation& location, bool reorder);
    int saveOnMountedVolume(bool reorder);

    QList<SongFileRecord> _fileList;
    QStringList _leftovers;
    QStringList _leftoversToDelete;
    QString _baseDir;
    FolderLocation _location;
    QString _newMountPoint;
    bool _volumeInUse = false;
    DiskInfo _diskInfo;
    QStringList _saveProblems;
    QStringList _recoveryNotes;
    QStringList _damageNotes;
    bool _readOnly = false;
    QString _lastError;
    std::function<void(int, int)> _progress;
};

bool isMusicFile(const QString& name);

// One entry of a folder as listed.
struct FolderEntryName {
    QString name;
    bool isFolder = false;
};
// The folder's entries (files and sub-folders) in on-disk order; dir as MusicFileMgr's base dir.
// False with a one-line reason when the folder cannot be read. On a card, damage (when given)
// receives what is damaged in the folder.
bool listFolderEntries(const QString& dir, QList<FolderEntryName>& entries, QString& error,
                       fatops::FolderDamage* damage = nullptr);
QString joinPath(const QString& dir, const QString& name);
