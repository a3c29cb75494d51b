/*
 * Words the deletions and renames a save could not do for the user, and empties or sets the folder
 * the manager works on.
 */
#include "library/musicfilemgr.h"

#include "library/volumelocation.h"

#include <QStringList>

QString MusicFileMgr::SaveProblem::text() const
{
    if (newFileName.isEmpty())
        return QStringLiteral("cannot delete \"%1\": %2").arg(fileName, reason);
    // All three strings go into one arg() call, so a "%1" inside a file name is not filled in.
    return QStringLiteral("cannot rename \"%1\" to \"%2\": %3").arg(fileName, newFileName, reason);
}

QStringList MusicFileMgr::saveProblems() const
{
    QStringList lines;
    for (const SaveProblem& p : _saveProblems)
        lines << p.text();
    return lines;
}

void MusicFileMgr::clear()
{
    _fileList.clear();
    _leftovers.clear();
    _leftoversToDelete.clear();
    _baseDir.clear();
    _location = FolderLocation();
    _loadedVolume.reset();
    _loadedMount.reset();
}

void MusicFileMgr::setBaseDir(const QString& dir)
{
    _baseDir = dir;
    _location = locateFolder(dir);
}
