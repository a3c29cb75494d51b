// FAT mirroring switched off (extended flags, boot record offset 40): only the active FAT copy
// counts. Chains are read and allocated in it, changes go only to it, and the other copy, stale
// by design, stays exactly as it was.
#include "engine_fixture.h"
#include "fat/fat_file_ops.h"
#include "fat/le_bytes.h"
#include "ops_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace testsupport;
using namespace opstest;

namespace {

using Names = std::vector<std::string>;

// The extended flags of the boot sector and of its backup (mkfs.fat keeps one in sector 6).
void setExtendedFlags(const std::string& img, uint16_t flags)
{
    const auto boot = readBytesAt(img, 0, 512);
    std::vector<uint8_t> bytes(2);
    fat::storeLe16(bytes.data(), flags);
    writeBytesAt(img, 40, bytes);
    const uint32_t backup = fat::loadLe16(boot.data() + 50);
    if (backup != 0 && backup != 0xFFFF)
        writeBytesAt(img, static_cast<uint64_t>(backup) * fat::loadLe16(boot.data() + 11) + 40, bytes);
}

// A copy of img as a mirrored volume: the active copy over every other one, mirroring back on.
// fsck.fat reads the first copy whatever the flags say; this is what it must find clean.
std::string asMirrored(const std::string& img, uint32_t active, const std::string& copy)
{
    std::filesystem::copy_file(img, copy, std::filesystem::copy_options::overwrite_existing);
    const auto g = enginetest::readGeometry(img);
    const auto table = readBytesAt(img, g.fatOffset(active), static_cast<size_t>(g.sectorsPerFat) * g.bytesPerSector);
    for (uint32_t c = 0; c < g.numFats; ++c)
        writeBytesAt(copy, g.fatOffset(c), table);
    setExtendedFlags(copy, 0);
    return copy;
}

class ActiveFatTest : public ImageTest, public ::testing::WithParamInterface<uint32_t> {};

// The stale copy shows the clusters of another song as free: a folder that grows must not take
// them, and the engine must read that song through the active copy.
TEST_P(ActiveFatTest, OperationsUseOnlyTheActiveCopy)
{
    const uint32_t active = GetParam();
    const uint32_t stale = 1 - active;
    // 512-byte clusters: ".", "..", and seven songs of two records each fill the folder.
    makeDir(img, "/M");
    Names names;
    for (int i = 1; i <= 7; ++i) {
        names.push_back("Song0" + std::to_string(i) + ".mp3");
        putFile(img, "/M/" + names.back(), content(100 + i, i));
    }
    putFile(img, "/Other.mp3", content(3000, 42));
    const auto g = enginetest::readGeometry(img);
    const auto otherChain = enginetest::chainOf(img, static_cast<uint32_t>(std::stoul(chainText(img, "/Other.mp3").substr(1))));
    ASSERT_EQ(otherChain.size(), 6u);
    // The stale copy: the song's clusters free, as before it was written. The free-cluster
    // hint is "unknown", so allocation looks from the start of the data region.
    for (uint32_t c : otherChain)
        writeBytesAt(img, g.fatOffset(stale) + c * 4ull, std::vector<uint8_t>(4, 0));
    setExtendedFlags(img, static_cast<uint16_t>(0x80 | active));
    setFsInfoFreeCount(img, 0xFFFFFFFF);
    const uint64_t fsInfo = static_cast<uint64_t>(fat::loadLe16(readBytesAt(img, 48, 2).data())) * g.bytesPerSector;
    writeBytesAt(img, fsInfo + 492, std::vector<uint8_t>(4, 0xFF));   // next-free hint
    const size_t fatBytes = static_cast<size_t>(g.sectorsPerFat) * g.bytesPerSector;
    const auto staleBefore = readBytesAt(img, g.fatOffset(stale), fatBytes);

    std::string error;
    std::vector<uint8_t> data;
    ASSERT_TRUE(fatops::readFile(img, u"", u"other.mp3", data, error)) << error;
    EXPECT_EQ(std::string(data.begin(), data.end()), content(3000, 42));

    // Four records wanted and none free: the folder grows by a cluster.
    const std::string longName = "Song three with a much longer name.mp3";
    ASSERT_TRUE(fatops::renameFile(img, u"M", u"song03.mp3", u16(longName), error)) << error;
    ASSERT_TRUE(fatops::deleteFile(img, u"M", u"Song01.mp3", error)) << error;

    EXPECT_TRUE(readBytesAt(img, g.fatOffset(stale), fatBytes) == staleBefore) << "the stale FAT copy was written";
    // mtools follows the active copy.
    EXPECT_EQ(readFile(img, "/Other.mp3"), content(3000, 42));
    EXPECT_EQ(readFile(img, "/M/" + longName), content(103, 3));
    EXPECT_EQ(listDir(img, "/M"), (Names{"Song02.mp3", "Song04.mp3", "Song05.mp3", "Song06.mp3", "Song07.mp3", longName}));
    expectHealthy(asMirrored(img, active, dir.file("mirrored.img")), "/M");
}

INSTANTIATE_TEST_SUITE_P(Copies, ActiveFatTest, ::testing::Values(0u, 1u),
                         [](const auto& info) { return "Active" + std::to_string(info.param); });

} // namespace
