// Reordering folders of real images made by mkfs.fat and filled with mtools, read back with mtools.
#include "engine_fixture.h"

#include "fat/fat_file_system.h"
#include "platform/codepage.h"

#include <gtest/gtest.h>

using namespace testsupport;
using namespace enginetest;

namespace {

std::vector<std::u16string> u16(const std::vector<std::string>& v)
{
    std::vector<std::u16string> out;
    for (const auto& s : v)
        out.push_back(platform::fromUtf8(s));
    return out;
}

std::string contentOf(const std::string& name)
{
    return "content of " + name + "\n";
}

bool reorder(const std::string& img, const std::string& folder, const std::vector<std::string>& order)
{
    CFatFileSystem fs(img, platform::fromUtf8(folder));
    if (!fs.initFDT(false))
        return false;
    fs.sortByOrderList(u16(order));
    return fs.flushDataToDevice();
}

struct Geometry {
    const char* label;
    std::vector<std::string> mkfsArgs;
    uint64_t size;
};

class ReorderOnGeometry : public ::testing::TestWithParam<Geometry> {};

// Root: label, files, a sub-folder between files, a deleted entry between live ones, long names
// of 13 and 14 characters, a Chinese name. Music/Pop two levels deep; Big spans several clusters
// where clusters are small.
TEST_P(ReorderOnGeometry, WritesListedFilesFirstAndKeepsEverythingElse)
{
    TempDir tmp;
    const std::string img = tmp.file("card.img");
    auto args = GetParam().mkfsArgs;
    args.insert(args.end(), {"-n", "KAVRINTEST"});
    ASSERT_TRUE(makeFat32Image(img, args, GetParam().size));

    const std::vector<std::string> rootFiles{"A.MP3", "abcdefghi.mp3", "gone.mp3", "abcdefghij.mp3",
                                             "歌曲一.mp3", "cover.jpg", "zz last song.flac"};
    putFile(img, "/A.MP3", contentOf("A.MP3"));
    putFile(img, "/abcdefghi.mp3", contentOf("abcdefghi.mp3"));
    makeDir(img, "/Music");
    putFile(img, "/gone.mp3", contentOf("gone.mp3"));
    putFile(img, "/abcdefghij.mp3", contentOf("abcdefghij.mp3"));
    putFile(img, "/歌曲一.mp3", contentOf("歌曲一.mp3"));
    makeDir(img, "/Music/Pop");
    putFile(img, "/cover.jpg", contentOf("cover.jpg"));
    putFile(img, "/zz last song.flac", contentOf("zz last song.flac"));
    deleteFile(img, "/gone.mp3");
    std::vector<std::string> popFiles;
    for (int i = 0; i < 5; ++i) {
        popFiles.push_back("pop song number " + std::to_string(i) + ".mp3");
        putFile(img, "/Music/Pop/" + popFiles.back(), contentOf(popFiles.back()));
    }
    makeDir(img, "/Big");
    std::vector<std::string> bigFiles;
    for (int i = 0; i < 24; ++i) {
        bigFiles.push_back("a rather long file name " + std::to_string(i) + ".mp3");
        putFile(img, "/Big/" + bigFiles.back(), contentOf(bigFiles.back()));
    }
    ASSERT_TRUE(fsckClean(img));

    // Root: names given in another case, a name that no file has, a folder name (never matches).
    ASSERT_TRUE(reorder(img, "", {"ZZ LAST SONG.FLAC", "歌曲一.mp3", "missing.mp3", "Music", "a.mp3"}));
    EXPECT_EQ(listDir(img, "/"),
              (std::vector<std::string>{"Music/", "Big/", "zz last song.flac", "歌曲一.mp3", "A.MP3", "abcdefghi.mp3",
                                        "abcdefghij.mp3", "cover.jpg"}));

    // Two levels deep, reversed.
    std::vector<std::string> reversed(popFiles.rbegin(), popFiles.rend());
    ASSERT_TRUE(reorder(img, "Music/Pop", reversed));
    EXPECT_EQ(listDir(img, "/Music/Pop"), reversed);

    // A directory of several clusters (where clusters are small): rotate by seven.
    std::vector<std::string> rotated(bigFiles.begin() + 7, bigFiles.end());
    rotated.insert(rotated.end(), bigFiles.begin(), bigFiles.begin() + 7);
    ASSERT_TRUE(reorder(img, "Big", rotated));
    EXPECT_EQ(listDir(img, "/Big"), rotated);

    std::string report;
    EXPECT_TRUE(fsckClean(img, &report)) << report;
    for (const auto& f : rootFiles) {
        if (f != "gone.mp3") {
            EXPECT_EQ(readFile(img, "/" + f), contentOf(f)) << f;
        }
    }
    for (const auto& f : popFiles)
        EXPECT_EQ(readFile(img, "/Music/Pop/" + f), contentOf(f));
    for (const auto& f : bigFiles)
        EXPECT_EQ(readFile(img, "/Big/" + f), contentOf(f));
}

INSTANTIATE_TEST_SUITE_P(
    Images, ReorderOnGeometry,
    ::testing::Values(Geometry{"s1_2fats", {"-s", "1"}, 64ull << 20},
                      Geometry{"s8_1fat", {"-s", "8", "-f", "1"}, 320ull << 20},
                      Geometry{"s4096_sectors", {"-S", "4096", "-s", "1"}, 320ull << 20},
                      Geometry{"s32", {"-s", "32"}, 1100ull << 20}),
    [](const auto& info) { return std::string(info.param.label); });

class ReorderLayout : public ::testing::Test {
protected:
    void SetUp() override
    {
        img = tmp.file("card.img");
        ASSERT_TRUE(makeFat32Image(img, {"-s", "1"}));
    }
    TempDir tmp;
    std::string img;
};

// The deleted entries go behind all live ones in their old order; the directory holds exactly
// the loaded bytes regrouped, then zeros.
TEST_F(ReorderLayout, DeletedEntriesMoveBehindLiveOnesAndTheRestIsZero)
{
    for (const char* n : {"one.mp3", "a deleted long name.mp3", "two.mp3", "X.MP3", "three.mp3"})
        putFile(img, std::string("/") + n, n);
    deleteFile(img, "/a deleted long name.mp3");
    deleteFile(img, "/X.MP3");
    const uint32_t root = readGeometry(img).rootCluster;
    auto before = directoryBytes(img, root);

    ASSERT_TRUE(reorder(img, "", {"three.mp3"}));
    EXPECT_EQ(listDir(img, "/"), (std::vector<std::string>{"three.mp3", "one.mp3", "two.mp3"}));
    auto after = directoryBytes(img, root);
    ASSERT_EQ(after.size(), before.size());
    // Behind the three live files (one slot each: mtools stores these lower-case names as 8.3
    // names with the case byte) stand the deleted records: three for the long name's two pieces
    // and its short entry, one for X.MP3.
    const size_t live = 3 * 32;
    size_t deletedRecords = 0;
    size_t off = live;
    while (off + 32 <= after.size() && after[off] == 0xE5) {
        ++deletedRecords;
        off += 32;
    }
    EXPECT_EQ(deletedRecords, 4u);
    for (; off < after.size(); ++off)
        ASSERT_EQ(after[off], 0) << "at " << off;
    EXPECT_TRUE(fsckClean(img));
}

// An empty order list still rewrites the folder grouped; a name given twice takes a second file of
// that name only if there is one; names differing in non-ASCII case do not match.
TEST_F(ReorderLayout, OrderListMatchingRules)
{
    for (const char* n : {"b.mp3", "Ä.mp3", "a.mp3", "c.mp3"})
        putFile(img, std::string("/") + n, n);
    makeDir(img, "/sub");
    ASSERT_TRUE(reorder(img, "", {}));
    EXPECT_EQ(listDir(img, "/"), (std::vector<std::string>{"sub/", "b.mp3", "Ä.mp3", "a.mp3", "c.mp3"}));

    ASSERT_TRUE(reorder(img, "", {"C.MP3", "c.mp3", "ä.mp3", "A.mp3"}));
    EXPECT_EQ(listDir(img, "/"), (std::vector<std::string>{"sub/", "c.mp3", "a.mp3", "b.mp3", "Ä.mp3"}));
    EXPECT_TRUE(fsckClean(img));
}

// Sub-folders the order names (by folder items) stand first among the sub-folders, the others
// behind as they stood; a folder item never takes a file, nor a file item a folder.
TEST_F(ReorderLayout, FolderItemsArrangeTheSubFolders)
{
    for (const char* d : {"/Pop", "/Live Albums", "/gone", "/Rock"})
        makeDir(img, d);
    putFile(img, "/Pop/in.mp3", "in");
    for (const char* n : {"b.mp3", "a.mp3"})
        putFile(img, std::string("/") + n, n);
    ASSERT_EQ(run({"mrd", "-i", img, "::/gone"}).status, 0);   // a deleted entry between sub-folders
    CFatFileSystem fs(img, u"");
    ASSERT_TRUE(fs.initFDT(false));
    fs.sortByOrder({{u"rock", std::nullopt, true},
                    {u"a.mp3", std::nullopt, true},
                    {u"Pop", std::nullopt, false},
                    {u"a.mp3", std::nullopt, false}});
    ASSERT_TRUE(fs.flushDataToDevice());
    EXPECT_EQ(listDir(img, "/"), (std::vector<std::string>{"Rock/", "Pop/", "Live Albums/", "a.mp3", "b.mp3"}));
    EXPECT_EQ(readFile(img, "/Pop/in.mp3"), "in");
    EXPECT_TRUE(fsckClean(img));
}

// A directory whose entries fill its chain exactly: every cluster rewritten, no zero record added.
TEST_F(ReorderLayout, DirectoryThatFillsItsChainExactly)
{
    // 512-byte clusters hold 16 records: the volume label and 15 short-named files fill one.
    TempDir t2;
    const std::string labelled = t2.file("l.img");
    ASSERT_TRUE(makeFat32Image(labelled, {"-s", "1", "-n", "FULL"}));
    std::vector<std::string> names;
    for (int i = 0; i < 15; ++i) {
        names.push_back("F" + std::to_string(10 + i) + ".MP3");
        putFile(labelled, "/" + names.back(), names.back());
    }
    const uint32_t root = readGeometry(labelled).rootCluster;
    ASSERT_EQ(chainOf(labelled, root).size(), 1u);
    std::vector<std::string> reversed(names.rbegin(), names.rend());
    ASSERT_TRUE(reorder(labelled, "", reversed));
    EXPECT_EQ(listDir(labelled, "/"), reversed);
    auto dir = directoryBytes(labelled, root);
    EXPECT_EQ(dir[0] & 0xFF, 'F'); // the label stands first
    EXPECT_EQ(dir[11], 0x08);
    EXPECT_NE(dir[dir.size() - 32], 0); // the last slot is still an entry
    EXPECT_TRUE(fsckClean(labelled));
}

TEST_F(ReorderLayout, MissingFolderFailsAndWritesNothing)
{
    makeDir(img, "/Music");
    putFile(img, "/Music/a.mp3", "a");
    auto before = readHostFile(img);
    DiagnosticCapture diag;
    for (const char* path : {"Music/Nope", "music", "Nope", "/Music"}) {
        CFatFileSystem fs(img, platform::fromUtf8(path));
        EXPECT_FALSE(fs.initFDT(false)) << path;
        EXPECT_FALSE(fs.failureReason().empty());
    }
    EXPECT_TRUE(diag.contains("The sub folder \"Nope\" is not find.\n"));
    EXPECT_TRUE(readHostFile(img) == before);
}

} // namespace
