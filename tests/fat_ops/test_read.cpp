// Reading a file's bytes by following its cluster chain.
#include "fat/fat_file_ops.h"
#include "fat/fat_log.h"
#include "engine_fixture.h"
#include "ops_fixture.h"

#include <gtest/gtest.h>

using namespace testsupport;
using namespace opstest;

namespace {

class ReadTest : public ImageTest {
protected:
    void SetUp() override
    {
        ImageTest::SetUp();
        makeDir(img, "/Music");
        putFile(img, "/Music/Long Recording.mp3", big);
        putFile(img, "/Music/EMPTY.MP3", "");
        putFile(img, "/Music/exact.bin", content(512 * 3, 7));
    }

    std::string read(const std::u16string& name, bool& ok)
    {
        std::vector<uint8_t> data;
        error.clear();
        ok = fatops::readFile(img, u"Music", name, data, error);
        return std::string(data.begin(), data.end());
    }

    std::string error;
    const std::string big = content(70000, 3);
};

TEST_F(ReadTest, ReturnsTheFilesBytes)
{
    struct Case {
        std::u16string name;
        std::string expected;
    } cases[] = {
        {u"long recording.MP3", big},
        {u"empty.mp3", ""},
        {u"EXACT.BIN", content(512 * 3, 7)},
    };
    for (const auto& c : cases) {
        bool ok = false;
        EXPECT_EQ(read(c.name, ok), c.expected);
        EXPECT_TRUE(ok) << error;
    }
    // A second, scattered chain: another file is written between two growths of a file.
    putFile(img, "/Music/spacer.bin", content(1000, 8));
    const std::string scattered = content(30000, 9);
    putFile(img, "/Music/exact.bin", scattered);
    bool ok = false;
    EXPECT_EQ(read(u"exact.bin", ok), scattered);
    EXPECT_TRUE(ok) << error;
}

TEST_F(ReadTest, ABrokenChainOrAFolderFails)
{
    bool ok = true;
    read(u"nothing.mp3", ok);
    EXPECT_FALSE(ok);
    std::vector<uint8_t> data;
    EXPECT_FALSE(fatops::readFile(img, u"", u"Music", data, error));

    // Cut the recording's chain in its middle: a free link in both FATs.
    const std::string chain = chainText(img, "/Music/Long Recording.mp3");
    const uint32_t first = static_cast<uint32_t>(std::stoul(chain.substr(1)));
    enginetest::setFatEntry(img, first + 10, 0);
    read(u"Long Recording.mp3", ok);
    EXPECT_FALSE(ok);
    EXPECT_NE(error.find("broken"), std::string::npos) << error;
}

} // namespace
