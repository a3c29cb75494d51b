// The song-extension test, the path join, the "IMAGE::/folder" paths and the save list.
#include "library/musicfilemgr.h"
#include "library/savelist.h"
#include "library/volumelocation.h"

#include "support/fat_image.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {
QString u(const char* utf8) { return QString::fromUtf8(utf8); }

// Names and old indexes run together from zero, so loadedList(6) holds s0.mp3 to s5.mp3 and the
// song with old index k stands at place k. The save-list test relies on this when it looks up
// loaded[expected[i]].
QList<SongFileRecord> loadedList(int count)
{
    QList<SongFileRecord> list;
    for (int i = 0; i < count; ++i) {
        SongFileRecord r;
        r.setFileName(QStringLiteral("s%1.mp3").arg(i));
        r.setOldIndex(i);
        list.append(r);
    }
    return list;
}

// Stands for one line of a shown list. The old index ties it to a loaded song, while the shown
// name may differ from the loaded one.
SongFileRecord row(int oldIndex, const QString& shownName)
{
    SongFileRecord r;
    r.setFileName(shownName);
    r.setOldIndex(oldIndex);
    return r;
}
} // namespace

TEST(SongFiles, IsMusicFile)
{
    struct Case { const char* name; bool song; };
    // Case does not matter and the last suffix decides, so "x.mp3.bak" is no song. "clipwmv" and
    // "mp3" end in the right letters but have no dot in front of them.
    const Case cases[] = {
        {"Song.MP3", true},  {"song.Flac", true}, {"A.RMVB", true},  {"x.acc", true},
        {"x.aac", true},     {"a.wmv", true},     {"clipwmv", false}, {"cover.jpg", false},
        {"歌曲.ogg", true},   {"notes.txt", false}, {"mp3", false},    {"x.mp3.bak", false},
        {".", false},        {"..", false},        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isMusicFile(u(c.name)), c.song) << c.name;
}

TEST(SongFiles, JoinPathAndVolumeLocations)
{
    // A slash goes in just where the folder does not already end in one; the first and third
    // folders do, the second does not.
    EXPECT_EQ(joinPath(u("card.img::/"), u("a.mp3")), u("card.img::/a.mp3"));
    EXPECT_EQ(joinPath(u("card.img::/Music"), u("*.*")), u("card.img::/Music/*.*"));
    EXPECT_EQ(joinPath(u("/media/x/Music/"), u("a.mp3")), u("/media/x/Music/a.mp3"));

    struct Case { const char* dir; bool isVolume; const char* volume; const char* folder; };
    // The last "::/" splits the text, so "odd::/name.img::/Music" gives the volume
    // "odd::/name.img". The folder comes back without a slash at its end and with backslashes
    // turned into slashes. With nothing in front of the mark, as in "::/Music", it is no volume
    // path.
    const Case cases[] = {
        {"card.img::/", true, "card.img", ""},
        {"card.img::/Music/Pop", true, "card.img", "Music/Pop"},
        {"/tmp/a b/card.img::/音乐/", true, "/tmp/a b/card.img", "音乐"},
        {"/dev/sdb1::/Music\\Pop", true, "/dev/sdb1", "Music/Pop"},
        {"odd::/name.img::/Music", true, "odd::/name.img", "Music"},
        {"/media/stick/Music", false, "", ""},
        {"::/Music", false, "", ""},
    };
    for (const Case& c : cases) {
        VolumeLocation loc;
        ASSERT_EQ(parseVolumeLocation(u(c.dir), loc), c.isVolume) << c.dir;
        if (!c.isVolume)
            continue;
        EXPECT_EQ(loc.volume, u(c.volume)) << c.dir;
        EXPECT_EQ(loc.folder, u(c.folder)) << c.dir;
        VolumeLocation again;
        // The written text is parsed again instead of being compared with c.dir, because the two
        // may differ: a slash at the end of the folder is already gone from loc.folder.
        ASSERT_TRUE(parseVolumeLocation(volumeLocationText(loc), again));
        EXPECT_EQ(again.volume, loc.volume);
        EXPECT_EQ(again.folder, loc.folder);
    }
}

TEST(SaveList, RowsInOrderThenRemovedFilesMarkedDeleted)
{
    const QList<SongFileRecord> loaded = loadedList(6);

    // Front list 5, 0; the other list 1, 2, 3, 4; one shown name changed.
    MusicFileMgr m;
    ASSERT_TRUE(buildSaveList(loaded, {row(5, u("s5.mp3")), row(0, u("s0.mp3")), row(1, u("1-s1.mp3")),
                                       row(2, u("s2.mp3")), row(3, u("s3.mp3")), row(4, u("s4.mp3"))},
                              m));
    const QList<int> expected{5, 0, 1, 2, 3, 4};
    ASSERT_EQ(m.fileList().size(), 6);
    for (int i = 0; i < 6; ++i) {
        const SongFileRecord& r = m.fileList()[i];
        EXPECT_EQ(r.oldIndex, expected[i]);
        // The loaded name has to survive a changed shown name. At i = 2 the old index is 1, so
        // fileName stays "s1.mp3" and the shown "1-s1.mp3" goes to newFileName.
        EXPECT_EQ(r.fileName, loaded[expected[i]].fileName);
        EXPECT_FALSE(r.deleted);
    }
    EXPECT_EQ(m.fileList()[2].newFileName, u("1-s1.mp3"));
    EXPECT_EQ(m.fileList()[2].fileName, u("s1.mp3"));

    // Row 3 removed, an impossible old index, and 4 put first: 3 comes last, deleted.
    MusicFileMgr m2;
    // Valid old indexes here are 0 to 5, so the rows with 9 and -1 are dropped. That leaves 4, 0,
    // 1, 2, 5, and the missing 3 is added behind them, which makes six again.
    ASSERT_TRUE(buildSaveList(loaded, {row(4, u("s4.mp3")), row(9, u("x.mp3")), row(-1, u("y.mp3")),
                                       row(0, u("s0.mp3")), row(1, u("s1.mp3")), row(2, u("s2.mp3")),
                                       row(5, u("s5.mp3"))},
                              m2));
    ASSERT_EQ(m2.fileList().size(), 6);
    EXPECT_EQ(m2.fileList()[5].oldIndex, 3);
    EXPECT_TRUE(m2.fileList()[5].deleted);
    EXPECT_EQ(m2.fileList()[5].newFileName, u("s3.mp3"));
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(m2.fileList()[i].deleted);

    // Nothing loaded: nothing to save.
    MusicFileMgr m3;
    // The row's old index 0 has no loaded song to point to, so the call returns false and leaves
    // the list empty.
    EXPECT_FALSE(buildSaveList({}, {row(0, u("a.mp3"))}, m3));
    EXPECT_TRUE(m3.fileList().isEmpty());
}

// A sub-folder named like a song is no song, on a card image and in a mounted folder.
TEST(SongFiles, SubFoldersNamedLikeSongsAreNotListed)
{
    testsupport::TempDir tmp;
    const std::string img = tmp.file("card.img");
    ASSERT_TRUE(testsupport::makeFat32Image(img, {"-s", "1"}, 40ull << 20));
    testsupport::putFile(img, "/a.mp3", "a");
    // Made between the two songs, so the listing has to pass over the folder and still go on to
    // b.mp3.
    testsupport::makeDir(img, "/Live.mp3");
    testsupport::putFile(img, "/b.mp3", "b");
    const QString mounted = QString::fromStdString(tmp.file("mounted"));
    ASSERT_TRUE(QDir().mkpath(mounted + QStringLiteral("/Live.mp3")));
    QFile song(mounted + QStringLiteral("/c.mp3"));
    // Opening for writing creates the file. It may stay empty, since the listing is checked by
    // name.
    ASSERT_TRUE(song.open(QIODevice::WriteOnly));
    song.close();

    for (const auto& [dir, expected] : {std::pair{QString::fromStdString(img) + QStringLiteral("::/"),
                                                  QStringList{QStringLiteral("a.mp3"), QStringLiteral("b.mp3")}},
                                        std::pair{mounted, QStringList{QStringLiteral("c.mp3")}}}) {
        MusicFileMgr mgr;
        mgr.setBaseDir(dir);
        ASSERT_EQ(mgr.loadFromDir(), 0) << mgr.lastError().toStdString();
        QStringList names;
        for (const SongFileRecord& record : mgr.fileList())
            names.append(record.fileName);
        EXPECT_EQ(names, expected) << dir.toStdString();
    }
}
