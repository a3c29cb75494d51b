// Percent-encoding of request paths, byte by byte.
#include "server/urlencode.h"

#include <gtest/gtest.h>

#include <string>

TEST(EncodeRequestPath, EscapesExactlyTheListedBytes)
{
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"/KVR/get_ads?OS_uid={ab-12}", "/KVR/get_ads?OS_uid={ab-12}"},
        {"a b+c\r\n'd,e:f;g", "a%20b%2Bc%0D%0A%27d%2Ce%3Af%3Bg"},
        {"&=?/%()[]#\"<>~!*@$", "&=?/%()[]#\"<>~!*@$"},
        {"\xE4\xB8\xAD\x7F\x80\xFF", "%E4%B8%AD\x7F%80%FF"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},  // the whole text, not up to a NUL
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(encodeRequestPath(c.in), c.out) << c.in;
}
