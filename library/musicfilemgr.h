#pragma once
#include "library/diskinfo.h"
#include "library/songfilerecord.h"
#include "library/volumelocation.h"
#include "volume/volume_engine.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// Why a volume could not be read or written, as the window names it to the user.
enum class VolumeFailure {
    None,
    Other,              // see lastError()
    Missing,            // no image file or device at that path
    InUse,              // another program holds it (or it is mounted)
    PermissionDenied,   // the detail tells what would allow it
    NotFat32,           // the detail names the file system found ("ext4", "FAT16", ...)
    MountedElsewhere,   // a mount of the card in another mount namespace keeps it (the detail: its process, "sleep 42")
    CardChanged,        // another card than the one loaded
    FolderGone,         // the folder is no longer on the card
    SaveImpossible,     // the arrangement cannot be saved in full (names, room, read-only files...)
};

// A save that writes, or one that does everything but the writing and tells how it would end.
enum class SaveMode { Write, DryRun };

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
    // The sub-folders saveToDisk puts first among the folder's sub-folders, in this order (names
    // matched ignoring the case of ASCII letters); the others stay behind in their order. Empty:
    // the sub-folders keep their order.
    void setFolderOrder(const QStringList& names) { _folderOrder = names; }
    // After saveToDisk on a mounted folder: where the volume was mounted again, when that is a
    // different place than before (empty otherwise).
    QString newMountPoint() const { return _newMountPoint; }
    // After a failed saveToDisk on a mounted folder: the volume could not be unmounted because a
    // program uses a file or folder of it (nothing was changed).
    bool volumeInUse() const { return _volumeInUse; }
    // Checks the whole arrangement, then deletes, renames and reorders; a save that cannot be done
    // in full writes nothing (result 1). A file gone since loading is passed over and told in
    // saveProblems(); the rest is saved. A folder of a mounted volume is unmounted first, saved
    // on its device and mounted again; baseDir() then names the folder under the mount point it
    // has now.
    int saveToDisk(SaveMode mode = SaveMode::Write);
    // One line per deletion or rename that the last saveToDisk could not do (those do not change
    // its result), e.g. "cannot rename \"a.mp3\" to \"b.mp3\": ...".
    QStringList saveProblems() const;
    // The same, one by one.
    struct SaveProblem {
        QString fileName;
        QString newFileName;   // the name it was to get; empty for a deletion
        QString reason;
        bool gone = false;     // the file was no longer in the folder
        QString text() const;
    };
    QList<SaveProblem> saveProblemList() const { return _saveProblems; }
    // What the last loadFromDir or saveToDisk did first to put back a save that had been
    // interrupted, one line each (to be told to the user).
    QStringList recoveryNotes() const { return _recoveryNotes; }
    // How the last saveToDisk had to write, where the user should know it, one line each (e.g.
    // a card without free space for a copy of the folder's directory).
    QStringList saveNotes() const { return _saveNotes; }
    // What the last loadFromDir found damaged in the folder, one line each (empty when nothing
    // is). A folder that a save would refuse is loaded read-only.
    QStringList damageNotes() const { return _damageNotes; }
    bool isReadOnly() const { return _readOnly; }
    // One-line reason of the last failed loadFromDir or saveToDisk.
    QString lastError() const { return _lastError; }
    // Its kind, and what the kind needs said (the file system found, what would allow access).
    VolumeFailure failure() const { return _failure; }
    QString failureDetail() const { return _failureDetail; }

    // What told the loaded card and folder from others when the folder was listed (images and
    // devices only). A save given it writes nothing to another card put in at the same path.
    std::optional<volume::VolumeStamp> loadedVolume() const { return _loadedVolume; }
    void setLoadedVolume(const std::optional<volume::VolumeStamp>& stamp) { _loadedVolume = stamp; }
    // The folder, volume and loaded card of another manager (the save list takes the loaded one's).
    void takeFolderOf(const MusicFileMgr& loaded)
    {
        _baseDir = loaded._baseDir;
        _location = loaded._location;
        _diskInfo = loaded._diskInfo;
        _loadedVolume = loaded._loadedVolume;
        _loadedMount = loaded._loadedMount;
    }

    static bool getDiskInfo(const QString& rootPath, DiskInfo& info);
    static int findDefaultUDiskVolume(DiskInfo& info);
    static void findFat32Volumes(QList<DiskInfo>& list);

private:
    int refuse(const QString& why, VolumeFailure failure = VolumeFailure::SaveImpossible);
    int save(bool reorder, SaveMode mode);
    int saveOnVolume(const VolumeLocation& location, bool reorder, SaveMode mode);
    int saveOnMountedVolume(bool reorder, SaveMode mode);

    // The steps of a save on an image or device, in this order (see savewriting.cpp). Each
    // returns false once the save is refused (_lastError tells why).
    struct SaveRun;
    bool recoverBeforeSave(const QString& volumeDir);
    bool checkMountedCard(SaveRun& run);
    bool openFolder(SaveRun& run);
    void setAsideChangedEntries(SaveRun& run);
    bool deleteFiles(SaveRun& run);
    bool renameFiles(SaveRun& run);
    bool writeFolder(SaveRun& run, bool reorder);
    int commitSave(SaveRun& run, bool reorder);
    void stepDone(SaveRun& run);
    // The save's plan (see saveplan.cpp).
    struct NameClash {
        int earlier = -1, later = -1;   // two songs of _fileList that would carry one name; -1: none
    };
    NameClash firstNameClash() const;
    bool changesFiles() const;
    int saveSteps() const;
    void buildOrder(std::vector<volume::OrderItem>& order) const;

    QList<SongFileRecord> _fileList;
    QStringList _leftovers;
    QStringList _leftoversToDelete;
    QStringList _folderOrder;
    QString _baseDir;
    FolderLocation _location;
    QString _newMountPoint;
    bool _volumeInUse = false;
    DiskInfo _diskInfo;
    QList<SaveProblem> _saveProblems;
    QStringList _recoveryNotes;
    QStringList _saveNotes;
    QStringList _damageNotes;
    bool _readOnly = false;
    QString _lastError;
    std::function<void(int, int)> _progress;
    VolumeFailure _failure = VolumeFailure::None;
    QString _failureDetail;
    std::optional<volume::VolumeStamp> _loadedVolume;
    // A mounted folder: its volume as the system told it when the folder was listed.
    std::optional<DiskInfo> _loadedMount;
};

bool isMusicFile(const QString& name);

// One entry of a folder as listed.
struct FolderEntryName {
    QString name;
    bool isFolder = false;
    volume::FileKey key;                // which entry it is (images and devices)
    std::optional<ListedFile> listed;   // files of a mounted folder listed through readdir
    QDateTime modified;                 // its last write as recorded; invalid when not known
};
// The folder's entries (files and sub-folders) in on-disk order; dir as MusicFileMgr's base dir.
// False with a one-line reason when the folder cannot be read. On a card, damage (when given)
// receives what is damaged in the folder, and stamp what tells the card and folder from others.
bool listFolderEntries(const QString& dir, QList<FolderEntryName>& entries, QString& error,
                       volume::FolderDamage* damage = nullptr, std::optional<volume::VolumeStamp>* stamp = nullptr);
// For a mounted folder listed through readdir: every record the save would delete or rename
// whose name no longer holds the file that was listed (gone, or another size or modification
// time) is taken out of records, so that nothing is done to it, and told in problems.
void setAsideChangedFiles(const QString& dir, QList<SongFileRecord>& records,
                          QList<MusicFileMgr::SaveProblem>& problems);
// Whether a volume as seen now (serial number, label, size in bytes) is the one seen when the
// folder was loaded. A label "NO NAME" is none; a size that either side does not know is not
// compared.
bool sameCard(const DiskInfo& now, const DiskInfo& loaded);
// The name as the file system compares names: ASCII letters folded to lower case.
QString foldedName(const QString& name);
// Looks at the volume of baseDir to tell why it could not be used: missing, in use, not
// permitted (detail: what would allow it), not FAT32 (detail: the file system found); Other when
// it can be opened and locked after all.
VolumeFailure diagnoseVolumeFailure(const QString& baseDir, QString& detail);
QString joinPath(const QString& dir, const QString& name);
