#pragma once
// What the steps of one save share; used by the save's own files only.
#include "fat/journal/save_journal.h"
#include "library/musicfilemgr.h"
#include "library/volumeops.h"

#include <QSet>
#include <QStringList>

#include <string>

// A file to delete or rename that is not the one listed any more.
MusicFileMgr::SaveProblem changedSinceLoading(const SongFileRecord& record);

// The names (folded) that files get from a rename: a file that holds one of them now goes
// through a temporary name first, so that no rename depends on the order of the others.
QSet<QString> namesTakenByRenames(const QList<SongFileRecord>& records);

// One save on an image or device. Every write is held back by the journal until its undo record
// is kept on the computer; the deletions, the renames and the reorder share one opening of the
// volume (its first operation opens it; when that fails, each of them fails with the reason),
// and the journal's commit writes through it too.
struct MusicFileMgr::SaveRun {
    SaveRun(const VolumeLocation& location, const std::string& recordDir)
        : location(location)
        , volumeDir(volumeLocationText(location))
        , volumePath(volumePathForFat(location))
        , journal(volumePath, recordDir)
        , batch(volumeops::folderBatch(volumePath, folderPathForFat(location)))
    {
    }

    const VolumeLocation& location;
    const QString volumeDir;
    const std::string volumePath;
    savejournal::SaveJournal journal;
    const std::unique_ptr<volume::FolderBatch> batch;
    QStringList renamed, deleted;   // what the record's summary tells
    int steps = 1, done = 0;        // every deletion and rename, and the directory's rewrite
};
