// Deleting files: entries marked deleted, clusters freed in every FAT, FSInfo kept right.
#include "fat/fat_file_ops.h"
#include "fat/fat_log.h"
#include "engine_fixture.h"
#include "ops_fixture.h"

#include <gtest/gtest.h>

using namespace testsupport;
using namespace opstest;

namespace {

// Deletes files on freshly made FAT32 images and compares the result with what independent readers
// see: directory listings, file contents, used clusters, the FSInfo free count and fsck. One
// fixture repeats the successful deletions on each image format, in the root and in a sub-folder.
// The other uses a single image for refusals, a damaged long name and an unknown free count.
// Counts and image bytes are captured before the call under test, because the checks afterwards
// are differences from that state.
class DeleteOnFormat : public ::testing::TestWithParam<ImageFormat> {
protected:
    void SetUp() override
    {
        fatlog::setSink({});
        img = dir.file("card.img");
        ASSERT_TRUE(makeFat32Image(img, GetParam().mkfsArgs, GetParam().sizeBytes));
        putFile(img, "/a.mp3", content(700, 1));
        makeDir(img, "/Music");
        putFile(img, "/Big Song Recorded Live.mp3", bigContent);
        putFile(img, "/c.txt", content(10, 3));
        makeDir(img, "/Music/Pop");
        putFile(img, "/Music/Pop/First.mp3", content(3000, 4));
        putFile(img, "/Music/Pop/长歌 第二首.mp3", content(5000, 5));
        putFile(img, "/Music/Pop/LAST.MP3", content(20, 6));
    }
    // Runs even when an assertion in SetUp fails, so the sink set there does not carry over into
    // the next test.
    void TearDown() override { fatlog::resetSink(); }

    TempDir dir;
    std::string img;
    const std::string bigContent = content(40000, 2);
};

TEST_P(DeleteOnFormat, FreesTheChainInEveryFatAndKeepsTheOthers)
{
    const long usedBefore = usedClusters(img);
    // Read only where the format has an FSInfo sector; the 0 otherwise is never compared.
    const uint32_t freeBefore = GetParam().fsInfo ? fsInfoFreeCount(img) : 0;
    const long cs = enginetest::readGeometry(img).clusterBytes();
    // Rounds up to whole clusters: with 512-byte clusters, 40000 bytes give (40000 + 511) / 512 =
    // 79.
    const long chain = (static_cast<long>(bigContent.size()) + cs - 1) / cs;
    // With a single cluster, a deletion that frees only the start of the chain would pass
    // unnoticed.
    ASSERT_GT(chain, 1);

    std::string error;
    // Matched by long name without ASCII case.
    ASSERT_TRUE(fatops::deleteFile(img, u"", u"big song RECORDED live.MP3", error)) << error;
    EXPECT_EQ(listDir(img, "/"), (std::vector<std::string>{"a.mp3", "Music/", "c.txt"}));
    EXPECT_EQ(usedClusters(img), usedBefore - chain);
    if (GetParam().fsInfo)
        EXPECT_EQ(fsInfoFreeCount(img), freeBefore + static_cast<uint32_t>(chain));
    expectHealthy(img, "/");
    EXPECT_EQ(readFile(img, "/a.mp3"), content(700, 1));

    // In a sub-folder, by a Chinese long name, then by an 8.3 name.
    ASSERT_TRUE(fatops::deleteFile(img, u"Music/Pop", u16("长歌 第二首.mp3"), error)) << error;
    EXPECT_EQ(listDir(img, "/Music/Pop"), (std::vector<std::string>{"First.mp3", "LAST.MP3"}));
    expectHealthy(img, "/Music/Pop");
    ASSERT_TRUE(fatops::deleteFile(img, u"Music/Pop", u"last.mp3", error)) << error;
    EXPECT_EQ(listDir(img, "/Music/Pop"), (std::vector<std::string>{"First.mp3"}));
    expectHealthy(img, "/Music/Pop");
    EXPECT_EQ(readFile(img, "/Music/Pop/First.mp3"), content(3000, 4));
    // Both counts run from the start of the test, so all three deletions add up. With 512-byte
    // clusters that is 79 + 10 + 1 = 90, the last 1 being the 20 bytes of LAST.MP3.
    EXPECT_EQ(usedClusters(img), usedBefore - chain - (5000 + cs - 1) / cs - 1);
}

INSTANTIATE_TEST_SUITE_P(Formats, DeleteOnFormat, ::testing::ValuesIn(imageFormats()),
                         [](const auto& info) { return std::string(info.param.name); });

class DeleteFixture : public ImageTest {
protected:
    void SetUp() override
    {
        ImageTest::SetUp();
        putFile(img, "/song.mp3", content(1500, 1));
        putFile(img, "/Locked Song.mp3", content(100, 2));
        ASSERT_EQ(run({"mattrib", "-i", img, "+r", "::/Locked Song.mp3"}).status, 0);
        makeDir(img, "/Album");
    }
};

TEST_F(DeleteFixture, RefusesWhatItCannotDeleteAndWritesNothing)
{
    // In the last case song.mp3 does exist, but in the root: the search must stay within the
    // folder it was given.
    struct Case {
        const char* what;
        std::u16string folder;
        std::u16string name;
    } cases[] = {
        {"missing file", u"", u"nothing.mp3"},
        {"a folder", u"", u"Album"},
        {"read-only file", u"", u"Locked Song.mp3"},
        {"missing folder", u"NoSuchFolder", u"song.mp3"},
        {"file in the wrong folder", u"Album", u"song.mp3"},
    };
    // Taken once for all cases, so a write by any refused call also shows in those after it.
    const auto before = imageBytes(img);
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(fatops::deleteFile(img, c.folder, c.name, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_TRUE(imageBytes(img) == before) << c.what << " changed the image";
    }
    std::string error;
    EXPECT_FALSE(fatops::deleteFile(dir.file("missing.img"), u"", u"song.mp3", error));
    EXPECT_FALSE(error.empty());
}

TEST_F(DeleteFixture, LongNamePiecesThatDoNotMatchTheirEntryAreNotTrusted)
{
    putFile(img, "/Damaged Name.mp3", content(100, 3));
    // Break the checksum of the name's first piece ("Damag" in its first five characters).
    const auto g = enginetest::readGeometry(img);
    const uint64_t root = g.clusterOffset(g.rootCluster);
    const auto bytes = readBytesAt(img, root, g.clusterBytes());
    // The length is given because the UTF-16 text holds zero bytes; without it the string would
    // end after "D".
    const std::string needle("D\0a\0m\0a\0g\0", 10);
    const size_t at = std::string(bytes.begin(), bytes.end()).find(needle);
    ASSERT_NE(at, std::string::npos);
    // The characters start at byte 1 of the 32-byte record, so at - 1 is its start and byte 13 its
    // checksum. Adding 1 gives a different value whatever was there, as 0xFF wraps to 0.
    writeBytesAt(img, root + at - 1 + 13, {static_cast<uint8_t>(bytes[at - 1 + 13] + 1)});

    const auto before = imageBytes(img);
    std::string error;
    // The file goes by its 8.3 name now; by either name, nothing is done through the pieces.
    EXPECT_FALSE(fatops::deleteFile(img, u"", u"Damaged Name.mp3", error));
    EXPECT_FALSE(fatops::deleteFile(img, u"", u"DAMAGE~1.MP3", error));
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;
    EXPECT_FALSE(fatops::renameFile(img, u"", u"DAMAGE~1.MP3", u"Fine.mp3", error));
    EXPECT_NE(error.find("repair the card with fsck.fat first"), std::string::npos) << error;
    EXPECT_TRUE(imageBytes(img) == before);
}

TEST_F(DeleteFixture, UnknownFreeCountStaysUnknown)
{
    // 0xFFFFFFFF is FSInfo's mark for an unknown count. Adding the 3 freed clusters of song.mp3 to
    // it would wrap to 2, a false count that looks valid.
    setFsInfoFreeCount(img, 0xFFFFFFFF);
    std::string error;
    ASSERT_TRUE(fatops::deleteFile(img, u"", u"SONG.MP3", error)) << error;
    EXPECT_EQ(fsInfoFreeCount(img), 0xFFFFFFFFu);
    EXPECT_EQ(listDir(img, "/"), (std::vector<std::string>{"Locked Song.mp3", "Album/"}));
    std::string report;
    EXPECT_TRUE(fsckClean(img, &report)) << report;
}

} // namespace
