// Cards damaged by one bad link: before anything is written the operations check what they
// touch, and refuse (with the reason and the advice to repair the card) what is not sound.
// Nothing they do may turn a readable file into a lost one.
#include "engine_fixture.h"
#include "fat/fat_file_ops.h"
#include "fat/fat_file_system.h"
#include "ops_fixture.h"

#include <gtest/gtest.h>

using namespace testsupport;
using namespace opstest;

namespace {

using Names = std::vector<std::string>;

uint32_t firstCluster(const std::string& img, const std::string& path)
{
    return static_cast<uint32_t>(std::stoul(chainText(img, path).substr(1)));
}

class DamagedCard : public ImageTest {
protected:
    void SetUp() override
    {
        ImageTest::SetUp();
        // 512-byte clusters: a.mp3 and b.mp3 take two each.
        makeDir(img, "/M");
        makeDir(img, "/Other");
        putFile(img, "/M/a.mp3", content(600, 1));
        putFile(img, "/M/b.mp3", content(1000, 2));
        putFile(img, "/M/c.mp3", content(100, 3));
        a = enginetest::chainOf(img, firstCluster(img, "/M/a.mp3"));
        b = enginetest::chainOf(img, firstCluster(img, "/M/b.mp3"));
        ASSERT_EQ(a.size(), 2u);
        ASSERT_EQ(b.size(), 2u);
    }

    // Every operation of a save on the folder is refused with the advice, and the image stays.
    void expectSaveRefused(const std::string& why)
    {
        const auto before = imageBytes(img);
        std::string error;
        for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) {
            EXPECT_FALSE(fatops::deleteFile(img, u"M", u16(name), error)) << name;
            EXPECT_NE(error.find(why), std::string::npos) << error;
            EXPECT_NE(error.find("repair the card with fsck.fat first"), std::string::npos) << error;
            EXPECT_FALSE(fatops::renameFile(img, u"M", u16(name), u"A much longer name for this song.mp3", error));
            EXPECT_NE(error.find(why), std::string::npos) << error;
        }
        {
            CFatFileSystem fs(img, u"M");
            ASSERT_TRUE(fs.initFDT(false));
            fs.sortByOrderList({u"c.mp3", u"b.mp3", u"a.mp3"});
            EXPECT_FALSE(fs.flushDataToDevice());
            EXPECT_NE(fs.failureReason().find(why), std::string::npos) << fs.failureReason();
            EXPECT_NE(fs.failureReason().find("repair the card with fsck.fat first"), std::string::npos);
        }
        EXPECT_TRUE(imageBytes(img) == before) << "a refused save wrote to the card";
    }

    std::vector<uint32_t> a, b;
};

// A chain that runs on past what the file's size needs (into another song, into the folder's
// own directory, into another folder) or breaks off is not freed; the rest of the folder is
// sound, so the other songs can still be deleted.
TEST_F(DamagedCard, DeletingAFileWhoseChainIsNotItsOwnIsRefused)
{
    struct Case {
        const char* label;
        std::function<uint32_t()> link;   // what a.mp3's last cluster is linked to
        const char* why;
    };
    const std::vector<Case> cases = {
        {"into_another_song", [&] { return b[0]; }, "needs 2"},
        {"into_the_folder", [&] { return enginetest::folderCluster(img, "/M"); }, "needs 2"},
        {"into_another_folder", [&] { return enginetest::folderCluster(img, "/Other"); }, "needs 2"},
        {"into_a_free_cluster", [] { return 70000u; }, "broken"},
    };
    const std::string pristine = imageBytes(img);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        writeHostFile(img, std::vector<uint8_t>(pristine.begin(), pristine.end()));
        ASSERT_EQ(enginetest::fatEntry(img, 70000), 0u);
        enginetest::setFatEntry(img, a[1], c.link());
        const auto before = imageBytes(img);
        std::string error;
        EXPECT_FALSE(fatops::deleteFile(img, u"M", u"a.mp3", error));
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        EXPECT_NE(error.find("repair the card with fsck.fat first"), std::string::npos) << error;
        EXPECT_TRUE(imageBytes(img) == before);
        // A song whose chain is sound goes.
        ASSERT_TRUE(fatops::deleteFile(img, u"M", u"c.mp3", error)) << error;
        EXPECT_EQ(readFile(img, "/M/b.mp3"), content(1000, 2));
        EXPECT_EQ(readFile(img, "/M/a.mp3"), content(600, 1));
    }

}

// A song that starts in a cluster of a directory or of another song: the card is damaged, and
// nothing of a save is written.
TEST_F(DamagedCard, ASongStartingInAnotherOnesClusterStopsTheSave)
{
    const auto pristine = readHostFile(img);
    const uint32_t cStart = firstCluster(img, "/M/c.mp3");
    const auto setFirstCluster = [&](uint32_t cluster) {
        // c.mp3's short entry is the fifth record of the folder (".", "..", a, b, c).
        const auto g = enginetest::readGeometry(img);
        std::vector<uint8_t> lo{static_cast<uint8_t>(cluster), static_cast<uint8_t>(cluster >> 8)};
        std::vector<uint8_t> hi{static_cast<uint8_t>(cluster >> 16), static_cast<uint8_t>(cluster >> 24)};
        const uint64_t record = g.clusterOffset(enginetest::folderCluster(img, "/M")) + 4 * 32;
        ASSERT_EQ(readBytesAt(img, record, 11), (std::vector<uint8_t>{'C', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 'M', 'P', '3'}));
        writeBytesAt(img, record + 26, lo);
        writeBytesAt(img, record + 20, hi);
    };
    struct Case {
        const char* label;
        std::function<uint32_t()> start;
        const char* why;
    };
    const std::vector<Case> cases = {
        {"the_folder", [&] { return enginetest::folderCluster(img, "/M"); }, "the folder's own directory"},
        {"another_song", [&] { return b[0]; }, "\"b.mp3\""},
        {"a_sub_folder", [&] {
             makeDir(img, "/M/Sub");
             return enginetest::folderCluster(img, "/M/Sub");
         }, "\"Sub\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        writeHostFile(img, pristine);
        enginetest::setFatEntry(img, cStart, 0);   // c.mp3's own cluster is lost
        setFirstCluster(c.start());
        expectSaveRefused(c.why);
    }
}

// The FAT marks a.mp3's first cluster free (one bad link): a folder that grows must not take it.
TEST_F(DamagedCard, AGrowingFolderPassesOverClustersItsSongsUse)
{
    // Fill the folder's cluster: ".", "..", a, b, c and 11 more 8.3 songs make 16 records.
    for (int i = 0; i < 11; ++i)
        putFile(img, "/M/S" + std::to_string(i) + ".MP3", content(10, 10 + i));
    enginetest::setFatEntry(img, a[0], 0);
    // Allocation starts at the lowest free cluster, which is now a.mp3's.
    setFsInfoFreeCount(img, 0xFFFFFFFF);
    const auto boot = readBytesAt(img, 48, 2);
    writeBytesAt(img, static_cast<uint64_t>(boot[0] | boot[1] << 8) * 512 + 492, std::vector<uint8_t>(4, 0xFF));
    ASSERT_LT(a[0], b[0]);

    std::string error;
    const std::string longName = "c with a name long enough to need new slots.mp3";
    ASSERT_TRUE(fatops::renameFile(img, u"M", u"c.mp3", u16(longName), error)) << error;
    const auto dirChain = enginetest::chainOf(img, enginetest::folderCluster(img, "/M"));
    ASSERT_EQ(dirChain.size(), 2u);
    EXPECT_NE(dirChain[1], a[0]);
    // a.mp3's first cluster still holds its data, as far as anything can read it.
    const auto g = enginetest::readGeometry(img);
    const std::string first = content(600, 1).substr(0, 512);
    const auto onCard = readBytesAt(img, g.clusterOffset(a[0]), 512);
    EXPECT_TRUE(std::string(onCard.begin(), onCard.end()) == first);
    EXPECT_EQ(readFile(img, "/M/" + longName), content(100, 3));
}

// An orphan long-name piece just before the slots a renamed entry moves to does not take the
// entry over: the new name is listed, and a reorder puts it where the list says.
TEST(OrphanPieces, DoNotTakeOverARenamedEntry)
{
    TempDir dir;
    const std::string img = dir.file("card.img");
    ASSERT_TRUE(makeFat32Image(img, {"-s", "1"}, kSmallImage));
    makeDir(img, "/M");
    for (const char* name : {"A.MP3", "TRACK.MP3", "B.MP3"})
        putFile(img, std::string("/M/") + name, content(300, name[0]));
    // Slot 5, behind ".", "..", A, TRACK and B: the first piece of a name that is gone.
    const auto g = enginetest::readGeometry(img);
    const auto orphan = enginetest::longNamePieces(u"orphan", "ORPHAN  MP3");
    writeBytesAt(img, g.clusterOffset(enginetest::folderCluster(img, "/M")) + 5 * 32,
                 std::vector<uint8_t>(orphan.begin(), orphan.begin() + 32));

    std::string error;
    ASSERT_TRUE(fatops::renameFile(img, u"M", u"TRACK.MP3", u"1-Track.mp3", error)) << error;
    std::vector<fatops::FolderItem> items;
    ASSERT_TRUE(fatops::listFolder(img, u"M", items, error)) << error;
    std::vector<std::u16string> names;
    for (const auto& item : items)
        names.push_back(item.name);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"A.MP3", u"B.MP3", u"1-Track.mp3"}));
    {
        CFatFileSystem fs(img, u"M");
        ASSERT_TRUE(fs.initFDT(false));
        fs.sortByOrderList({u"1-Track.mp3", u"A.MP3", u"B.MP3"});
        ASSERT_TRUE(fs.flushDataToDevice()) << fs.failureReason();
    }
    EXPECT_EQ(listDir(img, "/M"), (Names{"1-Track.mp3", "A.MP3", "B.MP3"}));
    EXPECT_EQ(readFile(img, "/M/1-Track.mp3"), content(300, 'T'));
    expectHealthy(img, "/M");
}

} // namespace
