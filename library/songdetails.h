#pragma once
// What the arrangements need to know of each song beyond its name: its tags and the time it was
// last written. Read from the folder the songs were loaded from.
#include "library/songfilerecord.h"

struct FolderEntryName;

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVector>

#include <functional>

struct SongTags {
    QString album;
    QString artist;
    QString title;
    int disc = 0;    // 0: not tagged
    int track = 0;   // 0: not tagged

    // True when the file carries any of these tags.
    bool present() const { return !album.isEmpty() || !artist.isEmpty() || !title.isEmpty() || disc > 0 || track > 0; }
};

struct SongDetails {
    SongTags tags;
    QDateTime modified;   // invalid when not known
};

// Details of the songs as loaded, indexed by old index; a record whose old index lies outside
// has none (no tags, no time).
using SongDetailsList = QVector<SongDetails>;
const SongDetails& detailsOf(const SongDetailsList& details, const SongFileRecord& record);

// Called after each song with the number done so far and the total; returning false stops the
// reading.
using SongDetailsProgress = std::function<bool(int done, int total)>;

// Reads the modification time and, when withTags, the tags of each loaded song of baseDir
// (a mounted folder or "IMAGE::/folder"; records as loaded, fileName is the name in the folder).
// A song whose tags cannot be read (none, damaged, unknown format) has empty tags. False, with
// the reason, when the folder cannot be read or the progress callback stopped the reading.
bool readSongDetails(const QString& baseDir, const QList<SongFileRecord>& loaded, bool withTags,
                     SongDetailsList& details, const SongDetailsProgress& progress, QString& error);

// The sub-folders among a folder's entries (as listFolderEntries gives them) as records in on-disk
// order (old index = position among them), with the times of their entries as their details: a
// folder's "date" is its entry's last write, as a song's is.
void subFolderRecords(const QList<FolderEntryName>& entries, QList<SongFileRecord>& records, SongDetailsList& details);
