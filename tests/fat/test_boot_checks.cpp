// Volumes that must be refused before anything is read or written.
#include "engine_fixture.h"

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

struct BootDamage {
    const char* label;
    size_t offset;
    std::vector<uint8_t> bytes;
    const char* expectedProblem;
};

class BootRecordChecks : public ::testing::TestWithParam<BootDamage> {};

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

std::vector<uint8_t> le16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
std::vector<uint8_t> le32(uint32_t v)
{
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

INSTANTIATE_TEST_SUITE_P(
    Fields, BootRecordChecks,
    ::testing::Values(
        BootDamage{"signature", 510, {0x55, 0x00}, "no boot signature"},
        BootDamage{"bytes_per_sector", 11, le16(768), "bytes per sector is 768"},
        BootDamage{"sectors_per_cluster", 13, {3}, "sectors per cluster is 3"},
        BootDamage{"reserved", 14, le16(0), "reserved sector count is 0"},
        BootDamage{"fats", 16, {0}, "number of FATs is 0"},
        BootDamage{"root_entries", 17, le16(512), "root entry count is 512"},
        BootDamage{"fat16_size", 22, le16(200), "16-bit sectors per FAT is 200"},
        BootDamage{"fat32_size", 36, le32(0), "32-bit sectors per FAT is 0"},
        BootDamage{"fat_too_small", 36, le32(8), "too small"},
        BootDamage{"root_cluster", 44, le32(0x0FFFFFF0), "root cluster"},
        BootDamage{"active_fat_missing", 40, le16(0x82), "the active FAT is copy 2, but the volume has 2"},
        BootDamage{"total_beyond_end", 32, le32(0x7FFFFFFF), "beyond the end of the volume"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(VolumeRefusal, Fat16TruncatedAndMissingVolumes)
{
    TempDir tmp;
    const std::string fat16 = tmp.file("fat16.img");
    ASSERT_EQ(run({"truncate", "-s", "32M", fat16}).status, 0);
    ASSERT_EQ(run({"mkfs.fat", "-F", "16", fat16}).status, 0);
    const std::string truncated = tmp.file("truncated.img");
    ASSERT_TRUE(makeFat32Image(truncated, {"-s", "1"}));
    ASSERT_EQ(run({"truncate", "-s", "20M", truncated}).status, 0);

    for (const auto& [img, problem] : std::vector<std::pair<std::string, std::string>>{
             {fat16, "not FAT32"}, {truncated, "beyond the end of the volume"}, {tmp.file("none.img"), "cannot open"}}) {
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
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    DiagnosticCapture diag;
    {
        CFatFileSystem fs(img, u"");
        EXPECT_FALSE(fs.initFDT(false));
        EXPECT_NE(fs.failureReason().find("in use by another program"), std::string::npos);
    }
    for (int t = 0; t < 3; ++t)
        EXPECT_TRUE(diag.contains("CVolumeAccess::getInstance()->init() failed, retry: " + std::to_string(t) + ".\n"));
    EXPECT_TRUE(diag.contains("Error locking the volume (Error=0xB)\n")); // EWOULDBLOCK
    EXPECT_TRUE(diag.contains("Error locking/dismounting the device"));
    EXPECT_TRUE(readHostFile(img) == before);

    // Once the other program lets go, the image opens.
    ::close(holder);
    CFatFileSystem fs(img, u"");
    EXPECT_TRUE(fs.initFDT(false));
}

} // namespace
