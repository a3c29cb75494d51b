// Listing, volume information and the save on real FAT12, FAT16 and FAT32 images (mkfs.fat,
// mtools, fsck.fat).
#include "library/musicfilemgr.h"
#include "library/namehelpers.h"
#include "library/savelist.h"

#include "support/fat_image.h"

#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>

using namespace testsupport;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& t) { return t.toStdString(); }

class LibraryImage : public ::testing::Test {
protected:
    TempDir dir;
    std::string img = dir.file("card.img");
    std::map<std::string, std::string> contents;   // path inside the image -> content

    void put(const std::string& path, const std::string& content = {})
    {
        const std::string data = content.empty() ? "data of " + path : content;
        putFile(img, path, data);
        contents[path] = data;
    }
    // Every file put (and not deleted since) still reads back unchanged.
    void expectContentsUnchanged(const std::string& folder, const std::map<std::string, std::string>& renamed = {})
    {
        for (const auto& [path, data] : contents) {
            auto it = renamed.find(path);
            const std::string now = it == renamed.end() ? path : folder + "/" + it->second;
            EXPECT_EQ(readFile(img, now), data) << now;
        }
    }
    void expectFsckClean()
    {
        std::string report;
        EXPECT_TRUE(fsckClean(img, &report)) << report;
    }
    QString base(const std::string& folder = "") const { return q(img) + "::/" + q(folder); }

    MusicFileMgr loaded(const std::string& folder = "")
    {
        MusicFileMgr m;
        m.setBaseDir(base(folder));
        EXPECT_EQ(m.loadFromDir(), 0) << s(m.lastError());
        return m;
    }
    static std::vector<std::string> names(const MusicFileMgr& m)
    {
        std::vector<std::string> out;
        for (const SongFileRecord& r : m.fileList())
            out.push_back(s(r.fileName));
        return out;
    }
    // What the window's save command does with rows: the save list, then the save.
    int save(const MusicFileMgr& m, const QList<SongFileRecord>& rows, MusicFileMgr& saveMgr)
    {
        EXPECT_TRUE(buildSaveList(m.fileList(), rows, saveMgr));
        saveMgr.takeFolderOf(m);
        return saveMgr.saveToDisk();
    }
};

SongFileRecord row(const SongFileRecord& loaded, const QString& shownName)
{
    SongFileRecord r;
    r.setFileName(shownName);
    r.setOldIndex(loaded.oldIndex);
    return r;
}

} // namespace

TEST_F(LibraryImage, LoadListsSongsInOnDiskOrder)
{
    ASSERT_TRUE(makeFat32Image(img, {"-s", "1", "-n", "CARD"}));
    put("/b.mp3");
    put("/cover.jpg");
    put("/gone.mp3");
    makeDir(img, "/album.mp3");
    makeDir(img, "/Album");
    put("/A Long Name Song.FLAC");
    put("/晴天.wav");
    put("/clipwmv");
    put("/x.aac");
    deleteFile(img, "/gone.mp3");
    put("/Album/inside.mp3");

    MusicFileMgr m = loaded();
    // Only files are songs: the folder "album.mp3" is not one.
    const std::vector<std::string> expected{"b.mp3", "A Long Name Song.FLAC", "晴天.wav", "x.aac"};
    EXPECT_EQ(names(m), expected);
    for (int i = 0; i < m.fileList().size(); ++i) {
        EXPECT_EQ(m.fileList()[i].oldIndex, i);
        EXPECT_EQ(m.fileList()[i].newFileName, m.fileList()[i].fileName);
        EXPECT_FALSE(m.fileList()[i].deleted);
    }
    EXPECT_EQ(names(loaded("Album")), std::vector<std::string>{"inside.mp3"});

    // Failures leave the list empty.
    MusicFileMgr missing;
    missing.setBaseDir(base("NoSuchFolder"));
    EXPECT_EQ(missing.loadFromDir(), 1);
    EXPECT_TRUE(missing.fileList().isEmpty());
    EXPECT_FALSE(missing.lastError().isEmpty());
    m.setBaseDir(QString());
    EXPECT_EQ(m.loadFromDir(), 1);
    EXPECT_TRUE(m.fileList().isEmpty());
    MusicFileMgr noImage;
    noImage.setBaseDir(q(dir.file("none.img")) + "::/");
    EXPECT_EQ(noImage.loadFromDir(), 1);
}

TEST_F(LibraryImage, DiskInfoOfImages)
{
    ASSERT_TRUE(makeFat32Image(img, {"-n", "MYCARD", "-i", "1A2B3C4D"}));
    DiskInfo info;
    ASSERT_TRUE(MusicFileMgr::getDiskInfo(q(img) + "::/Music", info));
    EXPECT_EQ(info.rootPath, q(img) + "::/");
    EXPECT_EQ(info.volumeName, QStringLiteral("MYCARD"));
    EXPECT_EQ(info.serialNumber, 0x1A2B3C4Du);
    EXPECT_TRUE(info.isFat32());

    const std::string fat16 = dir.file("fat16.img");
    writeHostFile(fat16, std::vector<uint8_t>(16u << 20, 0));
    ASSERT_EQ(run({"mkfs.fat", "-F", "16", fat16}).status, 0);
    DiskInfo info16;
    ASSERT_TRUE(MusicFileMgr::getDiskInfo(q(fat16), info16));
    EXPECT_EQ(info16.fileSystemName, QStringLiteral("FAT16"));
    EXPECT_FALSE(info16.isFat32());
    EXPECT_TRUE(info16.isArrangeable());

    DiskInfo untouched;
    untouched.volumeName = QStringLiteral("keep");
    EXPECT_FALSE(MusicFileMgr::getDiskInfo(q(dir.file("missing.img")) + "::/", untouched));
    EXPECT_EQ(untouched.volumeName, QStringLiteral("keep"));
    EXPECT_EQ(untouched.rootPath, QString());
}

TEST_F(LibraryImage, SaveDeletesRenamesAndReorders)
{
    ASSERT_TRUE(makeFat32Image(img, {"-s", "1"}));
    makeDir(img, "/Music");
    put("/Music/a.mp3");
    put("/Music/cover.jpg");
    put("/Music/b.mp3", std::string(5000, 'b'));   // several clusters
    makeDir(img, "/Music/Sub");
    put("/Music/c.mp3");
    put("/Music/d.mp3");
    put("/Music/readme.txt");
    put("/Music/歌曲.flac");

    MusicFileMgr m = loaded("Music");
    ASSERT_EQ(names(m), (std::vector<std::string>{"a.mp3", "b.mp3", "c.mp3", "d.mp3", "歌曲.flac"}));
    const auto& f = m.fileList();
    // New order: 歌曲 renamed with a long prefix first, then d, a, c; b removed.
    MusicFileMgr saveMgr;
    ASSERT_EQ(save(m, {row(f[4], "01-歌曲.flac"), row(f[3], "d.mp3"), row(f[0], "A Much Longer Name For a.mp3"), row(f[2], "c.mp3")},
                   saveMgr),
              0);
    EXPECT_TRUE(saveMgr.saveProblems().isEmpty()) << s(saveMgr.saveProblems().join('\n'));

    EXPECT_EQ(listDir(img, "/Music"),
              (std::vector<std::string>{"Sub/", "01-歌曲.flac", "d.mp3", "A Much Longer Name For a.mp3", "c.mp3",
                                        "cover.jpg", "readme.txt"}));
    expectFsckClean();
    contents.erase("/Music/b.mp3");
    expectContentsUnchanged("/Music", {{"/Music/歌曲.flac", "01-歌曲.flac"}, {"/Music/a.mp3", "A Much Longer Name For a.mp3"}});
    EXPECT_EQ(run({"mtype", "-i", img, "::/Music/b.mp3"}).status == 0, false);
}

// FAT16 and FAT12, in the root folder (its fixed region, rewritten in place) and in a sub-folder
// (copied, then switched). The big file's chain runs over FAT12 entries that straddle two FAT
// sectors (entry 341 takes bytes 511 and 512); the save frees it.
TEST_F(LibraryImage, Fat16AndFat12FoldersAreSavedInTheirNewOrder)
{
    struct Card {
        const char* name;
        int bits;
        std::vector<std::string> mkfs;
        uint64_t bytes;
        std::string folder;   // "" for the root
    };
    const Card cards[] = {
        {"FAT16 root", 16, {"-s", "1", "-n", "CARD16"}, 24ull << 20, ""},
        {"FAT16 sub-folder", 16, {"-s", "1"}, 24ull << 20, "/Music"},
        {"FAT12 root", 12, {"-s", "1", "-n", "CARD12"}, 2ull << 20, ""},
        {"FAT12 sub-folder", 12, {"-s", "1"}, 2ull << 20, "/Music"},
    };
    for (const Card& card : cards) {
        SCOPED_TRACE(card.name);
        contents.clear();
        ASSERT_TRUE(makeFatImage(img, card.bits, card.mkfs, card.bytes));
        if (!card.folder.empty())
            makeDir(img, card.folder);
        const std::string f = card.folder;
        put(f + "/big.mp3", std::string(200000, 'B'));   // clusters 2 .. 392 or so
        put(f + "/c.mp3");
        put(f + "/a.mp3");
        makeDir(img, f + "/Sub");
        put(f + "/Sub/inner.mp3");
        put(f + "/b.mp3", std::string(3000, 'b'));
        put(f + "/歌曲.flac");

        DiskInfo info;
        ASSERT_TRUE(MusicFileMgr::getDiskInfo(base(), info));
        EXPECT_EQ(s(info.fileSystemName), "FAT" + std::to_string(card.bits));
        EXPECT_TRUE(info.isArrangeable());
        const std::string folder = f.empty() ? "" : f.substr(1);
        MusicFileMgr m = loaded(folder);
        ASSERT_EQ(names(m), (std::vector<std::string>{"big.mp3", "c.mp3", "a.mp3", "b.mp3", "歌曲.flac"}));
        const auto& l = m.fileList();
        MusicFileMgr saveMgr;
        ASSERT_EQ(save(m, {row(l[4], "01-歌曲 with a long name.flac"), row(l[2], "a.mp3"), row(l[3], "b.mp3"),
                           row(l[1], "c.mp3")},
                       saveMgr),
                  0)
            << s(saveMgr.lastError());
        EXPECT_TRUE(saveMgr.saveProblems().isEmpty()) << s(saveMgr.saveProblems().join('\n'));
        // Only the root of FAT12/16 is rewritten in place, and the save says why.
        EXPECT_EQ(saveMgr.saveNotes().join(' ').contains(QStringLiteral("fixed place")), f.empty())
            << s(saveMgr.saveNotes().join('\n'));

        EXPECT_EQ(listDir(img, f.empty() ? "/" : f),
                  (std::vector<std::string>{"Sub/", "01-歌曲 with a long name.flac", "a.mp3", "b.mp3", "c.mp3"}));
        expectFsckClean();
        contents.erase(f + "/big.mp3");
        expectContentsUnchanged(f, {{f + "/歌曲.flac", "01-歌曲 with a long name.flac"}});
    }
}

// The root region of FAT12/16 cannot grow: names that need more records than it has are
// refused with that cause, and nothing is written.
TEST_F(LibraryImage, Fat12RootRegionThatCannotHoldTheNewNamesIsRefused)
{
    ASSERT_TRUE(makeFatImage(img, 12, {"-s", "1", "-r", "16"}, 2ull << 20));
    for (int i = 1; i <= 7; ++i)
        put("/Song " + std::to_string(i) + ".mp3");   // two records each: 14 of the 16
    MusicFileMgr m = loaded();
    ASSERT_EQ(m.fileList().size(), 7);
    QList<SongFileRecord> rows;
    for (int i = 0; i < m.fileList().size(); ++i)
        rows.append(row(m.fileList()[i], QStringLiteral("%1 - a longer name for song %1.mp3").arg(i + 1)));
    const std::vector<uint8_t> before = readHostFile(img);
    MusicFileMgr saveMgr;
    EXPECT_EQ(save(m, rows, saveMgr), 1);
    EXPECT_TRUE(saveMgr.lastError().contains(
        QStringLiteral("the root folder of a FAT12 volume has room for 16 records, a region that cannot grow")))
        << s(saveMgr.lastError());
    EXPECT_TRUE(saveMgr.lastError().contains(QStringLiteral("nothing was written"))) << s(saveMgr.lastError());
    EXPECT_TRUE(readHostFile(img) == before);
}

TEST_F(LibraryImage, RenameOntoAnExistingNameIsRefusedAndNothingWritten)
{
    ASSERT_TRUE(makeFat32Image(img));
    put("/a.mp3");
    put("/b.mp3");
    put("/c.mp3");
    MusicFileMgr m = loaded();
    const auto& f = m.fileList();
    const std::vector<uint8_t> before = readHostFile(img);
    // c first; a is to become B.MP3, which b stays (names compare without case).
    MusicFileMgr saveMgr;
    ASSERT_EQ(save(m, {row(f[2], "c.mp3"), row(f[0], "B.MP3"), row(f[1], "b.mp3")}, saveMgr), 1);
    EXPECT_EQ(saveMgr.failure(), VolumeFailure::SaveImpossible);
    EXPECT_EQ(saveMgr.lastError(),
              QStringLiteral("\"a.mp3\" and \"b.mp3\" would both be named \"b.mp3\"; nothing was written"));
    EXPECT_TRUE(saveMgr.saveProblems().isEmpty());
    EXPECT_EQ(readHostFile(img), before);
}

TEST_F(LibraryImage, LongerNamesInAFullFolderGrowIt)
{
    // 512-byte clusters: the folder's first cluster holds 16 entries: ".", ".." and 14 files
    // with plain 8.3 names fill it exactly.
    ASSERT_TRUE(makeFat32Image(img, {"-s", "1"}));
    makeDir(img, "/Full");
    for (int i = 0; i < 14; ++i)
        put("/Full/S" + std::to_string(10 + i) + ".WAV");
    MusicFileMgr m = loaded("Full");
    ASSERT_EQ(m.fileList().size(), 14);

    QList<SongFileRecord> rows;
    for (int i = m.fileList().size() - 1; i >= 0; --i)   // reversed, each with a long name
        rows.append(row(m.fileList()[i], addSeqNumPrefix(QStringLiteral("Track number %1 long name.wav").arg(i), 14 - i, 14)));
    MusicFileMgr saveMgr;
    ASSERT_EQ(save(m, rows, saveMgr), 0);
    EXPECT_TRUE(saveMgr.saveProblems().isEmpty()) << s(saveMgr.saveProblems().join('\n'));

    std::vector<std::string> expected;
    std::map<std::string, std::string> renamed;
    for (const SongFileRecord& r : rows) {
        expected.push_back(s(r.newFileName));
        renamed["/Full/" + s(m.fileList()[r.oldIndex].fileName)] = s(r.newFileName);
    }
    EXPECT_EQ(listDir(img, "/Full"), expected);
    expectFsckClean();
    expectContentsUnchanged("/Full", renamed);
}

TEST_F(LibraryImage, SaveFailuresReportAndWriteNothing)
{
    ASSERT_TRUE(makeFat32Image(img));
    put("/a.mp3");
    put("/b.mp3");
    const std::vector<uint8_t> before = readHostFile(img);

    MusicFileMgr empty;
    EXPECT_EQ(empty.saveToDisk(), 1);

    // A folder that is not there: the engine cannot load it.
    MusicFileMgr missing;
    SongFileRecord r;
    r.setFileName(QStringLiteral("a.mp3"));
    missing.fileList().append(r);
    missing.setBaseDir(base("NoSuchFolder"));
    EXPECT_EQ(missing.saveToDisk(), 1);
    EXPECT_FALSE(missing.lastError().isEmpty());

    // A mounted folder is not saved by this code.
    MusicFileMgr mounted;
    mounted.fileList().append(r);
    mounted.setBaseDir(q(dir.path()));
    EXPECT_EQ(mounted.saveToDisk(), 1);

    EXPECT_EQ(readHostFile(img), before);
}

// In a mounted folder too, the files beside the songs are told apart: AppleDouble files by their
// magic number (read from the file), .DS_Store, Thumbs.db and desktop.ini by name; folders never.
TEST_F(LibraryImage, LeftoversOfAMountedFolderAreNotSongs)
{
    const std::string appleDouble("\x00\x05\x16\x07\x00\x02\x00\x00", 8);
    const std::vector<std::pair<std::string, std::string>> files = {
        {"a.mp3", "song"}, {"._a.mp3", appleDouble + "fork"}, {"._b.mp3", "a real song"},
        {".DS_Store", "Bud1"}, {"._short.mp3", std::string("\x00\x05", 2)}, {"DESKTOP.INI", "[x]"},
    };
    for (const auto& [name, data] : files)
        writeHostFile(dir.file(name), std::vector<uint8_t>(data.begin(), data.end()));
    ASSERT_EQ(::mkdir(dir.file("Thumbs.db").c_str(), 0700), 0);   // a folder, whatever its name

    MusicFileMgr m;
    m.setBaseDir(q(dir.path()));
    ASSERT_EQ(m.loadFromDir(), 0) << s(m.lastError());
    QStringList songs;
    for (const SongFileRecord& r : m.fileList())
        songs.append(r.fileName);
    songs.sort();
    EXPECT_EQ(songs, (QStringList{"._b.mp3", "._short.mp3", "a.mp3"}));
    QStringList leftovers = m.leftovers();
    leftovers.sort();
    EXPECT_EQ(leftovers, (QStringList{".DS_Store", "._a.mp3", "DESKTOP.INI"}));
}
