#pragma once
// Playlists of music players (M3U, M3U8, PLS) as orders of a folder's songs: a playlist file is
// read once into the file names its entries name, and song lists are arranged by those names.
// The other way round, a list of names is written as an M3U8 playlist.
#include "library/songfilerecord.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct PlaylistEntry {
    QString location;   // the path or URL as the playlist gives it
    QString fileName;   // its last part, what songs are matched by
};

struct Playlist {
    QList<PlaylistEntry> entries;   // in the playlist's order
};

// A playlist's bytes: PLS when its first line that says anything is "[playlist]", else M3U.
// Comment lines ("#EXTM3U", "#EXTINF:..."), blank lines and URLs other than file: URLs are left
// out; a path's last part after '/' or '\\' is its file name, so absolute, relative and Windows
// paths all name files. Text is UTF-8 (a byte order mark is dropped); a playlist that is not
// valid UTF-8 (a legacy M3U) is read in the system's 8-bit encoding, or, where that is UTF-8 too,
// in legacyCodePage (the code page of the card's 8.3 names, e.g. "CP936").
Playlist parsePlaylist(const QByteArray& bytes, const QString& legacyCodePage);

// Reads and parses the file at path; false with the cause when it cannot be read.
bool readPlaylist(const QString& path, const QString& legacyCodePage, Playlist& playlist, QString& error);

struct PlaylistMatch {
    int entries = 0;         // entries that name a file
    int matched = 0;         // of them, those that took a song
    QStringList notFound;    // file names no song has, each once, in playlist order
    QStringList repeated;    // file names of entries that named a song an earlier entry took
};

// The songs the playlist names first, in its order, then the others in their order. An entry
// takes the first song not yet taken whose name equals its file name ignoring the case of ASCII
// letters (as names are matched everywhere else).
PlaylistMatch arrangeByPlaylist(QList<SongFileRecord>& records, const Playlist& playlist);

// "12 of 14 playlist entries matched; not found: a.mp3, b.mp3; listed twice: c.mp3".
QString playlistMatchSummary(const PlaylistMatch& match);

// An M3U8 playlist (UTF-8, line feeds): "#EXTM3U", then the names one a line.
QByteArray m3u8Playlist(const QStringList& names);
