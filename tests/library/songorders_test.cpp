// The arrangements as tables of names and of tag and time details.
#include "library/songorders.h"
#include "song_records.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <random>

namespace {

QString u(const char* utf8) { return QString::fromUtf8(utf8); }

// Puts a whole order into one string, so a failed comparison shows both orders in full.
QString joined(const QStringList& names) { return names.join(QLatin1String(" | ")); }

struct NameCase {
    QStringList given;
    QStringList expected;
};

// Zero for disc or track means that the tag has no such number; title and artist stay empty unless
// given.
SongTags tags(const char* album, int disc, int track, const char* title = "", const char* artist = "")
{
    SongTags t;
    t.album = u(album);
    t.disc = disc;
    t.track = track;
    t.title = u(title);
    t.artist = u(artist);
    return t;
}

// Names built from pieces that meet in real song names: digits of several scripts (with leading
// zeros), letters in both cases, Chinese, separators and brackets.
QStringList generatedNames(int count, unsigned seed)
{
    static const char* const pieces[] = {
        "0", "1", "2", "7", "10", "27", "007", "１", "２", "１１", "０", "٣", "a", "A", "b", "B", "z",
        "é", "É", "第", "集", "张", "阿", "重", "-", ".", " ", "_", "「", "」", "(", "~", "mp3",
    };
    // The fixed seed gives the same names for the same arguments. The pinyin test depends on this
    // when it prepares its keys with a second call.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> length(1, 6);
    // Both bounds of the distribution are included, hence the minus one for the last valid place
    // in pieces.
    std::uniform_int_distribution<int> piece(0, int(sizeof pieces / sizeof pieces[0]) - 1);
    QSet<QString> seen;
    QStringList names;
    while (names.size() < count) {
        QString name;
        for (int n = length(random); n > 0; --n)
            name += u(pieces[piece(random)]);
        // Different pieces can spell the same name: "1" then "0" gives "10", which is also a
        // piece. Doubles are left out because equal names compare as 0, which the check for a
        // strict order counts as wrong.
        if (!seen.contains(name)) {
            seen.insert(name);
            names.append(name);
        }
    }
    return names;
}

// Empty when both lists are equal, else the names at the first place where they differ.
std::string firstDifference(const QStringList& a, const QStringList& b)
{
    // Only the shared length is walked. If one list is just the start of the other, no place
    // differs and the sizes decide below.
    for (int i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] != b[i])
            return "at " + std::to_string(i) + ": \"" + a[i].toStdString() + "\" / \"" + b[i].toStdString() + "\"";
    }
    return a.size() == b.size() ? std::string() : "different lengths";
}

// A comparison is a strict total order over names when the names sorted by it stand, pair by
// pair, in the order it gives (so it is transitive there) and sorting again changes nothing,
// whatever the order the names started in.
void expectTotalOrder(const std::function<int(const QString&, const QString&)>& compare,
                      const std::function<void(QList<SongFileRecord>&)>& sort)
{
    const QStringList names = generatedNames(2500, 20260101);
    QList<SongFileRecord> sorted = recordsNamed(names);
    sort(sorted);
    const QStringList order = namesOf(sorted);
    int wrong = 0;
    for (int i = 0; i < order.size(); ++i) {
        // Checks each pair and not just neighbours, 2500 * 2499 / 2 = 3123750 of them. A circle
        // such as a < b, b < c, c < a would pass a check of neighbours and show up only between a
        // and c.
        for (int j = i + 1; j < order.size(); ++j) {
            // Both directions are asked: the earlier name must give a negative result and the
            // later one a positive result. Zero is wrong too, since no two generated names are
            // equal.
            if (compare(order[i], order[j]) >= 0 || compare(order[j], order[i]) <= 0) {
                // Prints the first five wrong pairs and goes on counting, so a broken comparison
                // does not flood the output with millions of lines.
                if (++wrong <= 5)
                    ADD_FAILURE() << order[i].toStdString() << " stands before " << order[j].toStdString();
            }
        }
    }
    EXPECT_EQ(wrong, 0);

    sort(sorted);
    EXPECT_EQ(firstDifference(namesOf(sorted), order), "") << "sorting twice changed the order";
    QStringList shuffled = names;
    // A fixed seed makes a failure repeatable. recordsNamed numbers the shuffled names anew, so a
    // sort that settled ties by old index or by starting place would give another order here.
    std::mt19937 random(7);
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    QList<SongFileRecord> again = recordsNamed(shuffled);
    sort(again);
    EXPECT_EQ(firstDifference(namesOf(again), order), "") << "the order depends on the order the names started in";
}

} // namespace

TEST(SongOrders, NaturalAndPinyinOrdersAreTotalOrders)
{
    expectTotalOrder(compareNaturally, sortNaturally);
    const PinyinOrder pinyin;
    QHash<QString, PinyinKey> keys;
    // Makes the keys once, so the millions of comparisons below are plain lookups. The count and
    // seed must match those in expectTotalOrder: the comparison dereferences constFind without
    // testing for a missing name.
    for (const QString& name : generatedNames(2500, 20260101))
        keys.insert(name, pinyin.keyOf(name));
    expectTotalOrder([&](const QString& a, const QString& b) { return keys.constFind(a)->compare(*keys.constFind(b)); },
                     sortByPinyin);
}

TEST(SongOrders, NaturalOrderComparesDigitRunsAsNumbersWhereverTheyStand)
{
    // The given order differs from the expected one wherever there is something to sort. Digit
    // runs compare by value at the place where they meet: for "Disc 1 - 10" and "Disc 1 - 9" the
    // first runs are equal, then 9 < 10 decides. The long number 100000000000000000000 is above
    // 18446744073709551615, the largest 64-bit value, so runs cannot be compared by converting
    // them to an integer.
    const NameCase cases[] = {
        {{u("Track 10.mp3"), u("track 2.mp3"), u("Track 1.mp3")},
         {u("Track 1.mp3"), u("track 2.mp3"), u("Track 10.mp3")}},
        {{u("Disc 2 - 1.mp3"), u("Disc 1 - 10.mp3"), u("Disc 1 - 9.mp3")},
         {u("Disc 1 - 9.mp3"), u("Disc 1 - 10.mp3"), u("Disc 2 - 1.mp3")}},
        // equal numbers: the plain name decides
        {{u("2.mp3"), u("02.mp3"), u("1.mp3")}, {u("1.mp3"), u("02.mp3"), u("2.mp3")}},
        // case folded, then the plain name
        {{u("b.mp3"), u("B.mp3"), u("a.mp3"), u("C.mp3")}, {u("a.mp3"), u("B.mp3"), u("b.mp3"), u("C.mp3")}},
        // full-width digits count as digits
        {{u("第１０首.mp3"), u("第２首.mp3"), u("第1首.mp3")}, {u("第1首.mp3"), u("第２首.mp3"), u("第１０首.mp3")}},
        // numbers beyond any integer type
        {{u("x 100000000000000000000.mp3"), u("x 99999999999999999999.mp3")},
         {u("x 99999999999999999999.mp3"), u("x 100000000000000000000.mp3")}},
        {{u("song.mp3"), u("1 song.mp3"), u("song 1.mp3")}, {u("1 song.mp3"), u("song 1.mp3"), u("song.mp3")}},
        // a full-width number stands where the same ASCII number would, in front of letters
        {{u("a"), u("２７-live"), u("１１.39")}, {u("１１.39"), u("２７-live"), u("a")}},
        {{u("a"), u("27-live"), u("１１.39")}, {u("１１.39"), u("27-live"), u("a")}},
        {{}, {}},
    };
    for (const NameCase& c : cases) {
        QList<SongFileRecord> records = recordsNamed(c.given);
        sortNaturally(records);
        EXPECT_EQ(joined(namesOf(records)), joined(c.expected));
    }
}

TEST(SongOrders, PinyinOrderForChineseNames)
{
    // The first characters read a, bei, chong, da, zhang. 重 can also be read zhong, which would
    // put 重庆 behind 大海; the expected place between 北京 and 大海 needs the reading chong.
    const NameCase cases[] = {
        {{u("张三.mp3"), u("阿里.mp3"), u("重庆.mp3"), u("北京.mp3"), u("大海.mp3")},
         {u("阿里.mp3"), u("北京.mp3"), u("重庆.mp3"), u("大海.mp3"), u("张三.mp3")}},
        // other scripts by the same collation: Latin without case, accents after their letter
        {{u("Zebra.mp3"), u("émile.mp3"), u("apple.mp3"), u("Emma.mp3")},
         {u("apple.mp3"), u("émile.mp3"), u("Emma.mp3"), u("Zebra.mp3")}},
        {{u("周杰伦 - 晴天.mp3"), u("陈奕迅 - 十年.mp3"), u("王菲 - 红豆.mp3")},
         {u("陈奕迅 - 十年.mp3"), u("王菲 - 红豆.mp3"), u("周杰伦 - 晴天.mp3")}},
        // numbers inside names by their value
        {{u("第10集.mp3"), u("第2集.mp3"), u("第1集.mp3")}, {u("第1集.mp3"), u("第2集.mp3"), u("第10集.mp3")}},
        {{u("track 10.mp3"), u("Track 2.mp3"), u("track 1.mp3")},
         {u("track 1.mp3"), u("Track 2.mp3"), u("track 10.mp3")}},
    };
    for (const NameCase& c : cases) {
        QList<SongFileRecord> records = recordsNamed(c.given);
        sortByPinyin(records);
        EXPECT_EQ(joined(namesOf(records)), joined(c.expected));
    }
}

TEST(SongOrders, TagOrderIsAlbumDiscTrackTitleNameThenUntaggedByName)
{
    const QStringList names = {u("z.mp3"),     u("y.mp3"),    u("x.mp3"), u("10-untagged.mp3"), u("w.mp3"),
                               u("v.mp3"),     u("u.mp3"),    u("9-untagged.mp3"), u("t.mp3"), u("s.mp3")};
    // The details line up with the names by position, which is also the old index that
    // recordsNamed sets. Entries 3 and 7 are never filled and so are the two untagged songs.
    SongDetailsList details(names.size());
    details[0].tags = tags("Blue", 1, 2);
    details[1].tags = tags("Blue", 1, 1);
    details[2].tags = tags("Blue", 2, 1);
    details[4].tags = tags("Album 10", 0, 1);
    details[5].tags = tags("Album 9", 0, 5);
    details[6].tags = tags("Blue", 0, 3);      // no disc number: disc 1
    details[8].tags = tags("Blue", 1, 0, "B"); // no track number: after the numbered ones
    details[9].tags = tags("Blue", 1, 0, "A");
    QList<SongFileRecord> records = recordsNamed(names);
    sortByAlbumTags(records, details);
    // "Album 9" stands before "Album 10" because numbers in album names count by value. In "Blue",
    // disc 1 gives y, z and u by tracks 1, 2 and 3, then s and t, which have no track and go by
    // title A, B; x on disc 2 follows. The untagged songs close the list, 9 before 10.
    EXPECT_EQ(joined(namesOf(records)),
              joined({u("v.mp3"), u("w.mp3"), u("y.mp3"), u("z.mp3"), u("u.mp3"), u("s.mp3"), u("t.mp3"), u("x.mp3"),
                      u("9-untagged.mp3"), u("10-untagged.mp3")}));

    // By artist first: a song without an artist tag after those with one.
    details[4].tags.artist = u("Beta");
    details[0].tags.artist = u("alpha");
    details[1].tags.artist = u("Alpha");
    // Starts again from the given names, so the artist order cannot lean on the album order
    // already reached.
    records = recordsNamed(names);
    sortByArtistTags(records, details);
    // y (Alpha, track 1) and z (alpha, track 2) come first, then w (Beta). v has no artist; it
    // leads the remaining tagged songs because its album is "Album 9".
    EXPECT_EQ(joined(namesOf(records).mid(0, 4)), joined({u("y.mp3"), u("z.mp3"), u("w.mp3"), u("v.mp3")}));
    // Places 8 and 9 are the last two of ten: songs without tags stay behind those that merely
    // lack an artist.
    EXPECT_EQ(joined(namesOf(records).mid(8)), joined({u("9-untagged.mp3"), u("10-untagged.mp3")}));
}

TEST(SongOrders, DateOrderNewestOrOldestFirstUnknownLast)
{
    const QStringList names = {u("a.mp3"), u("b.mp3"), u("c.mp3"), u("d.mp3"), u("e.mp3")};
    SongDetailsList details(names.size());
    const QDateTime base(QDate(2024, 5, 1), QTime(12, 0));
    // Entry 3 gets no time, so d.mp3 keeps an invalid QDateTime and must come last in both
    // directions.
    details[0].modified = base.addDays(1);
    details[1].modified = base;
    details[2].modified = base.addDays(2);
    details[4].modified = base;   // same time as b: their order stays
    QList<SongFileRecord> records = recordsNamed(names);
    sortByModified(records, details, true);
    EXPECT_EQ(joined(namesOf(records)), joined({u("c.mp3"), u("a.mp3"), u("b.mp3"), u("e.mp3"), u("d.mp3")}));
    records = recordsNamed(names);
    sortByModified(records, details, false);
    // b still stands before e, as it does with the newest first. Oldest first is therefore not the
    // other result turned round, which would swap the two and bring d to the front.
    EXPECT_EQ(joined(namesOf(records)), joined({u("b.mp3"), u("e.mp3"), u("a.mp3"), u("c.mp3"), u("d.mp3")}));
}

TEST(SongOrders, ShuffleRepeatsWithItsSeedAndKeepsArtistsApart)
{
    QStringList names;
    SongDetailsList details;
    // Four songs by A among eleven can be kept apart, since up to six of eleven places can be
    // chosen with no two touching. The two songs with an empty artist count as unknown and may
    // follow each other.
    const char* artists[] = {"A", "A", "A", "A", "B", "B", "B", "C", "C", "", ""};
    for (int i = 0; i < 11; ++i) {
        names.append(QStringLiteral("song %1.mp3").arg(i));
        SongDetails d;
        d.tags.artist = u(artists[i]);
        details.append(d);
    }
    const QList<SongFileRecord> original = recordsNamed(names);
    // Holds the same songs in another starting order; shuffling either list with one seed has to
    // give the same result.
    QList<SongFileRecord> reversed = original;
    reverseSongs(reversed);
    QSet<QString> orders;
    for (quint64 seed : {0ull, 1ull, 42ull, 999999ull, 123456789012345ull}) {
        QList<SongFileRecord> first = original;
        shuffleSongs(first, details, seed);
        QList<SongFileRecord> again = reversed;   // the current order does not matter
        shuffleSongs(again, details, seed);
        EXPECT_EQ(namesOf(first), namesOf(again)) << seed;
        // Sorted names are compared with the sorted originals to show that shuffling neither loses
        // nor doubles a song.
        QStringList sorted = namesOf(first);
        sorted.sort();
        QStringList expected = names;
        expected.sort();
        EXPECT_EQ(sorted, expected);
        for (int i = 1; i < first.size(); ++i) {
            // The details are looked up through the record, because after shuffling the place in
            // the list no longer says which entry belongs to the song.
            const QString& prev = detailsOf(details, first[i - 1]).tags.artist;
            EXPECT_TRUE(prev.isEmpty() || prev != detailsOf(details, first[i]).tags.artist)
                << seed << " at " << i << ": " << joined(namesOf(first)).toStdString();
        }
        orders.insert(joined(namesOf(first)));
    }
    // Five seeds went in. Two of them may meet in the same order by chance, so four different
    // orders are enough.
    EXPECT_GE(orders.size(), 4);

    // Three songs of one artist and one other: one pair has to follow each other, not more.
    SongDetailsList lopsided(4);
    // The one Guest song can part the three Solo songs once. Solo, Guest, Solo, Solo has one pair
    // together, while Guest at either end would leave two, so the count of exactly 1 forces Guest
    // into one of the two middle places.
    for (int i = 0; i < 3; ++i)
        lopsided[i].tags.artist = u("Solo");
    lopsided[3].tags.artist = u("Guest");
    // Many seeds are tried because a single one could hit a middle place by luck.
    for (quint64 seed = 0; seed < 20; ++seed) {
        QList<SongFileRecord> records = recordsNamed({u("1.mp3"), u("2.mp3"), u("3.mp3"), u("4.mp3")});
        shuffleSongs(records, lopsided, seed);
        int together = 0;
        // The comparison adds 1 for two neighbours with the same artist and 0 otherwise.
        for (int i = 1; i < records.size(); ++i)
            together += detailsOf(lopsided, records[i]).tags.artist == detailsOf(lopsided, records[i - 1]).tags.artist;
        EXPECT_EQ(together, 1) << seed;
    }
}

TEST(SongOrders, ArrangementNamesAsTheCommandLineGivesThem)
{
    // In rows with ok false the last three columns are fillers and are not compared. A seed is
    // plain digits within quint64: "-1" and "+5" are refused for their signs, and
    // 99999999999999999999 is above 18446744073709551615. Names match in lower case only, and no
    // order but shuffle is shown taking a part after a colon.
    struct Case {
        const char* text;
        bool ok;
        SongOrder order;
        bool seedGiven;
        quint64 seed;
    } cases[] = {
        {"name", true, SongOrder::Name, false, 0},         {"natural", true, SongOrder::Natural, false, 0},
        {"pinyin", true, SongOrder::Pinyin, false, 0},     {"tags", true, SongOrder::Tags, false, 0},
        {"artist", true, SongOrder::Artist, false, 0},     {"date", true, SongOrder::Newest, false, 0},
        {"date-old", true, SongOrder::Oldest, false, 0},   {"shuffle", true, SongOrder::Shuffle, false, 0},
        {"shuffle:77", true, SongOrder::Shuffle, true, 77}, {"reverse", true, SongOrder::Reverse, false, 0},
        {"shuffle:", false, SongOrder::Name, false, 0},     {"shuffle:-1", false, SongOrder::Name, false, 0},
        {"shuffle:+5", false, SongOrder::Name, false, 0},   {"shuffle:99999999999999999999", false, SongOrder::Name, false, 0},
        {"Name", false, SongOrder::Name, false, 0},         {"", false, SongOrder::Name, false, 0},
        {"reverse:1", false, SongOrder::Name, false, 0},
    };
    for (const Case& c : cases) {
        // A new arrangement for each text, so a seed from "shuffle:77" cannot carry over into the
        // next case.
        SongArrangement a;
        QString error;
        EXPECT_EQ(parseSongArrangement(u(c.text), a, error), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        EXPECT_EQ(a.order, c.order) << c.text;
        // seedGiven tells a plain "shuffle", where seed is just 0, from a seed named by the
        // caller.
        EXPECT_EQ(a.seedGiven, c.seedGiven) << c.text;
        EXPECT_EQ(a.seed, c.seed) << c.text;
    }
}
