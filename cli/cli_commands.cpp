#include "cli/cli_commands.h"

#include "cli/cli_arrange.h"
#include "cli/cli_output.h"
#include "fat/fat_file_ops.h"
#include "fat/ops/long_name.h"
#include "library/musicfilemgr.h"
#include "library/namehelpers.h"
#include "library/savelist.h"
#include "library/songdetails.h"
#include "library/songorders.h"
#include "library/volumelocation.h"

#include <QFileInfo>

#include <cstdio>

#include <string>
#include <vector>

namespace {

// The folder TARGET names, as a MusicFileMgr base dir: "IMAGE::/folder" for an image or device.
// A plain directory stays as it is (a mounted folder).
QString baseDirOfTarget(const QString& target)
{
    VolumeLocation location;
    if (parseVolumeLocation(target, location))
        return volumeLocationText(location);
    if (QFileInfo(target).isDir())
        return target;
    location.volume = target;
    return volumeLocationText(location);
}

// For an image or device: fails with a clear line unless it holds a FAT32 file system.
bool checkFat32Volume(const QString& baseDir)
{
    VolumeLocation location;
    if (!parseVolumeLocation(baseDir, location))
        return true;
    fatops::VolumeProbe probe;
    std::string error;
    if (!fatops::probeVolume(volumePathForFat(location), probe, error)) {
        printError(QStringLiteral("cannot read \"%1\": %2").arg(location.volume, QString::fromStdString(error)));
        return false;
    }
    if (probe.fileSystemName != "FAT32") {
        printError(QStringLiteral("\"%1\" is not a FAT32 volume (%2)")
                       .arg(location.volume, QString::fromStdString(probe.fileSystemName)));
        return false;
    }
    return true;
}

int listEntries(const QString& baseDir)
{
    VolumeLocation location;
    if (!parseVolumeLocation(baseDir, location)) {
        printError(QStringLiteral("\"%1\" is a folder, not a FAT32 image or device").arg(baseDir));
        return 1;
    }
    std::vector<fatops::FolderItem> items;
    std::string error;
    if (!fatops::listFolder(volumePathForFat(location), folderPathForFat(location), items, error)) {
        printError(QStringLiteral("cannot list \"%1\": %2").arg(baseDir, QString::fromStdString(error)));
        return 1;
    }
    for (const fatops::FolderItem& item : items)
        printLine(QString::fromStdU16String(item.name) + (item.isFolder ? QStringLiteral("/") : QString()));
    return 0;
}

// sort's rows in the order --by asks for; false (with the failure printed) when the details it
// needs cannot be read.
bool sortRows(const CliOptions& options, const MusicFileMgr& loadedMgr, QList<SongFileRecord>& rows)
{
    SongArrangement arrangement = options.sortOrder;
    SongDetailsList details;
    const SongOrder order = arrangement.order;
    if (arrangementNeedsTags(order) || arrangementNeedsTimes(order)) {
        QString error;
        if (!readSongDetails(loadedMgr.baseDir(), loadedMgr.fileList(), arrangementNeedsTags(order), details, {},
                             error)) {
            printError(QStringLiteral("cannot read the songs of \"%1\": %2").arg(loadedMgr.baseDir(), error));
            return false;
        }
    }
    if (order == SongOrder::Shuffle && !arrangement.seedGiven) {
        arrangement.seed = newShuffleSeed();
        std::fprintf(stderr, "shuffle seed: %llu\n", static_cast<unsigned long long>(arrangement.seed));
    }
    arrangeSongs(rows, arrangement, details);
    return true;
}

// The rows the writing command arranges; false (with the failure printed) when it cannot.
bool arrangeRows(const CliOptions& options, const MusicFileMgr& loadedMgr, QList<SongFileRecord>& rows)
{
    const QList<SongFileRecord>& loaded = loadedMgr.fileList();
    QStringList unmatched;
    if (options.command == QLatin1String("order")) {
        rows = rowsNamedFirst(loaded, options.names, unmatched);   // unmatched names are skipped
    } else if (options.command == QLatin1String("rm")) {
        rows = rowsWithoutNamed(loaded, options.names, unmatched);
        if (!unmatched.isEmpty()) {
            printError(QStringLiteral("no song named \"%1\"; nothing was changed").arg(unmatched.first()));
            return false;
        }
    } else {
        rows = rowsAsLoaded(loaded);
        if (options.command == QLatin1String("sort"))
            return sortRows(options, loadedMgr, rows);
        else if (options.command == QLatin1String("number"))
            numberRows(rows);
        else if (options.command == QLatin1String("unnumber"))
            unnumberRows(rows);
    }
    return true;
}

// Refuses, before anything is written, new names the file system cannot hold.
bool checkNewNames(const QList<SongFileRecord>& saveList)
{
    for (const SongFileRecord& record : saveList) {
        if (record.deleted || record.newFileName == record.fileName)
            continue;
        std::string reason;
        if (!fatops::isStorableName(record.newFileName.toStdU16String(), reason)) {
            printError(QStringLiteral("cannot rename \"%1\" to \"%2\": %3; nothing was changed")
                           .arg(record.fileName, record.newFileName, QString::fromStdString(reason)));
            return false;
        }
    }
    return true;
}

int saveArrangement(const CliOptions& options, MusicFileMgr& loadedMgr)
{
    QList<SongFileRecord> rows;
    if (!arrangeRows(options, loadedMgr, rows))
        return 1;

    MusicFileMgr saveMgr;
    if (!buildSaveList(loadedMgr.fileList(), rows, saveMgr))
        return 0;   // the folder has no songs: nothing to save
    saveMgr.setBaseDir(loadedMgr.baseDir());
    if (!checkNewNames(saveMgr.fileList()))
        return 1;

    if (options.dryRun) {
        for (const SongFileRecord& record : saveMgr.fileList()) {
            if (!record.deleted)
                printLine(record.newFileName);
        }
        return 0;
    }

    if (saveMgr.saveToDisk() != 0) {
        QString reason = saveMgr.lastError();
        printError(QStringLiteral("save failed: %1").arg(reason));
        return 1;
    }
    const QStringList problems = saveMgr.saveProblems();
    if (!problems.isEmpty()) {
        QString line = problems.first();
        if (problems.size() > 1)
            line += QStringLiteral(" (and %1 more)").arg(problems.size() - 1);
        printError(line + QStringLiteral("; the order was saved without it"));
        return 1;
    }
    return 0;
}

} // namespace

int runCliCommand(const CliOptions& options)
{
    const QString baseDir = baseDirOfTarget(options.target);
    if (!checkFat32Volume(baseDir))
        return 1;
    if (options.command == QLatin1String("ls"))
        return listEntries(baseDir);

    MusicFileMgr mgr;
    mgr.setBaseDir(baseDir);
    if (mgr.loadFromDir() != 0) {
        printError(QStringLiteral("cannot list \"%1\": %2").arg(baseDir, mgr.lastError()));
        return 1;
    }
    if (options.command == QLatin1String("songs")) {
        for (const SongFileRecord& record : mgr.fileList())
            printLine(record.fileName);
        return 0;
    }
    return saveArrangement(options, mgr);
}
