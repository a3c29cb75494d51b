/*
 * Builds FAT test images and inspects them with fsck.fat, mtools and raw byte reads rather than
 * through the engine. File contents are computed from a length and a seed, so a test can work out
 * the expected bytes again instead of storing them. Several helpers record a gtest failure yet
 * still return a value, so a caller carries on after one. The fixture silences the engine's log
 * for each test and restores it afterwards.
 */
#include "ops_fixture.h"

#include "fat/fat_log.h"
#include "fat/le_bytes.h"
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace testsupport;

namespace opstest {

std::u16string u16(const std::string& utf8)
{
    return platform::fromUtf8(utf8);
}

std::string content(size_t length, unsigned seed)
{
    std::string s(length, '\0');
    // Unsigned arithmetic wraps by design. The multiplier is odd, so different seeds give
    // different starting states.
    uint32_t x = seed * 2654435761u + 12345u;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        // Takes bits 23 to 30, because the low bits of such a generator repeat after short
        // periods.
        c = static_cast<char>(x >> 23);
    }
    return s;
}

long usedClusters(const std::string& img)
{
    std::string out;
    fsckClean(img, &out);
    // Searches from the end, since the image path may hold slashes too. From "3 files, 12/80000
    // clusters" the text between the last comma and the slash gives 12.
    const size_t slash = out.rfind('/');
    const size_t comma = out.rfind(", ", slash);
    if (slash == std::string::npos || comma == std::string::npos) {
        ADD_FAILURE() << "no cluster summary in: " << out;
        return -1;
    }
    return std::stol(out.substr(comma + 2, slash - comma - 2));
}

namespace {
// Byte 48 holds the FSInfo sector number and byte 11 the sector size, so sector 1 with 512-byte
// sectors gives 512. Only meaningful on FAT32, as FAT12/16 use byte 48 otherwise.
uint64_t fsInfoOffset(const std::string& img)
{
    const auto boot = readBytesAt(img, 0, 64);
    return static_cast<uint64_t>(fat::loadLe16(boot.data() + 48)) * fat::loadLe16(boot.data() + 11);
}
} // namespace

uint32_t fsInfoFreeCount(const std::string& img)
{
    return fat::loadLe32(readBytesAt(img, fsInfoOffset(img) + 488, 4).data());
}

namespace {
void setFsInfoField(const std::string& img, uint64_t at, uint32_t value)
{
    std::vector<uint8_t> bytes(4);
    fat::storeLe32(bytes.data(), value);
    writeBytesAt(img, fsInfoOffset(img) + at, bytes);
}
} // namespace

void setFsInfoFreeCount(const std::string& img, uint32_t count)
{
    setFsInfoField(img, 488, count);
}

void setFsInfoNextFree(const std::string& img, uint32_t cluster)
{
    setFsInfoField(img, 492, cluster);
}

std::string imageBytes(const std::string& img)
{
    std::string bytes;
    FILE* f = std::fopen(img.c_str(), "rb");
    if (!f) {
        ADD_FAILURE() << "cannot read " << img;
        return bytes;
    }
    std::fseek(f, 0, SEEK_END);
    bytes.resize(static_cast<size_t>(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
        ADD_FAILURE() << "short read of " << img;
    std::fclose(f);
    return bytes;
}

std::string chainText(const std::string& img, const std::string& path)
{
    CmdResult r = run({"mshowfat", "-i", img, "::" + path});
    EXPECT_EQ(r.status, 0) << r.output;
    // First '<' to last '>', so a fragmented chain printed in several ranges is kept whole.
    // Without brackets the full output is returned.
    const size_t open = r.output.find('<');
    const size_t close = r.output.rfind('>');
    return open == std::string::npos || close == std::string::npos ? r.output : r.output.substr(open, close - open + 1);
}

void expectHealthy(const std::string& img, const std::string& dir)
{
    std::string report;
    EXPECT_TRUE(fsckClean(img, &report)) << report;
    for (const auto& name : listDir(img, dir)) {
        if (name.empty() || name.back() == '/')
            continue;
        // An empty dir or one ending in a slash gets no second slash: "/M" gives "::/M/name", "/"
        // gives "::/name".
        CmdResult r = run({"mtype", "-i", img, "::" + dir + (dir.empty() || dir.back() == '/' ? "" : "/") + name});
        EXPECT_EQ(r.status, 0) << name << ": " << r.output;
    }
}

} // namespace opstest

namespace opstest {

const std::vector<ImageFormat>& imageFormats()
{
    // Size and cluster size must fit the FAT type. FAT32 needs at least 65525 clusters: 300 MiB in
    // 4 KiB clusters gives about 76800, while 24 MiB in 512-byte ones stays below 49152, within
    // FAT16.
    static const std::vector<ImageFormat> formats = {
        {"Sectors512Cluster512", {"-s", "1"}, 40ull << 20},
        {"OneFat", {"-f", "1", "-s", "1"}, 40ull << 20},
        {"Cluster4K", {"-s", "8", "-n", "CARD"}, 300ull << 20},
        {"Sectors4096", {"-S", "4096", "-s", "1"}, 320ull << 20},
        {"Fat16", {"-F", "16", "-s", "1"}, 24ull << 20, false},
        {"Fat12", {"-F", "12", "-s", "1"}, 2ull << 20, false},
    };
    return formats;
}

} // namespace opstest

namespace opstest {

void ImageTest::SetUp()
{
    fatlog::setSink({});
    img = dir.file("card.img");
    ASSERT_TRUE(makeFat32Image(img, {"-s", "1"}, kSmallImage));
}

void ImageTest::TearDown()
{
    fatlog::resetSink();
}

std::vector<std::string> putHundredSongs(const std::string& img, const std::string& dir)
{
    TempDir host;
    std::vector<std::string> args = {"mcopy", "-i", img};
    std::vector<std::string> names;
    for (int i = 0; i < 100; ++i) {
        char name[64];
        switch (i % 4) {
        case 0: std::snprintf(name, sizeof name, "TRACK%02d.MP3", i); break;
        case 1: std::snprintf(name, sizeof name, "track%02d.mp3", i); break;
        case 2: std::snprintf(name, sizeof name, "Track %02d with a long name.mp3", i); break;
        default: std::snprintf(name, sizeof name, "歌曲%02d.mp3", i); break;
        }
        names.push_back(name);
        // Length and seed both follow from the index, so tests check song i against content(50 +
        // i, i).
        const std::string bytes = content(50 + i, i);
        writeHostFile(host.file(name), std::vector<uint8_t>(bytes.begin(), bytes.end()));
        args.push_back(host.file(name));
    }
    args.push_back("::" + dir + "/");
    CmdResult r = run(args);
    EXPECT_EQ(r.status, 0) << r.output;
    return names;
}

} // namespace opstest
