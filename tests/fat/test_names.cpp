// Names of entries: 8.3 names with the case byte and the code page, long names of one and two
// pieces, and the case-sensitive folder lookup.
#include "engine_fixture.h"

#include "fat/engine_settings.h"
#include "fat/fat_file_system.h"

#include <gtest/gtest.h>

using namespace testsupport;
using namespace enginetest;

namespace {

TEST(EntryNames, ShortNames)
{
    struct Case {
        std::string name11;
        uint8_t caseByte;
        std::u16string expected;
    };
    const std::vector<Case> cases{
        {"SONG    MP3", 0, u"SONG.MP3"},
        {"SONG    MP3", 0x18, u"song.mp3"},
        {"VIDEO   WMV", 0x08, u"video.WMV"},   // the base's flag and the extension's, each alone
        {"SONG    MP3", 0x10, u"SONG.mp3"},
        {"SONG    MP3", 0x01, u"SONG.MP3"},    // other bits change no case
        {"README     ", 0x08, u"readme"},
        {"\xB8\xE8\xC7\xFA" "    MP3", 0, u"歌曲.MP3"},    // CP936
        {"\x81\x4B" "      MP3", 0x18, u"並.mp3"},      // the trail byte 'K' is not lowered to 乲
        {"\x05\xA1" "      MP3", 0, u"濉.MP3"},          // a first byte 0x05 stands for 0xE5
        {"\xFF" "A      MP3", 0, u"\\xffA.MP3"},         // a byte CP936 cannot convert, escaped
        {"A\x81" "      MP3", 0x18, u"a\\x81.mp3"},     // a lead byte without its trail byte
    };
    for (const auto& c : cases) {
        auto record = shortRecord(c.name11, 0x20);
        record[12] = c.caseByte;
        CFileEntry e(record.data(), {}, 0);
        EXPECT_EQ(e.getShortName(), c.expected) << c.name11;
        EXPECT_EQ(e.getName(), c.expected);
        EXPECT_FALSE(e.getLongName().has_value());
    }
}

TEST(EntryNames, LongNamesOfThirteenAndFourteenCharacters)
{
    for (const std::u16string name : {u"abcdefghi.mp3", u"abcdefghij.mp3", u"一首很长的歌曲名字在这里.flac"}) {
        auto pieces = longNamePieces(name, "ABCDEF~1MP3");
        const uint16_t n = static_cast<uint16_t>(pieces.size() / 32);
        EXPECT_EQ(n, (name.size() + 12) / 13);
        auto record = shortRecord("ABCDEF~1MP3", 0x20);
        CFileEntry e(record.data(), pieces, n);
        EXPECT_EQ(e.getLongName().value_or(u"<none>"), name);
        EXPECT_EQ(e.getName(), name);
        EXPECT_EQ(e.getRawSize(), (n + 1u) * 32u);
        auto raw = e.toRawBytes();
        EXPECT_TRUE(std::equal(pieces.begin(), pieces.end(), raw.begin()));
        EXPECT_TRUE(std::equal(record.begin(), record.end(), raw.end() - 32));
    }
}

TEST(FolderLookup, ComparesNamesExactlyAndHonoursTheCaseByte)
{
    TempDir tmp;
    const std::string img = tmp.file("card.img");
    ASSERT_TRUE(makeFat32Image(img, {"-s", "1"}));
    makeDir(img, "/MUSIC");
    makeDir(img, "/MUSIC/Pop");
    makeDir(img, "/Pop");
    putFile(img, "/MUSIC/Pop/in music.mp3", "x");
    putFile(img, "/Pop/in root.mp3", "x");
    {
        CFatFileSystem fs(img, u"Music");
        EXPECT_FALSE(fs.initFDT(false));
    }
    {
        CFatFileSystem fs(img, u"MUSIC//Pop/");
        ASSERT_TRUE(fs.initFDT(false));
        ASSERT_EQ(fs.folder()->files().size(), 1u);
        EXPECT_EQ(fs.folder()->files()[0]->getName(), u"in music.mp3");
    }
    // With a non-zero case byte MUSIC reads as music, and only that path finds it.
    const auto g = readGeometry(img);
    auto root = directoryBytes(img, g.rootCluster);
    ASSERT_EQ(std::string(root.begin(), root.begin() + 11), "MUSIC      ");
    writeBytesAt(img, g.clusterOffset(g.rootCluster) + 12, {0x08});
    {
        CFatFileSystem fs(img, u"MUSIC");
        EXPECT_FALSE(fs.initFDT(false));
    }
    {
        CFatFileSystem fs(img, u"music\\Pop");
        EXPECT_TRUE(fs.initFDT(false));
    }
}

TEST(FolderLookup, CodePageIsASetting)
{
    auto record = shortRecord("\x82\x9A" "      TXT", 0x20); // 'é' in CP850
    CFileEntry gbk(record.data(), {}, 0);
    fat::setShortNameCodePage("CP850");
    CFileEntry latin(record.data(), {}, 0);
    EXPECT_EQ(latin.getName(), u"éÜ.TXT");
    fat::setShortNameCodePage("");
    EXPECT_EQ(fat::shortNameCodePage(), "CP936");
    EXPECT_NE(gbk.getName(), u"éÜ.TXT");
}

} // namespace
