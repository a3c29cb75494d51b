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

// a.mp3's chain is sound and the size it needs, but a file or folder of another folder reaches
// one of its clusters: freeing it would free what that one still uses. Refused with nothing
// written, the other one whole; a song that shares nothing still goes.
TEST_F(DamagedCard, DeletingAChainThatAnotherFolderStillUsesIsRefused)
{
    makeDir(img, "/Other/D");
    putFile(img, "/Other/x.mp3", content(1000, 4));
    const uint32_t d = enginetest::folderCluster(img, "/Other/D");
    const uint32_t x = firstCluster(img, "/Other/x.mp3");
    const auto setRecordFirstCluster = [&](uint64_t record, uint32_t cluster) {
        writeBytesAt(img, record + 26, {static_cast<uint8_t>(cluster), static_cast<uint8_t>(cluster >> 8)});
        writeBytesAt(img, record + 20, {static_cast<uint8_t>(cluster >> 16), static_cast<uint8_t>(cluster >> 24)});
    };
    struct Case {
        const char* label;
        std::function<void()> damage;
        bool aReadsAsItWas;   // a.mp3's chain is still its own content
        const char* user;     // who the refusal names
    };
    const std::vector<Case> cases = {
        // x.mp3 (two clusters) runs on into a.mp3's second cluster.
        {"a_file_runs_into_it", [&] { enginetest::setFatEntry(img, x, a[1]); }, true, "\"/Other/x.mp3\""},
        // A folder of another folder starts at a.mp3's first cluster (its own cluster lost).
        {"a_folder_starts_there", [&] {
             const uint64_t record = enginetest::readGeometry(img).clusterOffset(
                                         enginetest::folderCluster(img, "/Other")) + 2 * 32;
             ASSERT_EQ(readBytesAt(img, record, 11), (std::vector<uint8_t>{'D', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}));
             enginetest::setFatEntry(img, d, 0);
             setRecordFirstCluster(record, a[0]);
         }, true, "\"/Other/D\""},
        // a.mp3's chain runs into the folder's only cluster, a[1] lost.
        {"it_runs_into_a_folder", [&] {
             enginetest::setFatEntry(img, a[1], 0);
             enginetest::setFatEntry(img, a[0], d);
         }, false, "\"/Other/D\""},
    };
    const auto pristine = readHostFile(img);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        writeHostFile(img, pristine);
        c.damage();
        std::string fsckBefore;
        fsckClean(img, &fsckBefore);
        const auto before = imageBytes(img);
        std::string error;
        EXPECT_FALSE(fatops::deleteFile(img, u"M", u"a.mp3", error));
        EXPECT_NE(error.find(std::string("also used by ") + c.user), std::string::npos) << error;
        EXPECT_NE(error.find("repair the card with fsck.fat first"), std::string::npos) << error;
        EXPECT_TRUE(imageBytes(img) == before) << "a refused deletion wrote to the card";
        // The same through a batch whose deletions come one after another.
        {
            fatops::FolderBatch batch(img, u"M");
            EXPECT_TRUE(batch.deleteFile(u"c.mp3", error)) << error;
            EXPECT_FALSE(batch.deleteFile(u"a.mp3", error));
        }
        if (c.aReadsAsItWas) {
            EXPECT_EQ(readFile(img, "/M/a.mp3"), content(600, 1));
        }
        EXPECT_EQ(readFile(img, "/M/b.mp3"), content(1000, 2));
        std::string fsckAfter;
        fsckClean(img, &fsckAfter);
        EXPECT_EQ(fsckAfter.find("Contains a free cluster"), std::string::npos) << fsckAfter;
    }
}

// A folder's directory is read no further than a folder can be long (65,536 records, 2 MiB):
// one linked into a film's chain is listed up to there as damaged and not saved; a sub-folder
// whose chain links to itself is named once.
TEST_F(DamagedCard, AFolderChainRunningOnIsReadNoFurtherThanAFolderCanBe)
{
    makeDir(img, "/M/Sub");
    putFile(img, "/Other/film.mkv", std::string(3u << 20, 'x'));
    const uint32_t m = enginetest::folderCluster(img, "/M");
    ASSERT_EQ(enginetest::chainOf(img, m).size(), 1u);
    enginetest::setFatEntry(img, m, firstCluster(img, "/Other/film.mkv"));
    const uint32_t sub = enginetest::folderCluster(img, "/M/Sub");
    enginetest::setFatEntry(img, sub, sub);
    const auto before = imageBytes(img);

    std::vector<fatops::FolderItem> items;
    fatops::FolderDamage damage;
    std::string error;
    ASSERT_TRUE(fatops::listFolder(img, u"M", items, error, &damage)) << error;
    EXPECT_EQ(items.size(), 4u);   // a, b, c and Sub
    EXPECT_FALSE(damage.writable);
    std::string all;
    for (const auto& line : damage.lines)
        all += line + "\n";
    EXPECT_NE(all.find("runs on past 2 MiB"), std::string::npos) << all;
    EXPECT_NE(all.find("the cluster chain of \"Sub\" runs into itself"), std::string::npos) << all;
    EXPECT_EQ(all.find("\"Sub\""), all.rfind("\"Sub\"")) << all;
    EXPECT_LT(all.size(), 2000u);

    EXPECT_FALSE(fatops::deleteFile(img, u"M", u"c.mp3", error));
    CFatFileSystem fs(img, u"M");
    ASSERT_TRUE(fs.initFDT(false));
    fs.sortByOrderList({u"c.mp3", u"b.mp3", u"a.mp3"});
    EXPECT_FALSE(fs.flushDataToDevice());
    EXPECT_TRUE(imageBytes(img) == before);
}

// A short record whose attribute byte became 0x0F (the long-name attribute): fsck.fat takes it
// for a long-name piece. Before another short record it is that one's (damaged) long name and
// moves with it: fsck finds the same after a sort. Before a long-name group it belongs to nothing:
// moved by a rewrite it would stand as a new orphan piece, so the folder is shown as damaged and
// nothing is written.
TEST_F(DamagedCard, ARecordWithTheLongNameAttributeLeavesFsckNoWorse)
{
    putFile(img, "/M/Zeta long name.mp3", content(300, 5));
    const auto g = enginetest::readGeometry(img);
    const uint64_t folder = g.clusterOffset(enginetest::folderCluster(img, "/M"));
    struct Case {
        const char* label;
        int slot;   // ".", "..", a, b, c, then Zeta's pieces
        bool writable;
    };
    const std::vector<Case> cases = {
        {"before_a_short_record", 3, true},
        {"before_a_long_name", 4, false},
    };
    const auto pristine = readHostFile(img);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        writeHostFile(img, pristine);
        ASSERT_EQ(readBytesAt(img, folder + c.slot * 32 + 8, 3), (std::vector<uint8_t>{'M', 'P', '3'}));
        writeBytesAt(img, folder + c.slot * 32 + 11, {0x0F});
        std::string fsckBefore;
        fsckClean(img, &fsckBefore);
        const auto before = imageBytes(img);

        std::vector<fatops::FolderItem> items;
        fatops::FolderDamage damage;
        std::string error;
        ASSERT_TRUE(fatops::listFolder(img, u"M", items, error, &damage)) << error;
        EXPECT_EQ(damage.writable, c.writable);
        {
            CFatFileSystem fs(img, u"M");
            ASSERT_TRUE(fs.initFDT(false));
            fs.sortByOrderList({u"Zeta long name.mp3", u"c.mp3", u"a.mp3"});
            EXPECT_EQ(fs.flushDataToDevice(), c.writable) << fs.failureReason();
            if (!c.writable) {
                EXPECT_NE(fs.failureReason().find("carries the long-name attribute"), std::string::npos)
                    << fs.failureReason();
            }
        }
        if (!c.writable) {
            EXPECT_FALSE(fatops::deleteFile(img, u"M", u"a.mp3", error));
            EXPECT_TRUE(imageBytes(img) == before);
        }
        std::string fsckAfter;
        fsckClean(img, &fsckAfter);
        EXPECT_EQ(fsckAfter, fsckBefore);
    }
}

// FAT copies that differ (mirroring on): shown as damage. Where they differ in a cluster of the
// folder or its files, nothing is written; elsewhere a save goes on and leaves them as they are,
// unless it would write one of those entries itself (a folder growing into a cluster the copies
// disagree about).
TEST_F(DamagedCard, FatCopiesThatDifferAreShownAndGuardTheClustersASaveUses)
{
    putFile(img, "/Other/x.mp3", content(1000, 4));
    const auto g = enginetest::readGeometry(img);
    ASSERT_EQ(g.numFats, 2u);
    const auto xChain = enginetest::chainOf(img, firstCluster(img, "/Other/x.mp3"));
    const uint32_t nextFree = xChain.back() + 1;   // the card was filled in order
    ASSERT_EQ(enginetest::fatEntry(img, nextFree), 0u);
    const auto setSecondCopy = [&](uint32_t cluster, uint32_t value) {
        std::vector<uint8_t> b{static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                               static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
        writeBytesAt(img, g.fatOffset(1) + cluster * 4ull, b);
    };
    struct Case {
        const char* label;
        std::vector<uint32_t> clusters;   // where the second copy says otherwise
        bool writable;
    };
    const std::vector<Case> cases = {
        {"another_folders_file", {xChain[0]}, true},
        {"a_song_of_the_folder", {a[0]}, false},
        {"free_clusters_a_growing_folder_takes", {nextFree, nextFree + 1, nextFree + 2, nextFree + 3}, true},
    };
    const auto pristine = readHostFile(img);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        writeHostFile(img, pristine);
        for (uint32_t cluster : c.clusters)
            setSecondCopy(cluster, 0x0FFFFFF7);
        std::vector<fatops::FolderItem> items;
        fatops::FolderDamage damage;
        std::string error;
        ASSERT_TRUE(fatops::listFolder(img, u"M", items, error, &damage)) << error;
        EXPECT_EQ(damage.writable, c.writable);
        ASSERT_EQ(damage.lines.size(), 1u);
        const std::string count = std::to_string(c.clusters.size()) + (c.clusters.size() == 1 ? " entry" : " entries");
        EXPECT_NE(damage.lines[0].find("the copies of the FAT differ in " + count), std::string::npos)
            << damage.lines[0];
        const auto before = imageBytes(img);
        EXPECT_EQ(fatops::deleteFile(img, u"M", u"c.mp3", error), c.writable) << error;
        if (!c.writable) {
            EXPECT_NE(error.find("the copies of the FAT differ"), std::string::npos) << error;
            EXPECT_TRUE(imageBytes(img) == before);
            CFatFileSystem fs(img, u"M");
            ASSERT_TRUE(fs.initFDT(false));
            fs.sortByOrderList({u"b.mp3", u"a.mp3"});
            EXPECT_FALSE(fs.flushDataToDevice());
            EXPECT_TRUE(imageBytes(img) == before);
        } else {
            EXPECT_EQ(readFile(img, "/Other/x.mp3"), content(1000, 4));
            // A name of 200 characters needs more slots than the folder's cluster has left.
            const auto grown = imageBytes(img);
            const bool grows = c.clusters.size() > 1;
            EXPECT_EQ(fatops::renameFile(img, u"M", u"b.mp3", std::u16string(200, u'x') + u".mp3", error), !grows)
                << error;
            if (grows) {
                EXPECT_NE(error.find("the copies of the FAT differ at cluster " + std::to_string(nextFree)),
                          std::string::npos)
                    << error;
                EXPECT_TRUE(imageBytes(img) == grown);
            }
        }
        // fsck finds the copies differ, and nothing else.
        std::string report;
        EXPECT_FALSE(fsckClean(img, &report));
        EXPECT_NE(report.find("FATs differ"), std::string::npos) << report;
        EXPECT_EQ(report.find("Contains a free cluster"), std::string::npos) << report;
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
