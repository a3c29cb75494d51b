// The save's plan: the whole arrangement checked before the card is touched, the steps it
// takes and the order it writes.
#include "library/musicfilemgr.h"

#include "fat/entry.h"
#include "fat/ops/long_name.h"
#include "library/savesteps.h"

#include <QDebug>
#include <QHash>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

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
    // Told in list order: the first song that cannot be named so, or that would take the name
    // of a song before it.
    const NameClash clash = firstNameClash();
    for (int i = 0; i < _fileList.size() && (clash.later < 0 || i <= clash.later); ++i) {
        const SongFileRecord& record = _fileList[i];
        std::string why;
        if (!record.deleted && record.newFileName != record.fileName
            && !fatops::isStorableName(record.newFileName.toStdU16String(), why))
            return refuse(QStringLiteral("cannot rename \"%1\" to \"%2\": %3")
                              .arg(record.fileName, record.newFileName, QString::fromStdString(why)));
    }
    if (clash.later >= 0)
        return refuse(QStringLiteral("\"%1\" and \"%2\" would both be named \"%3\"")
                          .arg(_fileList[clash.earlier].fileName, _fileList[clash.later].fileName,
                               _fileList[clash.later].newFileName));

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

MusicFileMgr::NameClash MusicFileMgr::firstNameClash() const
{
    // The songs kept, sorted by the hash of their names after the save as the file system
    // compares them (18,000 names are checked at every save: one folding buffer and a sort of
    // numbers cost less than a string per name in a hash table); only songs of one hash are
    // compared by name.
    std::vector<std::pair<uint, int>> byHash;
    byHash.reserve(static_cast<size_t>(_fileList.size()));
    std::u16string folded;
    for (int i = 0; i < _fileList.size(); ++i) {
        const QString& name = _fileList[i].newFileName;
        if (_fileList[i].deleted)
            continue;
        folded.assign(reinterpret_cast<const char16_t*>(name.utf16()), static_cast<size_t>(name.size()));
        fat::foldAsciiCaseInPlace(folded.data(), folded.size());
        byHash.emplace_back(qHashBits(folded.data(), folded.size() * sizeof(char16_t)), i);
    }
    std::sort(byHash.begin(), byHash.end());
    // Within a run of one hash (in list order), each song clashes with the first before it
    // of the same name; the clash told is the one whose later song comes first in the list.
    NameClash clash;
    for (size_t start = 0, end = 0; start < byHash.size(); start = end) {
        for (end = start + 1; end < byHash.size() && byHash[end].first == byHash[start].first; ++end)
            for (size_t k = start; k < end; ++k) {
                const int earlier = byHash[k].second, later = byHash[end].second;
                if (foldedName(_fileList[earlier].newFileName) != foldedName(_fileList[later].newFileName))
                    continue;
                if (clash.later < 0 || later < clash.later)
                    clash = {earlier, later};
                break;
            }
    }
    return clash;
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
