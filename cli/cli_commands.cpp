#include "cli/cli_commands.h"

#include "cli/cli_arrange.h"
#include "cli/cli_output.h"
#include "library/volumeops.h"
#include "fat/ops/long_name.h"
#include "fat/engine_settings.h"
#include "fat/fat_file_ops.h"
#include "library/cleanup.h"
#include "library/musicfilemgr.h"
#include "library/namehelpers.h"
#include "library/playlist.h"
#include "library/savehistory.h"
#include "library/savelist.h"
#include "library/songdetails.h"
#include "library/songorders.h"
#include "library/volumelocation.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <cstdio>

#include <string>
#include <vector>

namespace {

// With -r every line tells its folder: "FOLDER: ...". Empty when one folder is worked on.
QString gFolderLabel;

// A failure of the folder being worked on, on standard error.
void reportError(const QString& text)
{
    printError(gFolderLabel.isEmpty() ? text : gFolderLabel + QStringLiteral(": ") + text);
}

// What a command did in its folder: nothing with one folder (the exit status tells), one line
// with -r.
void reportDone(const QString& text)
{
    if (!gFolderLabel.isEmpty())
        printLine(gFolderLabel + QStringLiteral(": ") + text);
}

// order --playlist: the playlist, read once before any folder is worked on.
Playlist gPlaylist;

// A name --dry-run prints: alone with one folder, indented under the folder's line with -r.
void printDryRunName(const QString& name)
{
    printLine(gFolderLabel.isEmpty() ? name : QStringLiteral("  ") + name);
}

// The folder TARGET names, as a MusicFileMgr base dir: "IMAGE::/folder" for an image or device,
// the folder itself on a mounted volume.
QString baseDirOfTarget(const FolderLocation& where, const QString& target)
{
    if (where.kind == LocationKind::Volume)
        return volumeLocationText(where.volume);
    return target;
}

// Fails with a clear line unless the target lies on a FAT32 or exFAT file system.
bool checkArrangeableVolume(const FolderLocation& where, const QString& target)
{
    if (where.kind == LocationKind::Invalid) {
        printError(QStringLiteral("\"%1\" is neither a folder nor a FAT or exFAT image or device").arg(target));
        return false;
    }
    if (where.isMounted()) {
        DiskInfo info;
        if (!MusicFileMgr::getDiskInfo(where.mountPoint, info)) {
            printError(QStringLiteral("cannot tell the file system of \"%1\"").arg(where.mountPoint));
            return false;
        }
        if (!info.isArrangeable()) {
            printError(QStringLiteral("\"%1\" is not on a FAT or exFAT volume (%2 at %3)")
                           .arg(target, info.fileSystemName, where.mountPoint));
            return false;
        }
        return true;
    }
    const VolumeLocation& location = where.volume;
    volume::VolumeProbe probe;
    std::string error;
    // Only the file system's type is wanted: the boot sector is enough.
    if (!volumeops::probeBootRecord(volumePathForFat(location), probe, error)) {
        printError(QStringLiteral("cannot read \"%1\": %2").arg(location.volume, QString::fromStdString(error)));
        return false;
    }
    if (!DiskInfo::isArrangeableName(QString::fromStdString(probe.fileSystemName))) {
        printError(QStringLiteral("\"%1\" is not a FAT or exFAT volume (%2)")
                       .arg(location.volume, QString::fromStdString(probe.fileSystemName)));
        return false;
    }
    return true;
}

int listEntries(const FolderLocation& where, const QString& baseDir)
{
    if (where.isMounted()) {
        // The kernel's readdir keeps the directory's on-disk order.
        QDirIterator it(baseDir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        if (!QFileInfo(baseDir).isReadable()) {
            printError(QStringLiteral("cannot list \"%1\": not readable").arg(baseDir));
            return 1;
        }
        while (it.hasNext()) {
            it.next();
            printLine(it.fileName() + (it.fileInfo().isDir() ? QStringLiteral("/") : QString()));
        }
        return 0;
    }
    const VolumeLocation& location = where.volume;
    std::vector<volume::FolderItem> items;
    std::string error;
    if (!volumeops::listFolder(volumePathForFat(location), folderPathForFat(location), items, error)) {
        printError(QStringLiteral("cannot list \"%1\": %2").arg(baseDir, QString::fromStdString(error)));
        return 1;
    }
    for (const volume::FolderItem& item : items)
        printLine(QString::fromStdU16String(item.name) + (item.isFolder ? QStringLiteral("/") : QString()));
    return 0;
}

// The sub-folders of the loaded folder in on-disk order, as records (old index = position) with
// their entries' times; false (with the failure printed) when they cannot be listed.
bool folderRecords(const MusicFileMgr& loadedMgr, QList<SongFileRecord>& records, SongDetailsList& times)
{
    QList<FolderEntryName> entries;
    QString error;
    if (!listFolderEntries(loadedMgr.baseDir(), entries, error)) {
        reportError(QStringLiteral("cannot list the folders of \"%1\": %2").arg(loadedMgr.baseDir(), error));
        return false;
    }
    subFolderRecords(entries, records, times);
    return true;
}

// sort's rows in the order --by asks for, and with --folders the sub-folders in that order too;
// false (with the failure printed) when the details it needs cannot be read.
bool sortRows(const CliOptions& options, const MusicFileMgr& loadedMgr, QList<SongFileRecord>& rows,
              QStringList& folderOrder)
{
    SongArrangement arrangement = options.sortOrder;
    SongDetailsList details;
    const SongOrder order = arrangement.order;
    QList<SongFileRecord> folders;
    SongDetailsList folderTimes;
    if (options.folders && !folderRecords(loadedMgr, folders, folderTimes))
        return false;
    if (arrangementNeedsTags(order) || arrangementNeedsTimes(order)) {
        QString error;
        if (!readSongDetails(loadedMgr.baseDir(), loadedMgr.fileList(), arrangementNeedsTags(order), details, {},
                             error)) {
            reportError(QStringLiteral("cannot read the songs of \"%1\": %2").arg(loadedMgr.baseDir(), error));
            return false;
        }
    }
    if (order == SongOrder::Shuffle && !arrangement.seedGiven) {
        arrangement.seed = newShuffleSeed();
        std::fprintf(stderr, "shuffle seed: %llu\n", static_cast<unsigned long long>(arrangement.seed));
    }
    arrangeSongs(rows, arrangement, details);
    arrangeSongs(folders, arrangement, folderTimes);
    for (const SongFileRecord& folder : folders)
        folderOrder.append(folder.fileName);
    return true;
}

// The rows the writing command arranges; false (with the failure printed) when it cannot.
// closing: a line to print once the arrangement is saved (what a playlist matched).
// folderOrder: the sub-folders to put first, in order (order's NAMEs ending in "/", sort --folders).
bool arrangeRows(const CliOptions& options, const MusicFileMgr& loadedMgr, QList<SongFileRecord>& rows,
                 QString& closing, QStringList& folderOrder)
{
    const QList<SongFileRecord>& loaded = loadedMgr.fileList();
    QStringList unmatched;
    if (options.command == QLatin1String("order") && !options.playlist.isEmpty()) {
        rows = rowsAsLoaded(loaded);
        closing = playlistMatchSummary(arrangeByPlaylist(rows, gPlaylist));
    } else if (options.command == QLatin1String("order")) {
        QStringList songs;
        QStringList folderNames;
        for (const QString& name : options.names) {
            if (name.endsWith(QLatin1Char('/')) && name.size() > 1)
                folderNames.append(name.chopped(1));
            else
                songs.append(name);
        }
        rows = rowsNamedFirst(loaded, songs, unmatched);   // unmatched names are skipped
        if (!folderNames.isEmpty()) {
            // The whole new order of the sub-folders, so that a dry run shows it.
            QList<SongFileRecord> folders;
            SongDetailsList times;
            if (!folderRecords(loadedMgr, folders, times))
                return false;
            for (const SongFileRecord& folder : rowsNamedFirst(folders, folderNames, unmatched))
                folderOrder.append(folder.fileName);
        }
    } else if (options.command == QLatin1String("rm")) {
        QStringList ambiguous;
        rows = rowsWithoutNamed(loaded, options.names, unmatched, ambiguous);
        if (!ambiguous.isEmpty()) {
            reportError(ambiguous.first() + QStringLiteral("; nothing was changed"));
            return false;
        }
        if (!unmatched.isEmpty()) {
            reportError(QStringLiteral("no song named \"%1\"; nothing was changed").arg(unmatched.first()));
            return false;
        }
    } else {
        rows = rowsAsLoaded(loaded);
        if (options.command == QLatin1String("sort"))
            return sortRows(options, loadedMgr, rows, folderOrder);
        else if (options.command == QLatin1String("number"))
            numberRows(rows);
        else if (options.command == QLatin1String("unnumber"))
            unnumberRows(rows);
    }
    return true;
}

// The first of a save's problems, and how many more there were.
QString problemsLine(const QStringList& problems)
{
    QString line = problems.first();
    if (problems.size() > 1)
        line += QStringLiteral(" (and %1 more)").arg(problems.size() - 1);
    return line;
}

// Where a mounted volume was mounted again by the last save, when somewhere else than before
// (a desktop user's stick comes back where udisks2 mounts it); -r goes on there.
QString gNewMountPoint;

void tellNewMountPoint(const MusicFileMgr& saveMgr)
{
    if (saveMgr.newMountPoint().isEmpty())
        return;
    gNewMountPoint = saveMgr.newMountPoint();
    std::fprintf(stderr, "mounted again at %s\n", gNewMountPoint.toUtf8().constData());
}

int saveArrangement(const CliOptions& options, MusicFileMgr& loadedMgr)
{
    QList<SongFileRecord> rows;
    QString closing;
    QStringList folderOrder;
    if (!arrangeRows(options, loadedMgr, rows, closing, folderOrder))
        return 1;

    MusicFileMgr saveMgr;
    if (!buildSaveList(loadedMgr.fileList(), rows, saveMgr) && folderOrder.isEmpty()) {
        reportDone(QStringLiteral("no songs"));
        if (!closing.isEmpty())
            printLine(closing);
        return 0;   // the folder has no songs: nothing to save
    }
    saveMgr.takeFolderOf(loadedMgr);
    saveMgr.setFolderOrder(folderOrder);

    // A dry run goes through the whole save but for the writing, so it fails where the save
    // would, with the same reason.
    const int saved = saveMgr.saveToDisk(options.dryRun ? SaveMode::DryRun : SaveMode::Write);
    tellNewMountPoint(saveMgr);
    if (saved != 0) {
        reportError(QStringLiteral("save failed: %1").arg(saveMgr.lastError()));
        return 1;
    }
    if (options.dryRun) {
        if (!gFolderLabel.isEmpty())
            printLine(gFolderLabel + QStringLiteral(":"));
        for (const QString& folder : folderOrder)
            printDryRunName(folder + QLatin1Char('/'));
        for (const SongFileRecord& record : saveMgr.fileList()) {
            if (!record.deleted)
                printDryRunName(record.newFileName);
        }
    }
    for (const QString& note : saveMgr.saveNotes())
        reportError(note);
    const QStringList problems = saveMgr.saveProblems();
    if (!problems.isEmpty()) {
        reportError(problemsLine(problems)
                    + (options.dryRun ? QStringLiteral("; the order would be saved without it")
                                      : QStringLiteral("; the order was saved without it")));
        return 1;
    }
    if (!options.dryRun)
        reportDone(QStringLiteral("saved (%1 songs)").arg(rows.size()));
    if (!closing.isEmpty())
        printLine(closing);
    return 0;
}

// clean: deletes the folder's leftovers (see library/cleanup.h), keeping the order. Prints the
// names deleted (or, with --dry-run, those it would delete).
int cleanFolder(const CliOptions& options, MusicFileMgr& loadedMgr)
{
    const QStringList leftovers = loadedMgr.leftovers();
    if (leftovers.isEmpty()) {
        reportDone(QStringLiteral("nothing to clean"));
        return 0;
    }
    if (!options.dryRun) {
        MusicFileMgr cleanMgr;
        cleanMgr.setBaseDir(loadedMgr.baseDir());
        cleanMgr.setLeftoversToDelete(leftovers);
        const int cleaned = cleanMgr.deleteLeftovers();
        tellNewMountPoint(cleanMgr);
        if (cleaned != 0) {
            reportError(QStringLiteral("clean-up failed: %1").arg(cleanMgr.lastError()));
            return 1;
        }
        for (const QString& note : cleanMgr.saveNotes())
            reportError(note);
        if (!cleanMgr.saveProblems().isEmpty()) {
            reportError(problemsLine(cleanMgr.saveProblems()));
            return 1;
        }
    }
    if (!gFolderLabel.isEmpty())
        printLine(gFolderLabel + (options.dryRun ? QStringLiteral(": would delete %1") : QStringLiteral(": deleted %1"))
                                     .arg(leftovers.size()));
    for (const QString& name : leftovers)
        printDryRunName(name);
    return 0;
}

// One folder: lists it and runs the command there.
int runInFolder(const CliOptions& options, const QString& baseDir)
{
    MusicFileMgr mgr;
    mgr.setBaseDir(baseDir);
    if (mgr.loadFromDir() != 0) {
        reportError(QStringLiteral("cannot list \"%1\": %2").arg(baseDir, mgr.lastError()));
        return 1;
    }
    // A damaged card is listed with what is damaged; a save on it refuses what is not sound.
    for (const QString& note : mgr.damageNotes())
        reportError(QStringLiteral("warning: %1").arg(note));
    if (options.command == QLatin1String("songs")) {
        for (const SongFileRecord& record : mgr.fileList())
            printLine(record.fileName);
        return 0;
    }
    if (options.command == QLatin1String("clean"))
        return cleanFolder(options, mgr);
    return saveArrangement(options, mgr);
}

// How deep -r goes below TARGET: deeper folders are reported and left alone (a damaged
// directory can point back to a folder above it).
constexpr int kMaxFolderDepth = 32;

// baseDir and every folder below it, each before its sub-folders; false (with the failures
// printed) when a folder could not be listed or was too deep (the others are still in folders).
bool collectFolders(const QString& baseDir, int depth, QStringList& folders)
{
    folders.append(baseDir);
    QList<FolderEntryName> entries;
    QString error;
    if (!listFolderEntries(baseDir, entries, error)) {
        printError(QStringLiteral("%1: cannot list its folders: %2").arg(baseDir, error));
        return false;
    }
    bool ok = true;
    for (const FolderEntryName& entry : entries) {
        if (!entry.isFolder)
            continue;
        const QString sub = joinPath(baseDir, entry.name);
        if (depth >= kMaxFolderDepth) {
            printError(QStringLiteral("%1: more than %2 folders deep; left alone").arg(sub).arg(kMaxFolderDepth));
            ok = false;
            continue;
        }
        ok = collectFolders(sub, depth + 1, folders) && ok;
    }
    return ok;
}

// playlist: the songs of baseDir (with -r, of every folder from it down, in the order
// collectFolders gives, which is the order a player walks them) as an M3U8 playlist on standard
// output, names relative to baseDir.
int printPlaylist(const CliOptions& options, const QString& baseDir)
{
    QStringList folders;
    bool ok = true;
    if (options.recursive)
        ok = collectFolders(baseDir, 0, folders);
    else
        folders.append(baseDir);
    QStringList names;
    for (const QString& folder : folders) {
        MusicFileMgr mgr;
        mgr.setBaseDir(folder);
        if (mgr.loadFromDir() != 0) {
            printError(QStringLiteral("cannot list \"%1\": %2").arg(folder, mgr.lastError()));
            ok = false;
            continue;
        }
        for (const QString& note : mgr.damageNotes())
            printError(QStringLiteral("%1: warning: %2").arg(folder, note));
        QString prefix = folder.mid(baseDir.size());
        while (prefix.startsWith(QLatin1Char('/')))
            prefix.remove(0, 1);
        if (!prefix.isEmpty())
            prefix += QLatin1Char('/');
        for (const SongFileRecord& record : mgr.fileList())
            names.append(prefix + record.fileName);
    }
    const QByteArray text = m3u8Playlist(names);
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
    return ok ? 0 : 1;
}

// -r: the command in every folder from TARGET down, each on its own; the others still run after
// a failure.
int runRecursively(const CliOptions& options, const QString& baseDir)
{
    QStringList folders;
    bool ok = collectFolders(baseDir, 0, folders);
    // A save may mount the volume again elsewhere: the folders are found again under it.
    QList<FolderLocation> places;
    for (const QString& folder : folders)
        places.append(locateFolder(folder));
    gNewMountPoint.clear();
    for (int i = 0; i < folders.size(); ++i) {
        const QString folder = gNewMountPoint.isEmpty() || !places[i].isMounted() ? folders[i]
                                                                                  : places[i].pathUnder(gNewMountPoint);
        gFolderLabel = folder;
        ok = runInFolder(options, folder) == 0 && ok;
    }
    gFolderLabel.clear();
    return ok ? 0 : 1;
}

int printHistory(const QString& baseDir)
{
    QList<SaveHistoryEntry> entries;
    QString error;
    if (!saveHistory(baseDir, entries, error)) {
        printError(QStringLiteral("cannot read the saves of \"%1\": %2").arg(baseDir, error));
        return 1;
    }
    if (entries.isEmpty())
        printLine(QStringLiteral("no saves of this volume are recorded"));
    for (const SaveHistoryEntry& entry : entries) {
        QString line = entry.time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + QStringLiteral("  ") + entry.summary;
        if (entry.undone)
            line += QStringLiteral("  (undone)");
        else if (entry.interrupted)
            line += QStringLiteral("  (interrupted)");
        printLine(line);
    }
    return 0;
}

// Tells where a mounted volume is after it was unmounted and mounted again somewhere else.
void tellNewPlace(const QString& before, const QString& after)
{
    const FolderLocation now = locateFolder(after);
    if (after != before && now.isMounted())
        std::fprintf(stderr, "mounted again at %s\n", now.mountPoint.toUtf8().constData());
}

int undoNewest(const QString& baseDir)
{
    SaveHistoryEntry undone;
    QString error, baseDirNow;
    const bool ok = undoLastSave(baseDir, undone, error, &baseDirNow);
    tellNewPlace(baseDir, baseDirNow);
    if (!ok) {
        printError(QStringLiteral("undo failed: %1").arg(error));
        return 1;
    }
    printLine(QStringLiteral("undone: %1").arg(undone.summary));
    return 0;
}

// Puts back an interrupted save of the volume before anything reads it, and tells so (on
// standard error, or for the recover command on standard output). False (with the cause printed)
// when one could not be put back.
bool recoverFirst(QString& baseDir, bool recoverCommand)
{
    QStringList notes;
    QString error, baseDirNow;
    const bool ok = recoverInterruptedSaves(baseDir, notes, error, &baseDirNow);
    tellNewPlace(baseDir, baseDirNow);
    baseDir = baseDirNow;
    for (const QString& note : notes)
        recoverCommand ? printLine(note) : printError(note);
    if (!ok)
        printError(error);
    else if (notes.isEmpty() && recoverCommand)
        printLine(QStringLiteral("no interrupted save to put back"));
    return ok;
}

// One line per FAT32 or exFAT volume found: device, mount point, label, serial, size, file system.
int listVolumes()
{
    QList<DiskInfo> volumes;
    MusicFileMgr::findFat32Volumes(volumes);
    for (const DiskInfo& info : volumes) {
        const QString serial = QStringLiteral("%1-%2")
                                   .arg(info.serialNumber >> 16, 4, 16, QLatin1Char('0'))
                                   .arg(info.serialNumber & 0xFFFF, 4, 16, QLatin1Char('0'))
                                   .toUpper();
        printLine(QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6")
                      .arg(info.device, info.mountPoint.isEmpty() ? QStringLiteral("-") : info.mountPoint,
                           info.volumeName, serial)
                      .arg(info.size)
                      .arg(info.fileSystemName));
    }
    return 0;
}

} // namespace

int runCliCommand(const CliOptions& options)
{
    if (options.command == QLatin1String("volumes"))
        return listVolumes();
    if (!options.playlist.isEmpty()) {
        // A legacy playlist not in UTF-8 is read in the code page of the card's 8.3 names.
        QString error;
        if (!readPlaylist(options.playlist, QString::fromStdString(fat::shortNameCodePage()), gPlaylist, error)) {
            printError(error);
            return 1;
        }
    }
    const FolderLocation where = locateFolder(options.target);
    if (!checkArrangeableVolume(where, options.target))
        return 1;
    QString baseDir = baseDirOfTarget(where, options.target);
    if (options.command == QLatin1String("history"))
        return printHistory(baseDir);
    const bool recoverOnly = options.command == QLatin1String("recover");
    if (!recoverFirst(baseDir, recoverOnly))
        return 1;
    if (recoverOnly)
        return 0;
    if (options.command == QLatin1String("undo"))
        return undoNewest(baseDir);
    if (options.command == QLatin1String("ls"))
        return listEntries(locateFolder(baseDir), baseDir);
    if (options.command == QLatin1String("playlist"))
        return printPlaylist(options, baseDir);
    if (options.recursive)
        return runRecursively(options, baseDir);
    return runInFolder(options, baseDir);
}
