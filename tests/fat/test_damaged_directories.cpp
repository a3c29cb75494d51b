// Directories damaged by hand, byte by byte: the scan's rules decide what is loaded and written back.
#include "engine_fixture.h"

#include "fat/fat_file_system.h"
#include "fat/le_bytes.h"
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <algorithm>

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
    const auto zero = std::vector<uint8_t>(32, 0);
    const auto behindEnd = shortRecord("BEHIND  MP3", 0x20);
    writeBytesAt(img, 71, std::vector<uint8_t>{'M', 'Y', 'L', 'A', 'B', 'E', 'L', ' ', ' ', ' ', ' '});
    // The cut group's second piece is due where a zero record stands: the scan stops there, and
    // what lies behind it is not loaded.
    writeRoot(cat({orphanPiece, orphanShort, longGroup, longShort, label, deletedPiece, deletedShort, subRecord, last,
                   cutGroup, zero, behindEnd}));

    CFatFileSystem fs(img, u"");
    ASSERT_TRUE(fs.initFDT(false));
    CFolderEntry* root = fs.folder();
    ASSERT_EQ(root->specialEntries().size(), 1u);
    ASSERT_EQ(root->subFolders().size(), 1u);
    ASSERT_EQ(root->files().size(), 3u);
    // A piece that is no whole long name stays with the short entry behind it, which goes by its
    // 8.3 name.
    EXPECT_EQ(root->files()[0]->getName(), u"ORPHAN.MP3");
    EXPECT_EQ(root->files()[0]->getRawSize(), 64u);
    EXPECT_EQ(root->files()[1]->getName(), u"long name piece.mp3");
    EXPECT_EQ(root->files()[2]->getName(), u"LAST.MP3");
    // A deleted long-name piece is an entry of its own.
    ASSERT_EQ(root->deletedEntries().size(), 2u);
    EXPECT_EQ(root->deletedEntries()[0]->getRawSize(), 32u);

    fs.sortByOrderList({u"last.mp3"});
    ASSERT_TRUE(fs.flushDataToDevice());
    auto written = directoryBytes(img, geometry.rootCluster);
    // The cut group's orphan piece is dropped and its slot zeroed; from the zero record on
    // everything stays as it was.
    auto expected = cat({label, subRecord, last, orphanPiece, orphanShort, longGroup, longShort, deletedPiece,
                         deletedShort, zero, zero, behindEnd});
    expected.resize(written.size(), 0);
    EXPECT_TRUE(written == expected);
    EXPECT_EQ(listDir(img, "/"),
              (std::vector<std::string>{"SUB/", "LAST.MP3", "ORPHAN.MP3", "long name piece.mp3"}));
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

// A folder of songs made by mtools, damaged one byte at a time.
class DamagedSongFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        img = tmp.file("card.img");
        ASSERT_TRUE(makeFat32Image(img, {"-s", "1"}));
        makeDir(img, "/M");
        // Slots: 0 ".", 1 "..", 2-4 First, 5-7 Second, 8 SONG.MP3, 9-11 Third, 12-14 Fourth.
        for (const char* name : {"First song.mp3", "Second song.mp3", "SONG.MP3", "Third song.mp3", "Fourth song.mp3"})
            putFile(img, std::string("/M/") + name, name);
        geometry = readGeometry(img);
        folder = folderCluster(img, "M");
    }
    uint64_t slotOffset(size_t slot) const { return geometry.clusterOffset(folder) + slot * 32; }
    std::vector<std::string> engineListing()
    {
        std::vector<std::string> names;
        CFatFileSystem fs(img, u"M");
        EXPECT_TRUE(fs.initFDT(false));
        if (fs.folder())
            for (const auto& e : fs.folder()->liveEntries())
                names.push_back(platform::toUtf8(e.name));
        return names;
    }
    // Reorders the folder's files into the reverse of the engine's listing; false (with nothing
    // written) when the engine refuses the folder.
    bool saveReversed(std::string* refusal = nullptr)
    {
        auto names = engineListing();
        std::vector<std::u16string> order;
        for (auto it = names.rbegin(); it != names.rend(); ++it)
            order.push_back(platform::fromUtf8(*it));
        CFatFileSystem fs(img, u"M");
        EXPECT_TRUE(fs.initFDT(false));
        fs.sortByOrderList(order);
        const bool saved = fs.flushDataToDevice();
        if (refusal)
            *refusal = fs.failureReason();
        return saved;
    }
    // The records of the folder up to its first zero record, as a sorted multiset.
    std::vector<std::vector<uint8_t>> recordSet()
    {
        std::vector<std::vector<uint8_t>> records;
        const auto dir = directoryBytes(img, folder);
        for (size_t off = 0; off + 32 <= dir.size() && dir[off] != 0; off += 32)
            records.emplace_back(dir.begin() + off, dir.begin() + off + 32);
        std::sort(records.begin(), records.end());
        return records;
    }

    TempDir tmp;
    std::string img;
    ImageGeometry geometry;
    uint32_t folder = 0;
};

// One flipped bit in a sequence byte, a piece count that is too big, a short entry with the
// long-name attribute: no later entry vanishes, and a save carries every record unchanged. The
// short entry with the long-name attribute stands before a long-name group: moved, it would be a
// new orphan piece for fsck.fat, so the save refuses the folder and writes nothing.
TEST_F(DamagedSongFolder, ABrokenLongNameGroupLosesNoShortEntry)
{
    struct Case {
        const char* label;
        size_t slot, offset;
        uint8_t value;
        std::vector<std::string> listed;
        bool writable = true;
    };
    const std::vector<std::string> second83 = {"First song.mp3", "SECOND~1.MP3", "SONG.MP3", "Third song.mp3",
                                               "Fourth song.mp3"};
    const std::vector<Case> cases = {
        {"flipped_sequence_bit", 5, 0, 0xC2, second83},
        {"piece_count_too_big", 5, 0, 0x45, second83},
        {"checksum_of_another_name", 6, 13, 0x00, second83},
        {"short_entry_with_long_name_attribute", 8, 11, 0x0F,
         {"First song.mp3", "Second song.mp3", "Third song.mp3", "Fourth song.mp3"}, false},
    };
    const auto pristine = readHostFile(img);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        writeHostFile(img, pristine);
        ASSERT_EQ(readBytesAt(img, slotOffset(5), 1)[0], 0x42);
        writeBytesAt(img, slotOffset(c.slot) + c.offset, {c.value});
        EXPECT_EQ(engineListing(), c.listed);
        const auto records = recordSet();
        std::string fsckBefore, fsckAfter;
        const bool cleanBefore = fsckClean(img, &fsckBefore);
        auto mtoolsBefore = listDir(img, "/M");
        std::sort(mtoolsBefore.begin(), mtoolsBefore.end());

        if (!c.writable) {
            const auto before = readHostFile(img);
            std::string refusal;
            EXPECT_FALSE(saveReversed(&refusal));
            EXPECT_NE(refusal.find("carries the long-name attribute"), std::string::npos) << refusal;
            EXPECT_TRUE(readHostFile(img) == before);
            continue;
        }
        ASSERT_TRUE(saveReversed());
        auto reversed = c.listed;
        std::reverse(reversed.begin(), reversed.end());
        EXPECT_EQ(engineListing(), reversed);
        EXPECT_TRUE(recordSet() == records) << "a record was lost or changed";
        auto mtoolsAfter = listDir(img, "/M");
        std::sort(mtoolsAfter.begin(), mtoolsAfter.end());
        EXPECT_EQ(mtoolsAfter, mtoolsBefore);
        if (cleanBefore) {
            EXPECT_TRUE(fsckClean(img, &fsckAfter)) << fsckAfter;
        }
    }
}

// A damaged "." or "..": the dot entries keep their slots.
TEST_F(DamagedSongFolder, DotEntriesKeepTheirSlots)
{
    struct Case {
        const char* label;
        size_t slot, offset;
        uint8_t value;
    };
    const std::vector<Case> cases = {
        {"dot_without_directory_bit", 0, 11, 0x20},
        {"dot_renamed", 0, 0, 'X'},
        {"dotdot_marked_deleted", 1, 0, 0xE5},
        {"dot_zeroed", 0, 0, 0x00},
    };
    const auto pristine = readHostFile(img);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        writeHostFile(img, pristine);
        writeBytesAt(img, slotOffset(c.slot) + c.offset, {c.value});
        const auto dots = readBytesAt(img, slotOffset(0), 64);
        ASSERT_TRUE(saveReversed());
        EXPECT_TRUE(readBytesAt(img, slotOffset(0), 64) == dots);
        EXPECT_EQ(engineListing().front(), "Fourth song.mp3");
    }
}

// A zero record in the middle of a folder, with entries behind it that Linux and fsck.fat
// still count: a save leaves everything from the zero record on as it was.
TEST_F(DamagedSongFolder, RecordsBehindAZeroRecordStayAsTheyAre)
{
    // Slot 8 (SONG.MP3) becomes a zero record: Third and Fourth stand behind it.
    deleteFile(img, "/M/SONG.MP3");
    writeBytesAt(img, slotOffset(8), {0x00});
    std::string report;
    ASSERT_TRUE(fsckClean(img, &report)) << report;
    const auto dir = directoryBytes(img, folder);
    const std::vector<uint8_t> tail(dir.begin() + 8 * 32, dir.end());

    ASSERT_TRUE(saveReversed());
    const auto after = directoryBytes(img, folder);
    EXPECT_TRUE(std::vector<uint8_t>(after.begin() + 8 * 32, after.end()) == tail);
    EXPECT_EQ(engineListing(), (std::vector<std::string>{"Second song.mp3", "First song.mp3"}));
    std::string afterReport;
    EXPECT_TRUE(fsckClean(img, &afterReport)) << afterReport;
    EXPECT_EQ(lines(afterReport).back(), lines(report).back());   // the same files and clusters
}

// Orphan pieces dropped by a save make the directory shrink back over a cluster boundary: the
// records behind the new end, up to where the old one stood, are zeros.
TEST_F(DamagedDirectory, ShrinkingOverAClusterBoundaryLeavesNoStaleRecords)
{
    // 512-byte clusters hold 16 records: ".", "..", 8 orphan pieces and 12 songs of two
    // records each take three; without the orphans two.
    const auto songName = [](int i) { return "Song " + std::to_string(10 + i) + ".mp3"; };
    const auto songData = [](int i) { return std::string(100 + i, static_cast<char>('a' + i)); };
    for (int i = 0; i < 12; ++i)
        putFile(img, "/SUB/" + songName(i), songData(i));
    const uint32_t sub = folderCluster(img, "SUB");
    const auto dir = directoryBytes(img, sub);
    auto chain = chainOf(img, sub);
    ASSERT_EQ(chain.size(), 2u);
    std::vector<uint8_t> damaged(dir.begin(), dir.begin() + 64);
    for (int k = 0; k < 8; ++k) {
        auto piece = longNamePieces(u"piece of a name that is gone", "GONE    MP3");
        damaged.insert(damaged.end(), piece.begin() + 32, piece.begin() + 64);   // order 2, no first-piece flag
    }
    damaged.insert(damaged.end(), dir.begin() + 64, dir.begin() + 64 + 24 * 32);
    // The folder's chain grows by a free cluster.
    uint32_t next = chain.back() + 1;
    while (fatEntry(img, next) != 0)
        ++next;
    setFatEntry(img, chain.back(), next);
    setFatEntry(img, next, 0x0FFFFFFF);
    chain.push_back(next);
    // The free count no longer holds: "unknown", as the format allows.
    writeBytesAt(img, fat::loadLe16(readBytesAt(img, 48, 2).data()) * 512ull + 488, std::vector<uint8_t>(4, 0xFF));
    damaged.resize(3 * geometry.clusterBytes(), 0);
    for (size_t k = 0; k < 3; ++k)
        writeBytesAt(img, geometry.clusterOffset(chain[k]),
                     std::vector<uint8_t>(damaged.begin() + k * 512, damaged.begin() + (k + 1) * 512));

    {
        CFatFileSystem fs(img, u"SUB");
        ASSERT_TRUE(fs.initFDT(false));
        ASSERT_EQ(fs.folder()->files().size(), 12u);
        fs.sortByOrderList({platform::fromUtf8(songName(11))});
        ASSERT_TRUE(fs.flushDataToDevice()) << fs.failureReason();
    }
    const auto after = directoryBytes(img, sub);
    EXPECT_TRUE(std::all_of(after.begin() + 26 * 32, after.end(), [](uint8_t b) { return b == 0; }));
    std::string report;
    EXPECT_TRUE(fsckClean(img, &report)) << report;
    const auto listed = listDir(img, "/SUB");
    ASSERT_EQ(listed.size(), 12u);
    EXPECT_EQ(listed.front(), songName(11));
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(readFile(img, "/SUB/" + songName(i)), songData(i));
}

} // namespace
