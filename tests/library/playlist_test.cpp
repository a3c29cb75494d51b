// Playlists as orders: a table of playlist texts and the order each gives a folder's songs.
#include "library/playlist.h"
#include "song_records.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

QString u(const char* utf8) { return QString::fromUtf8(utf8); }

// The songs of the folder, in on-disk order.
const QStringList kSongs = {u("a.mp3"), u("B.mp3"), u("c.mp3"), u("第2集.mp3"), u("d.mp3"), u("e.mp3")};

// The order lists the whole folder, including the songs no entry names, so a case also fixes where
// the unmatched ones go.
struct PlaylistCase {
    const char* about;
    QByteArray text;
    QStringList order;   // the songs' order after the arrangement
    const char* summary;
};

} // namespace

TEST(Playlist, EntriesOrderTheSongsTheyName)
{
    // 第2集.mp3 in CP936 (GBK): not valid UTF-8.
    const QByteArray gbk("\xB5\xDA" "2" "\xBC\xAF" ".mp3");
    // Entries match by the last part of their path, after either kind of slash. The total counts
    // repeats: the six entries of the third case match two songs, and a missing name is told once
    // per exact spelling, so "missing.mp3" and "Missing.mp3" both appear. In the PLS case File10
    // comes after File2 because the numbers are compared as numbers, and File3, a web address, is
    // not counted.
    const PlaylistCase cases[] = {
        {"absolute, relative and Windows paths, ASCII case folded",
         "c.mp3\n/media/anna/CARSTICK/Music/A.MP3\n../Music/b.mp3\nC:\\Music\\d.mp3\n",
         {u("c.mp3"), u("a.mp3"), u("B.mp3"), u("d.mp3"), u("第2集.mp3"), u("e.mp3")},
         "4 of 4 playlist entries matched"},
        {"extended M3U: #EXT lines and comments are not entries, URLs of other places are left out",
         "#EXTM3U\n#EXTINF:123,Artist - E\ne.mp3\n# a comment naming a.mp3\nhttp://radio.example/a.mp3\n"
         "rtsp://host/b.mp3\nfile:///media/anna/Music/d%20.mp3\nfile:///home/anna/d.mp3\n\n  \n",
         {u("e.mp3"), u("d.mp3"), u("a.mp3"), u("B.mp3"), u("c.mp3"), u("第2集.mp3")},
         "2 of 3 playlist entries matched; not found: d .mp3"},
        {"missing files and a duplicate entry: told, the others behind in their order",
         "d.mp3\nmissing.mp3\nd.mp3\nb.mp3\nMissing.mp3\nmissing.mp3\n",
         {u("d.mp3"), u("B.mp3"), u("a.mp3"), u("c.mp3"), u("第2集.mp3"), u("e.mp3")},
         "2 of 6 playlist entries matched; not found: missing.mp3, Missing.mp3; listed twice: d.mp3"},
        {"UTF-8 with a byte order mark and CRLF line ends",
         "\xEF\xBB\xBF" "#EXTM3U\r\n第2集.mp3\r\ne.mp3\r\n",
         {u("第2集.mp3"), u("e.mp3"), u("a.mp3"), u("B.mp3"), u("c.mp3"), u("d.mp3")},
         "2 of 2 playlist entries matched"},
        {"legacy M3U in the card's code page", "e.mp3\r\n" + gbk + "\r\n",
         {u("e.mp3"), u("第2集.mp3"), u("a.mp3"), u("B.mp3"), u("c.mp3"), u("d.mp3")},
         "2 of 2 playlist entries matched"},
        {"PLS: entries by their number, titles and lengths are not entries",
         "\r\n[playlist]\r\nNumberOfEntries=3\r\nFile2=C:\\Music\\b.mp3\r\nTitle2=B\r\nFile10=e.mp3\r\n"
         "File1=/x/c.mp3\r\nLength1=-1\r\nFile3=http://h/a.mp3\r\nVersion=2\r\n",
         {u("c.mp3"), u("B.mp3"), u("e.mp3"), u("a.mp3"), u("第2集.mp3"), u("d.mp3")},
         "3 of 3 playlist entries matched"},
        {"an empty playlist changes nothing", "#EXTM3U\n", kSongs, "0 of 0 playlist entries matched"},
    };
    for (const PlaylistCase& c : cases) {
        SCOPED_TRACE(c.about);
        // The arrangement changes the list in place, so each case starts from fresh records.
        QList<SongFileRecord> records = recordsNamed(kSongs);
        // The code page is only a fallback: the UTF-8 cases get CP936 too and must still read as
        // UTF-8.
        const PlaylistMatch match = arrangeByPlaylist(records, parsePlaylist(c.text, QStringLiteral("CP936")));
        // Joined into one string, a failure shows both orders whole.
        EXPECT_EQ(namesOf(records).join(QLatin1String(" | ")), c.order.join(QLatin1String(" | ")));
        EXPECT_EQ(playlistMatchSummary(match), u(c.summary));
        // Every song is still there once, with its old index.
        QList<int> indexes;
        for (const SongFileRecord& r : records)
            indexes.append(r.oldIndex);
        // Sorting takes the new order out of the comparison; what remains shows a lost, doubled or
        // renumbered song.
        std::sort(indexes.begin(), indexes.end());
        EXPECT_EQ(indexes, QList<int>({0, 1, 2, 3, 4, 5}));
    }
}

TEST(Playlist, PlaylistOfNamesReadsBackInItsOrder)
{
    const QStringList names = {u("第2集.mp3"), u("Pop/a b.mp3"), u("c.mp3")};
    // The space and the sub-folder in "Pop/a b.mp3" are written as they are, without percent
    // encoding.
    const QByteArray text = m3u8Playlist(names);
    EXPECT_EQ(text, QByteArray("#EXTM3U\n") + u("第2集.mp3\nPop/a b.mp3\nc.mp3\n").toUtf8());
    QStringList read;
    // The text has no byte order mark, so the Chinese name comes back only if the parser
    // recognises UTF-8 before turning to CP936. Looping over a member of the returned temporary is
    // fine, as the loop keeps the whole object alive.
    for (const PlaylistEntry& e : parsePlaylist(text, QStringLiteral("CP936")).entries)
        read.append(e.location);
    // The location keeps the folder part of an entry; only the matching against songs reduces it
    // to a file name.
    EXPECT_EQ(read, names);
}

TEST(Playlist, UnreadableFileIsToldWithItsCause)
{
    Playlist playlist;
    QString error;
    // Failure is told by the return value, with the message in the last argument.
    EXPECT_FALSE(readPlaylist(QStringLiteral("/nonexistent/list.m3u"), QStringLiteral("CP936"), playlist, error));
    // Only the path is required in the message; the wording of the cause is left open.
    EXPECT_TRUE(error.contains(QLatin1String("/nonexistent/list.m3u"))) << error.toStdString();
}
