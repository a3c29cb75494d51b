/*
 * Fills a list of tags and modification times for loaded songs, either straight from a FAT volume
 * or from a mounted folder, depending on whether the base directory parses as a volume location.
 * Both readers store each result at the record's old index, so the list still matches the records
 * after they are reordered. Lookups use the same index and fall back to an empty entry.
 * Sub-folders get details of the same shape from their directory entries alone.
 */
#include "library/songdetails.h"

#include "library/musicfilemgr.h"
#include "library/tagreading.h"
#include "library/volumelocation.h"
#include "library/volumeops.h"

#include <QFileInfo>

#include <string>

namespace {

bool stopped(const SongDetailsProgress& progress, int done, int total, QString& error)
{
    // An empty callback is tested first because calling an empty std::function throws; without a
    // callback the reading cannot be stopped.
    if (!progress || progress(done, total))
        return false;
    error = QStringLiteral("stopped by the user");
    return true;
}

bool readFromVolume(const VolumeLocation& location, const QList<SongFileRecord>& loaded, bool withTags,
                    SongDetailsList& details, const SongDetailsProgress& progress, QString& error)
{
    volumeops::FolderReader reader(volumePathForFat(location), folderPathForFat(location));
    std::string reason;
    if (!reader.open(reason)) {
        error = QString::fromStdString(reason);
        return false;
    }
    for (int i = 0; i < loaded.size(); ++i) {
        const SongFileRecord& record = loaded[i];
        volumeops::FolderReader::File file;
        // A song that cannot be opened (a broken chain, a name that went away) keeps no details.
        if (record.oldIndex >= 0 && record.oldIndex < details.size()
            && reader.openFile(record.fileName.toStdU16String(), file, reason)) {
            SongDetails& d = details[record.oldIndex];
            d.modified = file.modified;
            if (withTags)
                d.tags = readTagsFromVolume(reader, file, record.fileName);
        }
        // Runs for skipped songs too, so the count still reaches the total. A stop after the last
        // song also makes the result false, and details read so far stay in the list.
        if (stopped(progress, i + 1, loaded.size(), error))
            return false;
    }
    return true;
}

bool readFromFolder(const QString& dir, const QList<SongFileRecord>& loaded, bool withTags, SongDetailsList& details,
                    const SongDetailsProgress& progress, QString& error)
{
    const QFileInfo folder(dir);
    if (!folder.isDir() || !folder.isReadable()) {
        error = QStringLiteral("\"%1\" is not a readable folder").arg(dir);
        return false;
    }
    for (int i = 0; i < loaded.size(); ++i) {
        const SongFileRecord& record = loaded[i];
        if (record.oldIndex >= 0 && record.oldIndex < details.size()) {
            const QString path = joinPath(dir, record.fileName);
            const QFileInfo info(path);
            // A name that is gone or is now a folder leaves the entry at its defaults: no tags and
            // an invalid time.
            if (info.isFile()) {
                SongDetails& d = details[record.oldIndex];
                d.modified = info.lastModified();
                if (withTags)
                    d.tags = readTagsFromPath(path);
            }
        }
        if (stopped(progress, i + 1, loaded.size(), error))
            return false;
    }
    return true;
}

} // namespace

const SongDetails& detailsOf(const SongDetailsList& details, const SongFileRecord& record)
{
    // Static, so the reference handed out stays valid after the return.
    static const SongDetails none;
    if (record.oldIndex < 0 || record.oldIndex >= details.size())
        return none;
    return details[record.oldIndex];
}

bool readSongDetails(const QString& baseDir, const QList<SongFileRecord>& loaded, bool withTags,
                     SongDetailsList& details, const SongDetailsProgress& progress, QString& error)
{
    // Sized by the highest old index, not by the number of songs: old indexes 0, 4 and 2 give 5
    // entries. An index of -1 adds nothing.
    int size = 0;
    for (const SongFileRecord& record : loaded)
        size = std::max(size, record.oldIndex + 1);
    details = SongDetailsList(size);
    VolumeLocation location;
    if (parseVolumeLocation(baseDir, location))
        return readFromVolume(location, loaded, withTags, details, progress, error);
    return readFromFolder(baseDir, loaded, withTags, details, progress, error);
}

void subFolderRecords(const QList<FolderEntryName>& entries, QList<SongFileRecord>& records, SongDetailsList& details)
{
    records.clear();
    details.clear();
    for (const FolderEntryName& entry : entries) {
        if (!entry.isFolder)
            continue;
        SongFileRecord record;
        record.setFileName(entry.name);
        // Taken before the append, so it equals the position its details get below. For a file,
        // folder A, a file and folder B, A gets 0 and B gets 1.
        record.setOldIndex(records.size());
        records.append(record);
        SongDetails folder;
        folder.modified = entry.modified;
        details.append(folder);
    }
}
