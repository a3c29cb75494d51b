// The sequence-number helpers and the sort by name, as tables of their edge cases.
#include "library/namehelpers.h"
#include "song_records.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QStringList>

namespace {

// The literals hold UTF-8 bytes, so names with Chinese or full-width characters are decoded
// explicitly.
QString u(const char* utf8) { return QString::fromUtf8(utf8); }

// Sorts records in place and reads their names back, so the cases can compare plain lists.
QStringList sortedNames(const QStringList& names)
{
    QList<SongFileRecord> records = recordsNamed(names);
    sortByFileName(records);
    return namesOf(records);
}

} // namespace

TEST(NameHelpers, AddSeqNumPrefixPadsToTheDigitsOfTheTotal)
{
    struct Case { const char* name; int n; int total; const char* expected; };
    // The width comes from the total, not from n: 7 of 1000 gives "0007-". A number already in
    // front stays, so "1-a.mp3" becomes "1-1-a.mp3".
    const Case cases[] = {
        {"a.mp3", 1, 9, "1-a.mp3"},       {"a.mp3", 9, 9, "9-a.mp3"},
        {"a.mp3", 1, 10, "01-a.mp3"},     {"a.mp3", 3, 12, "03-a.mp3"},
        {"a.mp3", 12, 12, "12-a.mp3"},    {"a.mp3", 1, 100, "001-a.mp3"},
        {"a.mp3", 100, 100, "100-a.mp3"}, {"1-a.mp3", 1, 9, "1-1-a.mp3"},
        {"歌曲.mp3", 7, 1000, "0007-歌曲.mp3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(addSeqNumPrefix(u(c.name), c.n, c.total), u(c.expected)) << c.name << " " << c.n << "/" << c.total;
}

TEST(NameHelpers, RemoveSeqNumPrefixStripsOneLevel)
{
    struct Case { const char* name; const char* expected; };
    // The separator is optional ("007a.mp3"), and a dot can be one as long as another dot still
    // starts the extension: "1.2.mp3" loses "1.", while "2021.mp3" has nothing else before its
    // extension and stays.
    const Case cases[] = {
        {"01-a.mp3", "a.mp3"},      {"01 - a.mp3", "a.mp3"},   {"01_-a.mp3", "a.mp3"},
        {"007a.mp3", "a.mp3"},      {"01-02-a.mp3", "02-a.mp3"}, {"1.2.mp3", "2.mp3"},
        {"１２-a.mp3", "a.mp3"},    {"٣-a.mp3", "a.mp3"},      {"12-歌曲.flac", "歌曲.flac"},
        // Left unchanged: nothing but the prefix before the extension, no number, no extension.
        {"2021.mp3", "2021.mp3"},   {"01-.mp3", "01-.mp3"},    {"01 _.mp3", "01 _.mp3"},
        {"a01.mp3", "a01.mp3"},     {"song", "song"},          {".mp3", ".mp3"},
        {"01-song", "01-song"},     {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(removeSeqNumPrefix(u(c.name)), u(c.expected)) << c.name;
}

TEST(NameHelpers, NumberingThenStrippingGivesTheOriginalNames)
{
    // "7 days.mp3" begins with a number of its own: as 2 of 4 it becomes "2-7 days.mp3", and
    // stripping must stop at "7 days.mp3".
    const QStringList names = {u("a.mp3"), u("7 days.mp3"), u("歌.flac"), u("x_y.wav")};
    for (int total : {4, 12, 100}) {
        for (int i = 0; i < names.size(); ++i)
            EXPECT_EQ(removeSeqNumPrefix(addSeqNumPrefix(names[i], i + 1, total)), names[i]);
    }
}

TEST(NameHelpers, LeadingNumber)
{
    struct Case { const char* text; int value; int length; };
    // Value and length must be read together: 0 with length 1 is a real zero, 0 with length 10 is
    // a run of digits that does not fit an int, and -1 means no leading number.
    const Case cases[] = {
        {"12-a.mp3", 12, 2},  {"9", 9, 1},      {"0-a.mp3", 0, 1},
        {"007a", 7, 3},       {"2147483647x", 2147483647, 10},
        {"2147483648x", 0, 10},                 // beyond the int range
        {"12345678901-a", 0, 11},
        {"１２-a", 0, 2},     // full-width digits are digits but do not convert
        {"a12", -1, -5},      {"", -1, -5},     {"-3", -1, -5},
    };
    for (const Case& c : cases) {
        // The odd start value shows that length is left untouched when there is no number.
        int length = -5;
        EXPECT_EQ(leadingNumber(u(c.text), length), c.value) << c.text;
        EXPECT_EQ(length, c.length) << c.text;
    }
}

TEST(NameHelpers, SortByFileName)
{
    struct Case { QStringList input; QStringList expected; };
    // Equal numbers are decided by the rest of the name: "1-x.mp3" precedes "01-y.mp3", although
    // comparing whole names would put '0' first.
    const Case cases[] = {
        {{"10-b.mp3", "9-a.mp3", "x.mp3"}, {"9-a.mp3", "10-b.mp3", "x.mp3"}},
        {{"01-y.mp3", "1-x.mp3"}, {"1-x.mp3", "01-y.mp3"}},
        {{"2-b.mp3", "10-a.mp3", "1-c.mp3", "3-a.mp3"}, {"1-c.mp3", "2-b.mp3", "3-a.mp3", "10-a.mp3"}},
        {{"c.mp3", "a.mp3", "b.mp3"}, {"a.mp3", "b.mp3", "c.mp3"}},
        // Number 0: whole names decide.
        {{"5-a.mp3", "0-b.mp3"}, {"0-b.mp3", "5-a.mp3"}},
        // Numbers beyond any integer type compare exactly.
        {{"100000000000-a.mp3", "99999999999-z.mp3", "0099999999999-y.mp3"},
         {"0099999999999-y.mp3", "99999999999-z.mp3", "100000000000-a.mp3"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sortedNames(c.input), c.expected) << c.input.join(QLatin1Char(',')).toStdString();

    // 2, 10 and 15555555555 (above 2^31-1) come out in one order whatever order they come in.
    QStringList names = {"15555555555.mp3", "10.mp3", "2.mp3"};
    // next_permutation stops after the last order in sequence, so only a sorted start visits all
    // six.
    std::sort(names.begin(), names.end());
    do {
        // Comparing the big number as text would make a cycle: 2 before 10 by number, 10 before
        // 15555555555 and that before 2 by text. The result would then depend on the input order.
        EXPECT_EQ(sortedNames(names), (QStringList{"2.mp3", "10.mp3", "15555555555.mp3"}))
            << names.join(QLatin1Char(',')).toStdString();
    } while (std::next_permutation(names.begin(), names.end()));

    SongFileRecord a, b;
    a.setFileName(u("9-a.mp3"));
    b.setFileName(u("10-a.mp3"));
    EXPECT_TRUE(lessByFileName(a, b));
    EXPECT_FALSE(lessByFileName(b, a));
    // std::sort needs a strict order, so a record must not be less than itself.
    EXPECT_FALSE(lessByFileName(a, a));
}
