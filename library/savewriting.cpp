// The save on an image or device: the deletions, the renames and the reorder through one
// opening of the volume, held back until the undo record is kept, then written.
#include "library/musicfilemgr.h"

#include "library/savehistory.h"
#include "library/savesteps.h"

#include <QDebug>
#include <QFile>
#include <QVector>

#include <algorithm>
#include <string>
#include <vector>

MusicFileMgr::SaveProblem changedSinceLoading(const SongFileRecord& record)
{
    return MusicFileMgr::SaveProblem{
        record.fileName, record.deleted ? QString() : record.newFileName,
        QStringLiteral("it is no longer the file that was loaded (removed, replaced or changed since)"), true};
}

int MusicFileMgr::saveOnVolume(const VolumeLocation& location, bool reorder, SaveMode mode)
{
    // A save interrupted earlier is put back first; a save on top of half-written sectors
    // could not be put back itself. A dry run writes nothing, not even that.
    if (mode == SaveMode::Write && !recoverBeforeSave(volumeLocationText(location)))
        return 1;
    SaveRun run(location, QFile::encodeName(undoRecordDir()).toStdString());
    if (_loadedVolume)
        run.batch->expectVolume(*_loadedVolume);
    const bool acts = reorder || changesFiles();
    if (acts && (!checkMountedCard(run) || !openFolder(run)))
        return 1;
    qDebug() << "MusicFileMgr::saveToDisk(): fatFileSystem.initFDT() OK.";
    if (acts)
        setAsideChangedEntries(run);
    run.steps = saveSteps();
    // The deletions and renames change the folder in memory only; the reorder (or finish)
    // writes the outcome so that the card is whole after every single write.
    run.batch->writeFolderAsCopy();
    if (!deleteFiles(run))
        return 1;
    // The renames change the directory in memory only (their FAT changes and new directory
    // clusters are written as they go) and the reorder writes it once, rather than once per
    // rename. The deletions before wrote theirs, so that each entry goes before its clusters.
    if (reorder)
        run.batch->writeDirectoryOnReorderOnly();
    if (!renameFiles(run) || !writeFolder(run, reorder))
        return 1;
    if (mode == SaveMode::DryRun) {
        qDebug() << "MusicFileMgr::saveToDisk(): dry run, nothing written.";
        return 0;   // the journal's end drops what it held back
    }
    return commitSave(run, reorder);
}

bool MusicFileMgr::recoverBeforeSave(const QString& volumeDir)
{
    if (recoverInterruptedSaves(volumeDir, _recoveryNotes, _lastError))
        return true;
    qCritical() << "MusicFileMgr::saveToDisk(): the card cannot be saved now:" << _lastError;
    // A save of another Kavrin holding the card is told as it is, not as a card in use.
    _failure = saveRunningOn(volumeDir) ? VolumeFailure::Other : diagnoseVolumeFailure(volumeDir, _failureDetail);
    return false;
}

bool MusicFileMgr::checkMountedCard(SaveRun& run)
{
    // A mounted folder that the system listed (its device could not be read then): the boot
    // record and the device, read now that the save holds the device, must be the card the
    // system named at loading (its serial number, label and the device's size).
    if (_loadedVolume || !_loadedMount || !_location.isMounted())
        return true;
    volume::VolumeProbe probe;
    std::string probeError;
    if (!volumeops::probeBootRecord(run.volumePath, probe, probeError))
        return true;
    DiskInfo now;
    now.volumeName = QString::fromStdU16String(probe.label);
    now.serialNumber = probe.serialNumber;
    now.size = probe.deviceSize;
    if (sameCard(now, *_loadedMount))
        return true;
    refuse(QStringLiteral("the card is not the one that was loaded (another card at the same place?)"),
           VolumeFailure::CardChanged);
    return false;
}

bool MusicFileMgr::openFolder(SaveRun& run)
{
    std::string openError;
    if (run.batch->open(openError))
        return true;
    qCritical() << "MusicFileMgr::saveToDisk(): the folder cannot be opened:" << QString::fromStdString(openError);
    if (run.batch->volumeChanged())
        refuse(QStringLiteral("the card is not the one that was loaded (another card at the same place?)"),
               VolumeFailure::CardChanged);
    else if (run.batch->folderMissing())
        refuse(QStringLiteral("the folder is no longer on the card"), VolumeFailure::FolderGone);
    else {
        run.batch->close();
        refuse(QString::fromStdString(openError), diagnoseVolumeFailure(run.volumeDir, _failureDetail));
    }
    return false;
}

void MusicFileMgr::setAsideChangedEntries(SaveRun& run)
{
    // Files the system's readdir listed: each one to delete or rename must still be, on the
    // device the save now holds, a file of the size the system told at loading, and the
    // operations below act on exactly that entry; one that is not is told and left alone.
    // (Modification times are not compared here: the system converts FAT's local times with
    // a time zone of the mount's own, which the device does not record.)
    QList<SaveProblem> changed;
    for (int i = _fileList.size() - 1; i >= 0; --i) {
        SongFileRecord& record = _fileList[i];
        if (!record.listed || !record.entry.empty() || (!record.deleted && record.newFileName == record.fileName))
            continue;
        std::string error;
        uint64_t size = 0;
        if (run.batch->findFile(record.fileName.toStdU16String(), record.entry, size, error)
            && size == static_cast<uint64_t>(record.listed->size))
            continue;
        qDebug() << "MusicFileMgr::saveToDisk():" << record.fileName << "is not the file that was listed:"
                 << (error.empty() ? QStringLiteral("%1 bytes instead of %2").arg(size).arg(record.listed->size)
                                   : QString::fromStdString(error));
        changed.prepend(changedSinceLoading(record));
        _fileList.removeAt(i);
    }
    _saveProblems.append(changed);
}

void MusicFileMgr::stepDone(SaveRun& run)
{
    if (_progress)
        _progress(++run.done, run.steps);
}

bool MusicFileMgr::deleteFiles(SaveRun& run)
{
    // Any deletion or rename that fails (but for a file gone since loading, which is told) stops
    // the save: none of what the journal holds back is written.
    for (const QString& name : _leftoversToDelete) {
        stepDone(run);
        std::string error;
        if (run.batch->deleteFile(name.toStdU16String(), error)) {
            run.deleted.append(name);
            continue;
        }
        // The files beside the songs are a clean-up of their own: one that stays is told.
        qCritical("MusicFileMgr::saveToDisk(): remove file failed:%s", joinPath(run.volumeDir, name).toUtf8().constData());
        _saveProblems.append(SaveProblem{name, QString(), QString::fromStdString(error), false});
    }
    for (SongFileRecord& record : _fileList) {
        if (!record.deleted)
            continue;
        stepDone(run);
        std::string error;
        bool missing = false;
        const bool ok = !record.entry.empty() ? run.batch->deleteEntry(record.entry, error, missing)
                                              : run.batch->deleteFile(record.fileName.toStdU16String(), error);
        if (ok) {
            run.deleted.append(record.fileName);
            continue;
        }
        const QString path = joinPath(run.volumeDir, record.fileName);
        qCritical("MusicFileMgr::saveToDisk(): remove file failed:%s", path.toUtf8().constData());
        qDebug() << "MusicFileMgr::saveToDisk(): reason:" << QString::fromStdString(error);
        const SaveProblem problem{record.fileName, QString(), QString::fromStdString(error), missing};
        if (!missing) {
            refuse(problem.text());
            return false;
        }
        _saveProblems.append(problem);
    }
    return true;
}

bool MusicFileMgr::renameFiles(SaveRun& run)
{
    const QSet<QString> wanted = namesTakenByRenames(_fileList);
    int temporaries = 0;
    QVector<QString> via(_fileList.size());      // the temporary name a file carries meanwhile
    QVector<bool> gone(_fileList.size(), false);
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < _fileList.size(); ++i) {
            SongFileRecord& record = _fileList[i];
            if (record.deleted || record.newFileName == record.fileName || gone[i])
                continue;
            QString target = record.newFileName;
            if (pass == 1)
                stepDone(run);
            if (pass == 0) {
                if (!wanted.contains(foldedName(record.fileName)))
                    continue;
                target = QStringLiteral("kavrin-renaming-%1.tmp").arg(++temporaries);
            }
            std::string error;
            bool missing = false;
            bool ok;
            if (!record.entry.empty()) {
                volume::FileKey renamedKey;
                ok = run.batch->renameEntry(record.entry, target.toStdU16String(), renamedKey, error, missing);
                if (ok)
                    record.entry = renamedKey;
            } else {
                const QString current = via[i].isEmpty() ? record.fileName : via[i];
                ok = run.batch->renameFile(current.toStdU16String(), target.toStdU16String(), error);
            }
            if (ok) {
                if (pass == 0)
                    via[i] = target;
                else
                    run.renamed.append(record.fileName + QStringLiteral(" -> ") + record.newFileName);
                continue;
            }
            qDebug() << "MusicFileMgr::saveToDisk()： rename file failed: " << record.fileName
                     << " new name:" << record.newFileName;
            qDebug() << "MusicFileMgr::saveToDisk(): reason:" << QString::fromStdString(error);
            const SaveProblem problem{record.fileName, record.newFileName, QString::fromStdString(error), missing};
            if (!missing) {
                refuse(problem.text());
                return false;
            }
            _saveProblems.append(problem);
            gone[i] = true;
        }
    }
    return true;
}

bool MusicFileMgr::writeFolder(SaveRun& run, bool reorder)
{
    std::string error;
    if (reorder) {
        std::vector<volume::OrderItem> order;
        buildOrder(order);
        stepDone(run);
        if (run.batch->reorder(order, error)) {
            qDebug() << "MusicFileMgr::saveToDisk(): fatFileSystem.flushDataToDevice() OK.";
            return true;
        }
        qCritical() << "MusicFileMgr::saveToDisk(): fatFileSystem.flushDataToDevice() Failed!";
    } else if (run.batch->finish(error)) {
        return true;
    }
    refuse(QStringLiteral("writing the folder's directory failed: %1").arg(QString::fromStdString(error)),
           VolumeFailure::Other);
    return false;
}

int MusicFileMgr::commitSave(SaveRun& run, bool reorder)
{
    std::string inPlaceReason;
    if (run.batch->wroteInPlace(&inPlaceReason)) {
        qDebug() << "MusicFileMgr::saveToDisk(): the directory was written in place:" << inPlaceReason.c_str();
        _saveNotes.append(QString::fromStdString(inPlaceReason)
                          + QStringLiteral(", so it was rewritten in place: pulled out during the save, the card is "
                                           "put back only by this program on this computer"));
    }
    const auto songsInOrder =
        std::count_if(_fileList.cbegin(), _fileList.cend(), [](const SongFileRecord& r) { return !r.deleted; });
    run.journal.describe(run.location.folder.toStdString(),
                         saveSummary(QStringLiteral("/") + run.location.folder,
                                     reorder ? static_cast<int>(songsInOrder) : -1, run.renamed, run.deleted)
                             .toStdString());
    std::string commitError;
    if (!run.journal.commit(commitError)) {
        qCritical() << "MusicFileMgr::saveToDisk(): writing the save failed:" << QString::fromStdString(commitError);
        _lastError = QString::fromStdString(commitError);
        run.batch->close();
        _failure = saveRunningOn(run.volumeDir) ? VolumeFailure::Other : diagnoseVolumeFailure(run.volumeDir, _failureDetail);
        return 1;
    }
    run.batch->close();
    qDebug() << "MusicFileMgr::saveToDisk() end.";
    return 0;
}
