// The save's plan: the whole arrangement checked before the card is touched, the steps it
// takes and the order it writes.
#include "library/musicfilemgr.h"

#include "fat/ops/long_name.h"
#include "library/savesteps.h"

#include <QDebug>
#include <QHash>

#include <algorithm>
#include <string>

int MusicFileMgr::saveToDisk(SaveMode mode)
{
    return save(true, mode);
}

int MusicFileMgr::deleteLeftovers()
{
    return save(false, SaveMode::Write);
}

// A save that cannot be done in full is refused as a whole; the journal holds back every write
// until its commit, so nothing has reached the card.
int MusicFileMgr::refuse(const QString& why, VolumeFailure failure)
{
    _lastError = why + QStringLiteral("; nothing was written");
    _failure = failure;
    qCritical() << "MusicFileMgr::saveToDisk(): refused:" << _lastError;
    return 1;
}

int MusicFileMgr::save(bool reorder, SaveMode mode)
{
    _saveProblems.clear();
    _recoveryNotes.clear();
    _saveNotes.clear();
    _lastError.clear();
    _failure = VolumeFailure::None;
    _failureDetail.clear();
    if (_baseDir.isEmpty()) {
        _lastError = QStringLiteral("no folder is loaded");
        _failure = VolumeFailure::Other;
        qCritical() << "MusicFileMgr::saveToDisk(): _baseDir is empty!";
        return 1;
    }
    // The whole arrangement is checked before the card is touched (a mounted one before it is
    // unmounted): every new name one that FAT can hold, and no two songs with one name afterwards.
    QHash<QString, QString> finalNames;   // folded name after the save -> the file that gets it
    for (const SongFileRecord& record : _fileList) {
        if (record.deleted)
            continue;
        std::string why;
        if (record.newFileName != record.fileName && !fatops::isStorableName(record.newFileName.toStdU16String(), why))
            return refuse(QStringLiteral("cannot rename \"%1\" to \"%2\": %3")
                              .arg(record.fileName, record.newFileName, QString::fromStdString(why)));
        const QString folded = foldedName(record.newFileName);
        auto it = finalNames.constFind(folded);
        if (it != finalNames.constEnd())
            return refuse(QStringLiteral("\"%1\" and \"%2\" would both be named \"%3\"")
                              .arg(it.value(), record.fileName, record.newFileName));
        finalNames.insert(folded, record.fileName);
    }

    _newMountPoint.clear();
    if (_location.isMounted())
        return saveOnMountedVolume(reorder, mode);
    if (_location.kind != LocationKind::Volume) {
        _lastError = QStringLiteral("\"%1\" is neither a folder of a mounted volume nor a folder of an image or device")
                         .arg(_baseDir);
        _failure = VolumeFailure::FolderGone;
        qCritical() << "MusicFileMgr::saveToDisk():" << _lastError;
        return 1;
    }
    return saveOnVolume(_location.volume, reorder, mode);
}

bool MusicFileMgr::changesFiles() const
{
    return !_leftoversToDelete.isEmpty()
        || std::any_of(_fileList.begin(), _fileList.end(),
                       [](const SongFileRecord& r) { return r.deleted || r.newFileName != r.fileName; });
}

int MusicFileMgr::saveSteps() const
{
    int steps = 1 + _leftoversToDelete.size();
    for (const SongFileRecord& record : _fileList)
        steps += (record.deleted ? 1 : 0) + (record.newFileName != record.fileName ? 1 : 0);
    return steps;
}

QSet<QString> namesTakenByRenames(const QList<SongFileRecord>& records)
{
    QSet<QString> wanted;
    for (const SongFileRecord& record : records)
        if (!record.deleted && record.newFileName != record.fileName)
            wanted.insert(foldedName(record.newFileName));
    return wanted;
}

void MusicFileMgr::buildOrder(std::vector<volume::OrderItem>& order) const
{
    // The order names each file by its entry where the list knows it, else by its name.
    order.reserve(static_cast<size_t>(_folderOrder.size() + _fileList.size()));
    for (const QString& folder : _folderOrder)
        order.push_back({folder.toStdU16String(), volume::FileKey(), true});
    for (const SongFileRecord& record : _fileList) {
        if (!record.deleted)
            order.push_back({record.newFileName.toStdU16String(), record.entry});
    }
}
