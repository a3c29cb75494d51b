// The server's JSON answers parsed into the message classes, and written back.
#include "server/kvrmessages.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <string>

namespace {

// One table row: body goes into deserialize, result is the return value expected from it, and the
// other members are the full state expected in the message afterwards. A field that the body must
// leave alone therefore repeats its value from prefilled(), such as 99 or "oldver".
struct NewVerCase {
    // Becomes the last part of the test's name, so it must be unique in the table and use
    // characters that GoogleTest accepts there, in practice letters and digits.
    const char* name;
    std::string body;
    int result;
    int errCode;
    std::string msg;
    bool available;
    std::string newVer;
    std::string link;
    std::string limit;
};

// Yields n array elements, each with its comma, so inside an array the caller must add the last
// element: commas(2) + "0" gives "0,0,0", one value more than n. The same text also serves as
// plain filler containing n commas.
std::string commas(int n)
{
    std::string text;
    for (int i = 0; i < n; ++i)
        text += "0,";
    return text;
}

// Every case starts from a message whose fields are already set, so a result that leaves a
// field alone is told apart from one that clears it.
KVRCheckNewVersionResponse prefilled()
{
    // None of these values equals what a JSON null is read as (0, empty text, false), so a field
    // that was reset cannot pass for one that was kept.
    KVRCheckNewVersionResponse m;
    m.errorMsg.err_code = 99;
    m.errorMsg.msg = "old";
    m.is_new_ver_aviliable = true;
    m.new_ver = "oldver";
    m.download_link = "oldlink";
    m.limit_mini_ver = "oldlimit";
    return m;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// NewVerCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const NewVerCase& c, std::ostream* os)
{
    *os << c.name;
}

class NewVerBodies : public ::testing::TestWithParam<NewVerCase> {};

TEST_P(NewVerBodies, ParseGivesFieldsAndResult)
{
    const NewVerCase& c = GetParam();
    KVRCheckNewVersionResponse m = prefilled();
    // The checks don't stop at the first mismatch, so a failing row shows which fields differ. In
    // the rows expecting a result other than 0, the fields keep their prefilled values: a failed
    // parse must not leave a half-updated message.
    EXPECT_EQ(m.deserialize(c.body), c.result);
    EXPECT_EQ(m.errorMsg.err_code, c.errCode);
    EXPECT_EQ(m.errorMsg.msg, c.msg);
    EXPECT_EQ(m.is_new_ver_aviliable, c.available);
    EXPECT_EQ(m.new_ver, c.newVer);
    EXPECT_EQ(m.download_link, c.link);
    EXPECT_EQ(m.limit_mini_ver, c.limit);
}

// CutOff takes the first 40 characters, which end just inside the key after the complete nested
// error object. That row thus shows that a finished part of a broken answer isn't taken over
// either.
const std::string kFull =
    R"({"err_code":{"err_code":0,"msg":"ok"},"is_new_ver_aviliable":true,)"
    R"("new_ver":"V22.01.1","download_link":"/dl/k.zip","limit_mini_ver":"V21.01.1"})";

// In these rows 12 goes with valid JSON of the wrong shape or type, 13 with text that can't be
// parsed and 14 with an exceeded limit. A missing key keeps the old value while an explicit null
// resets it, and a top-level null counts as an answer without keys, unlike a top-level array or
// text. The limit rows build their input from the constants: kMaxVersionTextBytes characters pass
// and one more fails.
INSTANTIATE_TEST_SUITE_P(
    Table, NewVerBodies,
    ::testing::Values(
        NewVerCase{"Full", kFull, 0, 0, "ok", true, "V22.01.1", "/dl/k.zip", "V21.01.1"},
        NewVerCase{"NoErrCodeKey",
                   R"({"is_new_ver_aviliable":false,"new_ver":"","download_link":"","limit_mini_ver":""})",
                   0, 99, "old", false, "", "", ""},
        NewVerCase{"ErrCodeNumberReadsNothingElse", R"({"err_code":5,"new_ver":"V9"})", 12, 99,
                   "old", true, "oldver", "oldlink", "oldlimit"},
        NewVerCase{"ErrCodeEmptyObjectChangesNothingInside", R"({"err_code":{},"new_ver":"V9"})", 0,
                   99, "old", true, "V9", "oldlink", "oldlimit"},
        NewVerCase{"NestedErrorWithNewVerStillParses",
                   R"({"err_code":{"err_code":5,"msg":"busy"},"new_ver":"V22"})", 0, 5, "busy", true,
                   "V22", "oldlink", "oldlimit"},
        NewVerCase{"NullBody", "null", 0, 99, "old", true, "oldver", "oldlink", "oldlimit"},
        NewVerCase{"EmptyBody", "", 13, 99, "old", true, "oldver", "oldlink", "oldlimit"},
        NewVerCase{"CutOff", kFull.substr(0, 40), 13, 99, "old", true, "oldver", "oldlink",
                   "oldlimit"},
        NewVerCase{"CommentsTrailingCommaAndTrailingText",
                   "/* head */ {\"new_ver\":\"V3\", // note\n \"limit_mini_ver\":\"L\",} garbage", 0,
                   99, "old", true, "V3", "oldlink", "L"},
        NewVerCase{"NullValuesReadAsDefaults",
                   R"({"err_code":{"err_code":null,"msg":null},"is_new_ver_aviliable":null,"new_ver":null})",
                   0, 0, "", false, "", "oldlink", "oldlimit"},
        NewVerCase{"UnknownKeysIgnored", R"({"foo":[1,2],"bar":{"new_ver":"x"}})", 0, 99, "old",
                   true, "oldver", "oldlink", "oldlimit"},
        NewVerCase{"NumberAsTextIsConverted", R"({"new_ver":22})", 0, 99, "old", true, "22",
                   "oldlink", "oldlimit"},
        // Values that the JSON library cannot convert make the answer fail instead of
        // ending the program.
        NewVerCase{"TextWhereNumberExpected", R"({"err_code":{"err_code":"5"}})", 12, 99, "old",
                   true, "oldver", "oldlink", "oldlimit"},
        NewVerCase{"TextWhereBoolExpected", R"({"is_new_ver_aviliable":"yes"})", 12, 99, "old",
                   true, "oldver", "oldlink", "oldlimit"},
        NewVerCase{"ObjectWhereTextExpected", R"({"new_ver":{"a":1}})", 12, 99, "old", true,
                   "oldver", "oldlink", "oldlimit"},
        NewVerCase{"NumberTooBigForInt", R"({"err_code":{"err_code":4294967296}})", 12, 99, "old",
                   true, "oldver", "oldlink", "oldlimit"},
        NewVerCase{"ArrayAtTopLevel", R"([{"new_ver":"V9"}])", 12, 99, "old", true, "oldver",
                   "oldlink", "oldlimit"},
        NewVerCase{"TextAtTopLevel", R"("V9")", 12, 99, "old", true, "oldver", "oldlink",
                   "oldlimit"},
        // More values than any answer has: refused before parsing, nothing read.
        NewVerCase{"NestingBeyondLimit", std::string(5000, '[') + std::string(5000, ']'), 14, 99,
                   "old", true, "oldver", "oldlink", "oldlimit"},
        NewVerCase{"TooManyValues", R"({"new_ver":"V9","x":[)" + commas(kMaxJsonValues) + "0]}", 14,
                   99, "old", true, "oldver", "oldlink", "oldlimit"},
        // Commas in texts and comments are no values.
        NewVerCase{"CommasInTextsAndComments",
                   R"({"new_ver":"V9", /* )" + commas(500) + R"( */ "download_link":"http://a/?)"
                       + commas(500) + "\"} // " + commas(500),
                   0, 99, "old", true, "V9", "http://a/?" + commas(500), "oldlimit"},
        // Fields longer than their use: the whole answer fails.
        NewVerCase{"VersionTooLong",
                   R"({"new_ver":")" + std::string(kMaxVersionTextBytes + 1, '9') + "\"}", 14, 99,
                   "old", true, "oldver", "oldlink", "oldlimit"},
        NewVerCase{"VersionAtItsLimit",
                   R"({"new_ver":")" + std::string(kMaxVersionTextBytes, '9') + "\"}", 0, 99, "old",
                   true, std::string(kMaxVersionTextBytes, '9'), "oldlink", "oldlimit"}),
    [](const ::testing::TestParamInfo<NewVerCase>& info) { return std::string(info.param.name); });

// Here err_code may be a plain number, which makes the version answer above fail with 12, because
// this message doesn't look at that key.
TEST(KVRGetAdsResponse, ReadsItsKeysAndIgnoresErrCode)
{
    KVRGetAdsResponse ads;
    EXPECT_EQ(ads.deserialize(R"({"err_code":7,"img_data":"QUJD","target_url":"http://a/b"})"), 0);
    EXPECT_EQ(ads.img_data, "QUJD");
    EXPECT_EQ(ads.target_url, "http://a/b");

    // The copy starts with both fields filled, so the next parse shows that an absent img_data
    // keeps the earlier text while target_url is replaced.
    KVRGetAdsResponse kept = ads;
    EXPECT_EQ(kept.deserialize(R"({"target_url":"http://c/"})"), 0);
    EXPECT_EQ(kept.img_data, "QUJD");
    EXPECT_EQ(kept.target_url, "http://c/");

    EXPECT_EQ(kept.deserialize(R"({"img_data":[1]})"), 12);
    EXPECT_EQ(kept.deserialize("{"), 13);
    EXPECT_EQ(kept.target_url, "http://c/");
}

TEST(KVRCheckNewVersionResponse, SerializeWritesNestedShapeAndReadsBack)
{
    KVRCheckNewVersionResponse m;
    m.errorMsg.err_code = -3;
    m.errorMsg.msg = "\xE6\x9C\x8D";  // a CJK character, written as an escape
    m.is_new_ver_aviliable = true;
    m.new_ver = "V22";
    m.download_link = "http://h/x";
    m.limit_mini_ver = "V20";

    // Serializing must replace this text: if it were appended to, the parse below would stop at
    // the leading word.
    std::string text = "untouched";
    ASSERT_EQ(m.serialize(text), 0);
    EXPECT_NE(text.find("\\u670d"), std::string::npos) << text;
    EXPECT_NE(text.find('\t'), std::string::npos) << "default indentation is a tab";

    // Reading the text with the JSON library directly checks the nested shape on its own. A
    // mistake made alike in serialize and deserialize would cancel out in the round trip further
    // down.
    Json::Value root;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    ASSERT_TRUE(reader->parse(text.data(), text.data() + text.size(), &root, &errors));
    // This has to be fatal, since looking up a key in a value that is neither an object nor null
    // makes the library throw or abort.
    ASSERT_TRUE(root["err_code"].isObject());
    EXPECT_EQ(root["err_code"]["err_code"].asInt(), -3);

    KVRCheckNewVersionResponse back;
    ASSERT_EQ(back.deserialize(text), 0);
    EXPECT_EQ(back.errorMsg.err_code, -3);
    EXPECT_EQ(back.errorMsg.msg, m.errorMsg.msg);
    EXPECT_TRUE(back.is_new_ver_aviliable);
    EXPECT_EQ(back.new_ver, "V22");
    EXPECT_EQ(back.download_link, "http://h/x");
    EXPECT_EQ(back.limit_mini_ver, "V20");
}

TEST(KVRCheckNewVersionResponse, DefaultMessageSerializesAllKeys)
{
    std::string text;
    ASSERT_EQ(KVRCheckNewVersionResponse().serialize(text), 0);
    // The quotes are part of the search, because a bare new_ver would also be found inside
    // is_new_ver_aviliable.
    for (const char* key : {"err_code", "msg", "is_new_ver_aviliable", "new_ver", "download_link",
                            "limit_mini_ver"})
        EXPECT_NE(text.find(std::string("\"") + key + "\""), std::string::npos) << key;
}

}  // namespace
