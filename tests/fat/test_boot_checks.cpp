// Volumes that must be refused before anything is read or written.
#include "engine_fixture.h"

#include "fat/fat_file_ops.h"
#include "fat/fat_file_system.h"
#include "fat/le_bytes.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

using namespace testsupport;
using namespace enginetest;

namespace {

// One damaged boot sector: bytes replace the image's content at offset, and expectedProblem is a
// substring that must appear in the failure reason. The label becomes part of the test's name, so
// it must be unique and made of letters, digits and underscores.
struct BootDamage {
    const char* label;
    size_t offset;
    std::vector<uint8_t> bytes;
    const char* expectedProblem;
};

class BootRecordChecks : public ::testing::TestWithParam<BootDamage> {};

// The image is valid until one field is overwritten, so the refusal can be pinned to that field.
// The snapshot is taken after the damage, and the file system object is destroyed before the final
// comparison, so a write made while closing would show up as well.
TEST_P(BootRecordChecks, DamagedFieldIsNamedAndNothingIsWritten)
{
    TempDir tmp;
    const std::string img = tmp.file("card.img");
    ASSERT_TRUE(makeFat32Image(img, {"-s", "1"}));
    putFile(img, "/a.mp3", "a");
    writeBytesAt(img, GetParam().offset, GetParam().bytes);
    auto before = readHostFile(img);

    DiagnosticCapture diag;
    {
        CFatFileSystem fs(img, u"");
        EXPECT_FALSE(fs.initFDT(false));
        EXPECT_NE(fs.failureReason().find(GetParam().expectedProblem), std::string::npos) << fs.failureReason();
    }
    EXPECT_TRUE(diag.contains(GetParam().expectedProblem)) << diag.text();
    EXPECT_TRUE(diag.contains("CVolumeAccess::getInstance()->init() failed.\n"));
    EXPECT_TRUE(readHostFile(img) == before);
}

// FAT fields are little-endian: le16(768) gives 0x00, 0x03.
std::vector<uint8_t> le16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
std::vector<uint8_t> le32(uint32_t v)
{
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

// Each case breaks one field of a fresh image. In active_fat_missing, 0x82 sets bit 7, which turns
// FAT mirroring off, and names copy 2 in the low bits, while the volume has only copies 0 and 1.
// In fat_too_small, 8 sectors of 512 bytes hold 1024 entries, far fewer than the volume has
// clusters. In total_beyond_end, 0x7FFFFFFF sectors claim about 1 TiB.
INSTANTIATE_TEST_SUITE_P(
    Fields, BootRecordChecks,
    ::testing::Values(
        BootDamage{"signature", 510, {0x55, 0x00}, "no boot signature"},
        BootDamage{"bytes_per_sector", 11, le16(768), "bytes per sector is 768"},
        BootDamage{"sectors_per_cluster", 13, {3}, "sectors per cluster is 3"},
        BootDamage{"reserved", 14, le16(0), "reserved sector count is 0"},
        BootDamage{"fats", 16, {0}, "number of FATs is 0"},
        BootDamage{"root_entries", 17, le16(512), "a FAT32 layout with a root entry count of 512"},
        // A 16-bit FAT size makes it a FAT12/16 layout, which needs a root region.
        BootDamage{"fat16_size_without_root", 22, le16(200), "the root entry count is 0"},
        BootDamage{"fat32_size", 36, le32(0), "sectors per FAT (offsets 22 and 36) are 0"},
        BootDamage{"fat_too_small", 36, le32(8), "too small"},
        BootDamage{"root_cluster", 44, le32(0x0FFFFFF0), "root cluster"},
        BootDamage{"active_fat_missing", 40, le16(0x82), "the active FAT is copy 2, but the volume has 2"},
        BootDamage{"total_counts_disagree", 19, le16(1000), "16-bit total sector count 1000 (offset 19) and the 32-bit one"},
        BootDamage{"total_beyond_end", 32, le32(0x7FFFFFFF), "beyond the end of the volume"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(VolumeRefusal, TruncatedAndMissingVolumes)
{
    TempDir tmp;
    const std::string truncated = tmp.file("truncated.img");
    ASSERT_TRUE(makeFat32Image(truncated, {"-s", "1"}));
    // Only the file gets shorter; the boot sector still states the full sector count, which is
    // what the check must notice.
    ASSERT_EQ(run({"truncate", "-s", "20M", truncated}).status, 0);

    for (const auto& [img, problem] : std::vector<std::pair<std::string, std::string>>{
             {truncated, "beyond the end of the volume"}, {tmp.file("none.img"), "cannot open"}}) {
        // Looked up before the engine runs, because a missing image has no content to compare and
        // is checked through its diagnostic instead.
        const bool exists = std::filesystem::exists(img);
        auto before = exists ? readHostFile(img) : std::vector<uint8_t>{};
        DiagnosticCapture diag;
        {
            CFatFileSystem fs(img, u"");
            EXPECT_FALSE(fs.initFDT(false)) << img;
            EXPECT_NE(fs.failureReason().find(problem), std::string::npos) << fs.failureReason();
        }
        if (exists)
            EXPECT_TRUE(readHostFile(img) == before) << img;
        else
            EXPECT_TRUE(diag.contains("Error opening connection to drive [" + img + "]\n"));
    }
}

// Another process holds the image: three tries, each reported as a lock failure, and nothing written.
TEST(VolumeRefusal, ImageHeldByAnotherProgram)
{
    TempDir tmp;
    const std::string img = tmp.file("card.img");
    ASSERT_TRUE(makeFat32Image(img, {"-s", "1"}));
    putFile(img, "/a.mp3", "a");
    auto before = readHostFile(img);
    int holder = ::open(img.c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    // flock locks belong to the open file description, so this separate open conflicts with the
    // engine's own even within one process, just as another program's would. LOCK_NB makes the
    // test fail rather than hang if the lock is already taken.
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    DiagnosticCapture diag;
    {
        CFatFileSystem fs(img, u"");
        EXPECT_FALSE(fs.initFDT(false));
        EXPECT_NE(fs.failureReason().find("in use by another program"), std::string::npos);
    }
    // The retry number in the message counts from 0, so the three tries appear as 0, 1 and 2.
    for (int t = 0; t < 3; ++t)
        EXPECT_TRUE(diag.contains("CVolumeAccess::getInstance()->init() failed, retry: " + std::to_string(t) + ".\n"));
    EXPECT_TRUE(diag.contains("Error locking the volume (Error=0xB)\n")); // EWOULDBLOCK
    EXPECT_TRUE(diag.contains("Error locking/dismounting the device"));
    EXPECT_TRUE(readHostFile(img) == before);

    // Once the other program lets go, the image opens.
    ::close(holder);
    // Closing the only descriptor of that open released its lock, so the same image must now pass
    // the checks that follow locking.
    CFatFileSystem fs(img, u"");
    EXPECT_TRUE(fs.initFDT(false));
}

// More clusters than 28-bit cluster numbers can name (above 0x0FFFFFF5): refused. The image is
// sparse, so its size costs nothing.
TEST(VolumeRefusal, MoreClustersThanFat32CanNumber)
{
    TempDir tmp;
    const std::string img = tmp.file("huge.img");
    ASSERT_TRUE(makeFat32Image(img, {"-s", "1"}));
    // One more than the highest allowed count; in decimal it is 268435446, the number expected in
    // the message below.
    const uint64_t clusters = 0x0FFFFFF6;
    // A 512-byte sector holds 128 entries of 4 bytes. The 2 accounts for the reserved entries 0
    // and 1, and 127 rounds up: 268435448 entries need 2097152 sectors.
    const uint32_t fatSectors = static_cast<uint32_t>((clusters + 2 + 127) / 128);
    // 32 reserved sectors, two FATs and one sector per cluster add up to 272629782 sectors, which
    // still fits the 32-bit count.
    const uint64_t total = 32 + 2ull * fatSectors + clusters;
    ASSERT_LT(total, 0xFFFFFFFFull);
    writeBytesAt(img, 14, le16(32));
    writeBytesAt(img, 32, le32(static_cast<uint32_t>(total)));
    writeBytesAt(img, 36, le32(fatSectors));
    // The file must be as long as the boot sector claims, about 130 GiB, or the volume would be
    // refused for ending too early instead of for its cluster count.
    std::filesystem::resize_file(img, total * 512);
    // Comparing the first MiB covers the reserved sectors and the start of the first FAT without
    // reading the whole huge file.
    const auto before = readBytesAt(img, 0, 1 << 20);

    CFatFileSystem fs(img, u"");
    EXPECT_FALSE(fs.initFDT(false));
    EXPECT_NE(fs.failureReason().find("268435446 clusters, more than FAT32 can number"), std::string::npos)
        << fs.failureReason();
    EXPECT_TRUE(readBytesAt(img, 0, 1 << 20) == before);
}

// mkfs.fat gives a FAT32 volume of 100 MB with 4096-byte sectors only the 16-bit total sector
// count; such a volume is used like any other.
TEST(VolumeChecks, OnlyTheSixteenBitTotalSectorCount)
{
    TempDir tmp;
    const std::string img = tmp.file("small.img");
    ASSERT_TRUE(makeFat32Image(img, {"-S", "4096"}, 100ull << 20));
    // These two checks make sure mkfs.fat really produced the layout under test: 100 MiB are 25600
    // sectors of 4096 bytes, which fits 16 bits.
    ASSERT_EQ(fat::loadLe32(readBytesAt(img, 32, 4).data()), 0u);
    ASSERT_NE(fat::loadLe16(readBytesAt(img, 19, 2).data()), 0u);
    // mtools needs the 32-bit count: the root's two songs are written by hand.
    const auto g = readGeometry(img);
    // Both records keep the default cluster and size of 0, which describes empty files, so no FAT
    // entries have to be written for them.
    auto records = shortRecord("FIRST   MP3", 0x20);
    const auto second = shortRecord("SECOND  MP3", 0x20);
    records.insert(records.end(), second.begin(), second.end());
    writeBytesAt(img, g.clusterOffset(g.rootCluster), records);

    {
        CFatFileSystem fs(img, u"");
        ASSERT_TRUE(fs.initFDT(false)) << fs.failureReason();
        // The songs were stored with FIRST ahead of SECOND, so putting second.mp3 in front forces
        // a real change of the on-disk order.
        fs.sortByOrderList({u"second.mp3"});
        ASSERT_TRUE(fs.flushDataToDevice()) << fs.failureReason();
    }
    std::string error;
    // The rename runs after the block above has destroyed its file system object, so the volume is
    // no longer held by it. The new name does not fit 8.3, so the file needs long-name pieces and
    // a generated short name.
    ASSERT_TRUE(fatops::renameFile(img, u"", u"FIRST.MP3", u"The first song.mp3", error)) << error;
    std::string report;
    EXPECT_TRUE(fsckClean(img, &report)) << report;
    // mtools cannot read such a volume; fsck.fat lists what it checks, in on-disk order.
    const CmdResult listed = run({"fsck.fat", "-n", "-l", img});
    std::vector<std::string> files;
    for (const auto& line : lines(listed.output))
        if (line.rfind("Checking file /", 0) == 0 && line != "Checking file /")
            files.push_back(line.substr(std::string("Checking file ").size()));
    // The sort shows in SECOND coming first, and the renamed file keeps its place behind it,
    // listed with its long name and its short one.
    EXPECT_EQ(files, (std::vector<std::string>{"/SECOND.MP3", "/The first song.mp3 (THEFIR~1.MP3)"})) << listed.output;
}

} // namespace
