// Reading a file's bytes by following its cluster chain.
#include "fat/fat_file_ops.h"
#include "fat/fat_log.h"
#include "engine_fixture.h"
#include "ops_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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

TEST_F(ReadTest, ARangeReaderReadsOnlyWhatItIsAskedForOfManyFiles)
{
    // Scatter the recording's chain: a file written between two growths of another.
    putFile(img, "/Music/spacer.bin", content(1000, 8));
    const std::string scattered = content(30000, 9);
    putFile(img, "/Music/exact.bin", scattered);

    fatops::FolderReader reader(img, u"Music");
    fatops::FolderReader::File recording, exact, empty;
    ASSERT_TRUE(reader.openFile(u"LONG RECORDING.mp3", recording, error)) << error;
    ASSERT_TRUE(reader.openFile(u"exact.bin", exact, error)) << error;
    ASSERT_TRUE(reader.openFile(u"empty.mp3", empty, error)) << error;
    EXPECT_EQ(recording.size, big.size());

    struct Case {
        const fatops::FolderReader::File* file;
        const std::string* bytes;
        uint64_t offset;
        size_t length;
    } cases[] = {
        {&recording, &big, 0, 10},            // the first bytes, inside one cluster
        {&recording, &big, 500, 1000},        // across cluster ends
        {&recording, &big, 69990, 100},       // cut at the file's end
        {&recording, &big, 70000, 10},        // from the end on: nothing
        {&exact, &scattered, 0, 30000},       // the whole scattered chain
        {&exact, &scattered, 29000, 2000},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> buffer(c.length, 0xAA);
        size_t got = 99;
        ASSERT_TRUE(reader.read(*c.file, c.offset, buffer.data(), c.length, got, error)) << error;
        const std::string expected = c.offset < c.bytes->size() ? c.bytes->substr(c.offset, c.length) : "";
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + got), expected) << c.offset;
    }
    size_t got = 1;
    uint8_t byte = 0;
    EXPECT_TRUE(reader.read(empty, 0, &byte, 1, got, error));
    EXPECT_EQ(got, 0u);

    fatops::FolderReader::File none;
    EXPECT_FALSE(reader.openFile(u"nothing.mp3", none, error));
    reader.close();
    EXPECT_FALSE(reader.read(recording, 0, &byte, 1, got, error));

    // A cut chain is refused when the file is opened.
    const std::string chain = chainText(img, "/Music/Long Recording.mp3");
    const uint32_t first = static_cast<uint32_t>(std::stoul(chain.substr(1)));
    enginetest::setFatEntry(img, first + 10, 0);
    fatops::FolderReader again(img, u"Music");
    EXPECT_FALSE(again.openFile(u"Long Recording.mp3", recording, error));
    EXPECT_NE(error.find("broken"), std::string::npos) << error;
}

} // namespace

namespace {

// The system's device, noting how each opening asked for the volume.
class ModeRecorder : public enginetest::ForwardingDevice {
public:
    explicit ModeRecorder(std::vector<bool>& modes) : _modes(modes) {}
    bool open(const std::string& path, bool readOnly) override
    {
        _modes.push_back(readOnly);
        return ForwardingDevice::open(path, readOnly);
    }

private:
    std::vector<bool>& _modes;
};

TEST_F(ReadTest, ListingAndReadingOpenForReadingSharedWithOtherReaders)
{
    std::vector<bool> readOnly;
    CVolumeAccess::setDeviceFactory([&readOnly] { return std::make_unique<ModeRecorder>(readOnly); });
    // Another reader holds the image shared: listing, probing and reading go on beside it; a
    // change needs the image to itself.
    const int holder = ::open(img.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_SH | LOCK_NB), 0);
    std::vector<fatops::FolderItem> items;
    EXPECT_TRUE(fatops::listFolder(img, u"Music", items, error)) << error;
    EXPECT_EQ(items.size(), 3u);
    fatops::VolumeProbe probe;
    EXPECT_TRUE(fatops::probeVolume(img, probe, error)) << error;
    bool ok = false;
    EXPECT_EQ(read(u"Long Recording.mp3", ok), big);
    EXPECT_TRUE(ok) << error;
    EXPECT_FALSE(fatops::deleteFile(img, u"Music", u"exact.bin", error));
    EXPECT_NE(error.find("in use"), std::string::npos) << error;
    ::close(holder);
    CVolumeAccess::setDeviceFactory(nullptr);
    // Only the deletion opens for writing (three tries, as the lock is refused each time).
    ASSERT_GE(readOnly.size(), 7u);
    EXPECT_EQ(std::count(readOnly.begin(), readOnly.end() - 3, false), 0);
    EXPECT_EQ(std::count(readOnly.end() - 3, readOnly.end(), false), 3);
}

} // namespace
