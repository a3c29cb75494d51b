// The 8.3 names given to renamed files: basis name and numeric tail.
#include "fat/ops/short_name.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

using namespace fatops;

namespace {

// Copies exactly eleven bytes without looking for the end, so the literal must be padded with
// spaces to 8 + 3; a shorter one would be read past its end.
ShortNameBytes bytes(const char* eleven)
{
    ShortNameBytes b;
    std::memcpy(b.data(), eleven, 11);
    return b;
}

std::string text(const ShortNameBytes& b)
{
    return std::string(b.begin(), b.end());
}

// A numeric tail comes from a clash or from characters dropped, replaced or cut, not from mixed
// case alone: Song.mp3 keeps SONG until that is taken. "Long file name" loses its spaces and is
// cut to LONGFI to make room for ~1; with ~1 and ~2 taken it gets ~3.
TEST(ShortNames, BasisNameAndNumericTail)
{
    struct Case {
        std::u16string name;
        std::vector<const char*> taken;
        const char* expected;
        bool needsLongName;
        // Bit 0x08 marks a lower-case base and 0x10 a lower-case extension, so song.mp3 gives 0x18
        // and needs no long name.
        uint8_t caseByte;
    } cases[] = {
        {u"SONG.MP3", {}, "SONG    MP3", false, 0},
        {u"song.mp3", {}, "SONG    MP3", false, 0x18},
        {u"readme", {}, "README     ", false, 0x08},
        {u"video.WMV", {}, "VIDEO   WMV", false, 0x08},   // each part in one case: the flags tell it
        {u"SONG.mp3", {}, "SONG    MP3", false, 0x10},
        {u"Song.mp3", {}, "SONG    MP3", true, 0},        // mixed case in a part: a long name
        {u"song.Mp3", {}, "SONG    MP3", true, 0},
        {u"Song.mp3", {"SONG    MP3"}, "SONG~1  MP3", true, 0},
        {u"Long file name.mp3", {}, "LONGFI~1MP3", true, 0},
        {u"Long file name.mp3", {"LONGFI~1MP3", "LONGFI~2MP3"}, "LONGFI~3MP3", true, 0},
        {u"a+b,c;d=e[f]g.mp3", {}, "A_B_C_~1MP3", true, 0},
        {u".hidden", {}, "HIDDEN~1   ", true, 0},
        {u"a.b.c", {}, "AB~1    C  ", true, 0},
        {u"photo.jpeg", {}, "PHOTO~1 JPE", true, 0},
        {u"x y.txt", {}, "XY~1    TXT", true, 0},
        {u"\u6B4C\u66F2.mp3", {}, "\xB8\xE8\xC7\xFA    MP3", true, 0},            // in CP936, no tail needed
        {u"a\u6B4C\u66F2\u6B4C\u66F2.mp3", {}, "A\xB8\xE8\xC7\xFA~1 MP3", true, 0},   // no half character
        {u"\U0001F3B5 tune.mp3", {}, "_TUNE~1 MP3", true, 0},   // no encoding: replaced
    };
    for (const auto& c : cases) {
        std::set<ShortNameBytes> taken;
        for (const char* t : c.taken)
            taken.insert(bytes(t));
        ShortName result;
        std::string reason;
        // Stands in for the directory: makeShortName asks it about candidate names, and the taken
        // set decides which tail number is reached.
        const auto isTaken = [&taken](const ShortNameBytes& b) { return taken.count(b) > 0; };
        ASSERT_TRUE(makeShortName(c.name, "CP936", isTaken, result, reason)) << reason;
        // Compares all eleven bytes, padding included. For the name of a and four Chinese
        // characters, six bytes would split a two-byte character, so five are kept before ~1 and a
        // space fills the eighth.
        EXPECT_EQ(text(result.bytes), c.expected) << c.expected;
        EXPECT_EQ(result.needsLongName, c.needsLongName) << c.expected;
        EXPECT_EQ(result.caseByte, c.caseByte) << c.expected;
    }
}

} // namespace
