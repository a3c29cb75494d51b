// Renaming files: new long-name pieces and a unique short name, in the old slots where they fit,
// else in free slots, else in a cluster the folder grows by.
#include "fat/fat_file_ops.h"
#include "fat/fat_log.h"
#include "engine_fixture.h"
#include "ops_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

using namespace testsupport;
using namespace opstest;

namespace {

using Names = std::vector<std::string>;

// Fixture for renames made through fatops on a FAT32 image and then checked from outside with the
// listing, chain and fsck helpers, so that the engine is not its own only witness.
class RenameTest : public ImageTest {
protected:
    void SetUp() override
    {
        ImageTest::SetUp();
    }

    // Takes UTF-8 names and converts them to the UTF-16 the engine expects; an empty folder stands
    // for the root. The error is cleared first, so text left by an earlier refusal cannot pass for
    // this call's reason.
    bool rename(const std::string& folder, const std::string& from, const std::string& to)
    {
        error.clear();
        return fatops::renameFile(img, u16(folder), u16(from), u16(to), error);
    }

    std::string error;
};

TEST_F(RenameTest, KeepsItsPlaceWhenTheNewNameFitsTheOldSlots)
{
    // The old entry has two long-name pieces and its short entry: three slots.
    const std::string old = "Beta Song Number Two.mp3";
    // None of these needs more than three slots: b.mp3 and BETA.MP3 fit a short entry alone,
    // Beta.mp3 adds one piece, and the 23 and 24 units of the longer ones fill two pieces of 13.
    const Names newNames = {"b.mp3", "BETA.MP3", "Beta.mp3", "01-Beta Song Number.mp3", "贝塔之歌.mp3", "Beta Song Number Two.MP3"};
    for (const auto& newName : newNames) {
        SCOPED_TRACE(newName);
        // A new image for each name, since the rename uses up the old entry and its three slots.
        ASSERT_TRUE(makeFat32Image(img, {"-s", "1"}, kSmallImage));
        putFile(img, "/Alpha Song.mp3", content(600, 1));
        putFile(img, "/" + old, content(1200, 2));
        putFile(img, "/Gamma Song.mp3", content(10, 3));
        ASSERT_TRUE(rename("", "beta song number two.mp3", newName)) << error;
        // The listing follows directory order, so the new name between Alpha and Gamma shows that
        // the entry did not move.
        EXPECT_EQ(listDir(img, "/"), (Names{"Alpha Song.mp3", newName, "Gamma Song.mp3"}));
        EXPECT_EQ(readFile(img, "/" + newName), content(1200, 2));
        expectHealthy(img, "/");
        // The engine reads the new name back too.
        std::vector<fatops::FolderItem> items;
        ASSERT_TRUE(fatops::listFolder(img, u"", items, error)) << error;
        ASSERT_EQ(items.size(), 3u);
        EXPECT_EQ(items[1].name, u16(newName));
        EXPECT_EQ(items[1].size, 1200u);
    }
}

TEST_F(RenameTest, ALongerNameMovesToFreeSlotsOrToTheEnd)
{
    makeDir(img, "/M");
    putFile(img, "/M/Deleted Song With A Long Name.mp3", content(10, 9));   // 3 pieces + short
    putFile(img, "/M/A.mp3", content(100, 1));
    putFile(img, "/M/B.mp3", content(200, 2));
    putFile(img, "/M/C.mp3", content(300, 3));
    // Deleted only after A, B and C are written; freed earlier, these slots could have been taken
    // by one of them.
    deleteFile(img, "/M/Deleted Song With A Long Name.mp3");

    // Four slots wanted: the deleted entry's four slots are the first free run.
    const std::string longB = "B with a name of thirty-odd chars.mp3";
    // 37 units make three pieces, with the short entry four slots. The freed run lies ahead of
    // A.mp3, which is why the new name is listed first.
    ASSERT_TRUE(rename("M", "B.mp3", longB)) << error;
    EXPECT_EQ(listDir(img, "/M"), (Names{longB, "A.mp3", "C.mp3"}));
    expectHealthy(img, "/M");

    // Five slots wanted, none free between live entries: the end of the directory.
    const std::string longA = "A with a name long enough for four pieces.mp3";
    // 45 units make four pieces and a short entry. The slots B.mp3 left behind are too few, even
    // together with those of A.mp3.
    ASSERT_TRUE(rename("M", "a.MP3", longA)) << error;
    EXPECT_EQ(listDir(img, "/M"), (Names{longB, "C.mp3", longA}));
    expectHealthy(img, "/M");
    EXPECT_EQ(readFile(img, "/M/" + longA), content(100, 1));
    EXPECT_EQ(readFile(img, "/M/" + longB), content(200, 2));

    // The last entry grows in place into the free space behind it.
    const std::string longerA = longA + " and a little more to need a fifth piece.mp3";
    // 45 + 44 = 89 units take seven pieces, so the entry goes from five records to eight. Nothing
    // live follows it, and it stays last.
    ASSERT_TRUE(rename("M", longA, longerA)) << error;
    EXPECT_EQ(listDir(img, "/M"), (Names{longB, "C.mp3", longerA}));
    expectHealthy(img, "/M");
}

// The two records freed by the renamed file are too few for either new name, so the folder has to
// take clusters from the FAT. The test ties the longer chain to the used-cluster count and to the
// FSInfo free count, which must all move together.
TEST_F(RenameTest, AFullFolderGrowsByZeroedClusters)
{
    // 512-byte clusters hold 16 records: ".", ".." and seven files of two records each.
    const size_t cases[] = {38, 255};   // name lengths: 4 records (one new cluster), 21 records (two)
    for (size_t length : cases) {
        SCOPED_TRACE(length);
        ASSERT_TRUE(makeFat32Image(img, {"-s", "1"}, kSmallImage));
        makeDir(img, "/Full");
        Names names;
        for (int i = 1; i <= 7; ++i) {
            names.push_back("Song0" + std::to_string(i) + ".mp3");
            putFile(img, "/Full/" + names.back(), content(100 + i, i));
        }
        const std::string chainBefore = chainText(img, "/Full");
        // A run of clusters would be printed with a dash. The folder must start with a single full
        // cluster, or the growth expected below would be wrong.
        ASSERT_EQ(chainBefore.find('-'), std::string::npos) << chainBefore;
        const long usedBefore = usedClusters(img);
        const uint32_t freeBefore = fsInfoFreeCount(img);

        std::string newName = "Song three, renamed";
        // Padding stops four short of the wanted length to leave room for ".mp3", so the name is
        // exactly 38 or 255 units long.
        while (newName.size() < length - 4)
            newName += "x";
        newName += ".mp3";
        ASSERT_TRUE(rename("Full", "song03.mp3", newName)) << error;

        // 38 units need 3 + 1 = 4 records, which fit one new cluster of 16; 255 units need 20 + 1
        // = 21, which spill into a second.
        const long grown = length > 200 ? 2 : 1;
        Names expected = names;
        // Index 2 is Song03.mp3; its entry leaves that place and reappears behind the other six.
        expected.erase(expected.begin() + 2);
        expected.push_back(newName);
        EXPECT_EQ(listDir(img, "/Full"), expected);
        EXPECT_NE(chainText(img, "/Full"), chainBefore);
        EXPECT_EQ(usedClusters(img), usedBefore + grown);
        EXPECT_EQ(fsInfoFreeCount(img), freeBefore - grown);
        EXPECT_EQ(readFile(img, "/Full/" + newName), content(103, 3));
        expectHealthy(img, "/Full");
    }
}

TEST_F(RenameTest, AFolderGrowsBehindTheFsInfoHintWhereItIsValid)
{
    // Growing a folder reads the FAT from the hint on, not from its start; a hint that names
    // no data cluster starts the search at the first one.
    struct Case {
        uint32_t hint;
        bool valid;
    };
    // Cluster numbers start at 2, so 1 is too low; 90000000 lies beyond this small volume, and
    // 0xFFFFFFFF is FSInfo's mark for an unknown hint.
    const Case cases[] = {{20000, true}, {0xFFFFFFFF, false}, {1, false}, {90000000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hint);
        ASSERT_TRUE(makeFat32Image(img, {"-s", "1"}, kSmallImage));
        makeDir(img, "/Full");
        for (int i = 1; i <= 7; ++i)
            putFile(img, "/Full/Song0" + std::to_string(i) + ".mp3", content(10, i));
        // Found before the rename, which may occupy this very cluster.
        uint32_t firstFree = 2;
        while (enginetest::fatEntry(img, firstFree) != 0)
            ++firstFree;
        // Set last, because writing the files above could change the hint again.
        setFsInfoNextFree(img, c.hint);
        // 33 units need three pieces and a short entry: four records, where the full folder has
        // only the two of Song03.mp3 to give back.
        ASSERT_TRUE(rename("Full", "song03.mp3", "Song three with a longer name.mp3")) << error;
        const auto chain = enginetest::chainOf(img, enginetest::folderCluster(img, "/Full"));
        ASSERT_EQ(chain.size(), 2u);
        // The hint names the cluster last handed out, so the search begins one behind it: 20000
        // gives 20001, although lower clusters are free.
        EXPECT_EQ(chain.back(), c.valid ? c.hint + 1 : firstFree);
        expectHealthy(img, "/Full");
    }
}

TEST_F(RenameTest, ANameThatExistsIsRefusedAndNothingChanges)
{
    putFile(img, "/Alpha Song.mp3", content(10, 1));   // short name ALPHAS~1.MP3
    putFile(img, "/SHORT.MP3", content(20, 2));
    putFile(img, "/other.mp3", content(30, 3));
    makeDir(img, "/Folder");
    const auto before = imageBytes(img);
    // A clash is found whatever the case, against long names, against the generated short name
    // ALPHAS~1.MP3, and against folders as well as files.
    const Names taken = {"Alpha Song.mp3", "ALPHA SONG.MP3", "alphas~1.mp3", "short.mp3", "Folder", "FOLDER"};
    for (const auto& name : taken) {
        EXPECT_FALSE(rename("", "other.mp3", name)) << name;
        EXPECT_NE(error.find("already exists"), std::string::npos) << error;
        // Comparing the whole image also catches a stray write to the FAT or FSInfo, which a
        // listing would not show.
        EXPECT_TRUE(imageBytes(img) == before) << name << " changed the image";
    }
    // The same file under another case is no clash.
    ASSERT_TRUE(rename("", "Alpha Song.mp3", "ALPHA song.MP3")) << error;
    ASSERT_TRUE(rename("", "SHORT.MP3", "short.mp3")) << error;
    // A sub-folder is renamed like a file.
    ASSERT_TRUE(rename("", "folder", "My Album")) << error;
    EXPECT_EQ(listDir(img, "/"), (Names{"ALPHA song.MP3", "short.mp3", "other.mp3", "My Album/"}));
    expectHealthy(img, "/");
}

TEST_F(RenameTest, NamesFatCannotHoldAreRefusedWithAReason)
{
    putFile(img, "/song.mp3", content(10, 1));
    const auto before = imageBytes(img);
    // Covers the empty name, reserved and control characters, a trailing dot or space, and 256
    // units, one too many. The literal with \x01 is split because the hex escape would otherwise
    // swallow the following b.
    const std::u16string invalid[] = {
        u"", u"a*b.mp3", u"a/b.mp3", u"a:b.mp3", u"a<b.mp3", u"a>b.mp3", u"a?b.mp3", u"a\\b.mp3", u"a|b.mp3",
        u"a\"b.mp3", u"a\x01" u"b.mp3", u"tab\there.mp3", u"song.mp3.", u"song.mp3 ", u"...", std::u16string(256, u'x'),
    };
    for (const auto& name : invalid) {
        error.clear();
        EXPECT_FALSE(fatops::renameFile(img, u"", u"song.mp3", name, error)) << name.size();
        EXPECT_FALSE(error.empty());
    }
    EXPECT_TRUE(imageBytes(img) == before);
    // 255 units is the longest name that fits.
    const std::u16string longest(255, u'y');
    // 255 units fill 20 long-name pieces, the most an entry set can have.
    ASSERT_TRUE(fatops::renameFile(img, u"", u"song.mp3", longest, error)) << error;
    EXPECT_EQ(listDir(img, "/"), (Names{std::string(255, 'y')}));
    expectHealthy(img, "/");
}

// Pieces are counted in UTF-16 units, not UTF-8 bytes: the first name has 8 units and needs one
// piece, the numbered one has 16 and needs two.
TEST_F(RenameTest, ChineseNames)
{
    makeDir(img, "/音乐");
    putFile(img, "/音乐/第一首歌.mp3", content(900, 1));
    putFile(img, "/音乐/Second.mp3", content(800, 2));
    // Two records become three: the entry moves behind the other.
    ASSERT_TRUE(rename("音乐", "第一首歌.mp3", "01-第一首歌（现场版）.mp3")) << error;
    ASSERT_TRUE(rename("音乐", "second.MP3", "二.mp3")) << error;
    EXPECT_EQ(listDir(img, "/音乐"), (Names{"二.mp3", "01-第一首歌（现场版）.mp3"}));
    expectHealthy(img, "/音乐");
    std::vector<uint8_t> data;
    ASSERT_TRUE(fatops::readFile(img, u16("音乐"), u16("二.MP3"), data, error)) << error;
    EXPECT_EQ(std::string(data.begin(), data.end()), content(800, 2));
    // Back again, in the slots it holds now.
    ASSERT_TRUE(rename("音乐", "01-第一首歌（现场版）.mp3", "第一首歌.mp3")) << error;
    EXPECT_EQ(listDir(img, "/音乐"), (Names{"二.mp3", "第一首歌.mp3"}));
    expectHealthy(img, "/音乐");
}

TEST_F(RenameTest, HundredFilesNumberedAndUnnumberedBack)
{
    makeDir(img, "/Songs");
    const Names original = putHundredSongs(img, "/Songs");
    // A failed check inside the helper does not end this test by itself, so it is stopped here
    // before renaming an incomplete set.
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(listDir(img, "/Songs"), original);

    Names numbered;
    for (int i = 0; i < 100; ++i) {
        char prefix[8];
        std::snprintf(prefix, sizeof prefix, "%03d-", i + 1);
        numbered.push_back(prefix + original[i]);
        ASSERT_TRUE(rename("Songs", original[i], numbered.back())) << error;
        std::string report;
        // Checked after each rename, so that a failure names the step that did the damage rather
        // than the end of a hundred.
        ASSERT_TRUE(fsckClean(img, &report)) << "after " << numbered.back() << ": " << report;
    }
    // Sorted before comparing, because a name that outgrows its slots moves and the directory
    // order is not kept.
    Names listed = listDir(img, "/Songs");
    std::sort(listed.begin(), listed.end());
    Names sortedNumbered = numbered;
    std::sort(sortedNumbered.begin(), sortedNumbered.end());
    EXPECT_EQ(listed, sortedNumbered);

    // The way back runs in a directory now scattered with freed slots, which the shorter names can
    // stay in or reuse.
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(rename("Songs", numbered[i], original[i])) << error;
        std::string report;
        ASSERT_TRUE(fsckClean(img, &report)) << "after " << original[i] << ": " << report;
    }
    listed = listDir(img, "/Songs");
    std::sort(listed.begin(), listed.end());
    Names sortedOriginal = original;
    std::sort(sortedOriginal.begin(), sortedOriginal.end());
    EXPECT_EQ(listed, sortedOriginal);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(readFile(img, "/Songs/" + original[i]), content(50 + i, i)) << original[i];
}

} // namespace
