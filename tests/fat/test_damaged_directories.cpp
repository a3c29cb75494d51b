// Directories damaged by hand, byte by byte: the scan's rules decide what is loaded and written back.
#include "engine_fixture.h"

#include "fat/fat_file_system.h"
#include "platform/codepage.h"

#include <gtest/gtest.h>

using namespace testsupport;
using namespace enginetest;

namespace {

std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<uint8_t> deleted(std::vector<uint8_t> record)
{
    record[0] = 0xE5;
    return record;
}

class DamagedDirectory : public ::testing::Test {
protected:
    void SetUp() override
    {
        img = tmp.file("card.img");
        ASSERT_TRUE(makeFat32Image(img, {"-s", "1"}));
        makeDir(img, "/SUB");
        geometry = readGeometry(img);
        auto root = directoryBytes(img, geometry.rootCluster);
        subRecord.assign(root.begin(), root.begin() + 32); // the only entry: SUB
        ASSERT_EQ(subRecord[11] & 0x10, 0x10);
    }
    void writeRoot(const std::vector<uint8_t>& bytes)
    {
        ASSERT_LE(bytes.size(), geometry.clusterBytes());
        std::vector<uint8_t> cluster(bytes);
        cluster.resize(geometry.clusterBytes(), 0);
        writeBytesAt(img, geometry.clusterOffset(geometry.rootCluster), cluster);
    }

    TempDir tmp;
    std::string img;
    ImageGeometry geometry;
    std::vector<uint8_t> subRecord;
};

TEST_F(DamagedDirectory, OrphanPiecesCutGroupsAndMisplacedLabel)
{
    const auto orphanPiece = [] {
        auto p = longNamePieces(u"orphan piece text here", "ORPHAN  MP3");
        return std::vector<uint8_t>(p.begin() + 32, p.begin() + 64); // order 1 without the first-piece flag
    }();
    const auto orphanShort = shortRecord("ORPHAN  MP3", 0x20);
    const auto longGroup = longNamePieces(u"long name piece.mp3", "LONGNA~1MP3");
    const auto longShort = shortRecord("LONGNA~1MP3", 0x20);
    const auto label = shortRecord("MYLABEL    ", 0x08);
    auto deletedPiece = longNamePieces(u"gone", "GONE    MP3");
    deletedPiece[0] = 0xE5;
    const auto deletedShort = deleted(shortRecord("GONE    MP3", 0x20));
    const auto last = shortRecord("LAST    MP3", 0x20);
    const auto cutPieces = longNamePieces(u"cut off group name", "CUTOFF  MP3");
    const auto cutGroup = std::vector<uint8_t>(cutPieces.begin(), cutPieces.begin() + 32);
    const auto behindEnd = shortRecord("BEHIND  MP3", 0x20);
    writeBytesAt(img, 71, std::vector<uint8_t>{'M', 'Y', 'L', 'A', 'B', 'E', 'L', ' ', ' ', ' ', ' '});
    // The cut group's second piece is due where a zero byte stands: the scan stops there, and what
    // lies behind it is not loaded.
    writeRoot(cat({orphanPiece, orphanShort, longGroup, longShort, label, deletedPiece, deletedShort, subRecord, last,
                   cutGroup, std::vector<uint8_t>(32, 0), behindEnd}));

    CFatFileSystem fs(img, u"");
    ASSERT_TRUE(fs.initFDT(false));
    CFolderEntry* root = fs.folder();
    ASSERT_EQ(root->specialEntries().size(), 1u);
    ASSERT_EQ(root->subFolders().size(), 1u);
    ASSERT_EQ(root->files().size(), 3u);
    EXPECT_EQ(root->files()[0]->getName(), u"ORPHAN.MP3");
    EXPECT_EQ(root->files()[0]->getRawSize(), 32u);
    EXPECT_EQ(root->files()[1]->getName(), u"long name piece.mp3");
    EXPECT_EQ(root->files()[2]->getName(), u"LAST.MP3");
    // A deleted long-name piece is an entry of its own.
    ASSERT_EQ(root->deletedEntries().size(), 2u);
    EXPECT_EQ(root->deletedEntries()[0]->getRawSize(), 32u);

    fs.sortByOrderList({u"last.mp3"});
    ASSERT_TRUE(fs.flushDataToDevice());
    auto written = directoryBytes(img, geometry.rootCluster);
    auto expected = cat({label, subRecord, last, orphanShort, longGroup, longShort, deletedPiece, deletedShort});
    expected.resize(written.size(), 0);
    EXPECT_TRUE(written == expected);
    EXPECT_EQ(listDir(img, "/"),
              (std::vector<std::string>{"SUB/", "LAST.MP3", "ORPHAN.MP3", "long name piece.mp3"}));
    std::string report;
    EXPECT_TRUE(fsckClean(img, &report)) << report;
}

TEST_F(DamagedDirectory, GroupFollowedByEndOfDirectoryLoadsNothingOfIt)
{
    auto group = longNamePieces(u"fourteen chars", "FOURTE~1MP3");
    writeRoot(cat({subRecord, group}));
    CFatFileSystem fs(img, u"");
    ASSERT_TRUE(fs.initFDT(false));
    EXPECT_EQ(fs.folder()->files().size(), 0u);
    EXPECT_EQ(fs.folder()->subFolders().size(), 1u);
}

// Chains that loop or run into a free cluster have no length: the folder is refused, nothing written.
TEST_F(DamagedDirectory, LoopingChainAndChainIntoFreeCluster)
{
    makeDir(img, "/LOOP");
    makeDir(img, "/FREE");
    const uint32_t loop = folderCluster(img, "LOOP");
    const uint32_t freeDir = folderCluster(img, "FREE");
    setFatEntry(img, loop, loop);
    setFatEntry(img, freeDir, 60000); // a cluster nobody uses: its entry is 0
    ASSERT_EQ(fatEntry(img, 60000), 0u);
    auto before = readHostFile(img);
    for (const auto& [folder, name] : {std::pair{u"LOOP", "LOOP"}, std::pair{u"FREE", "FREE"}}) {
        DiagnosticCapture diag;
        CFatFileSystem fs(img, folder);
        EXPECT_FALSE(fs.initFDT(false));
        EXPECT_TRUE(diag.contains(std::string("The folder \"") + name
                                  + "\" is probably corrupted, because no data was found on this folder\n"))
            << diag.text();
    }
    EXPECT_TRUE(readHostFile(img) == before);
}

// A folder whose entry leads back to an enclosing folder: a recursive load ends, and a recursive
// flush writes every loaded folder once.
TEST_F(DamagedDirectory, RecursiveLoadEndsOnFoldersLinkedBackToAnAncestor)
{
    makeDir(img, "/SUB/INNER");
    putFile(img, "/SUB/INNER/x.mp3", "x");
    const uint32_t sub = folderCluster(img, "SUB");
    auto subDir = directoryBytes(img, sub);
    // Slot 3 of SUB (after ".", ".." and INNER) becomes a folder pointing at the root.
    auto back = shortRecord("BACK       ", 0x10, geometry.rootCluster);
    writeBytesAt(img, geometry.clusterOffset(sub) + 3 * 32, back);

    DiagnosticCapture diag;
    CFatFileSystem fs(img, u"");
    ASSERT_TRUE(fs.initFDT(true));
    EXPECT_TRUE(diag.contains("Skipping folder \"BACK\"")) << diag.text();
    const auto& subFolder = static_cast<const CFolderEntry&>(*fs.folder()->subFolders()[0]);
    ASSERT_EQ(subFolder.subFolders().size(), 2u);
    const auto& inner = static_cast<const CFolderEntry&>(*subFolder.subFolders()[0]);
    EXPECT_EQ(inner.files().size(), 1u);
    EXPECT_TRUE(fs.flushDataToDevice());
}

} // namespace
