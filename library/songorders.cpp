#include "library/songorders.h"

#include "library/namehelpers.h"

#include <QHash>
#include <QLocale>
#include <QRandomGenerator>

#include <algorithm>
#include <climits>
#include <random>
#include <utility>
#include <vector>

namespace {

// The end of the digit run that starts at i, and where its value starts once leading zeros
// are skipped (the last digit is always kept).
int digitRunEnd(const QString& s, int i, int& valueStart)
{
    int end = i;
    while (end < s.size() && isDecimalDigit(s.at(end)))
        ++end;
    valueStart = i;
    while (valueStart < end - 1 && s.at(valueStart).digitValue() == 0)
        ++valueStart;
    return end;
}

// Compares two digit runs by value, whatever their length.
int compareNumbers(const QString& a, int as, int ae, const QString& b, int bs, int be)
{
    if (ae - as != be - bs)
        return (ae - as) < (be - bs) ? -1 : 1;
    for (; as < ae; ++as, ++bs) {
        const int da = a.at(as).digitValue();
        const int db = b.at(bs).digitValue();
        if (da != db)
            return da < db ? -1 : 1;
    }
    return 0;
}

// A character of the natural order outside digit runs compared with another. A digit that
// starts a run meets a character here only when the other name has none at that place: every
// digit then counts as its ASCII digit, so numbers of all scripts stand together between '/'
// and ':' and the order stays total (a full-width digit would otherwise sort after letters
// while an ASCII one sorts before them).
QChar naturalKey(QChar c)
{
    if (isDecimalDigit(c))
        return QChar(u'0' + c.digitValue());
    return c.toCaseFolded();
}

template <typename Less>
void stableSort(QList<SongFileRecord>& records, Less less)
{
    std::stable_sort(records.begin(), records.end(), less);
}

int compareTagText(const QString& a, const QString& b)
{
    // Songs with the tag go before those without it.
    if (a.isEmpty() != b.isEmpty())
        return a.isEmpty() ? 1 : -1;
    return compareNaturally(a, b);
}

// The album order of two tagged songs: album, disc, track, title, file name.
int compareAlbumOrder(const SongFileRecord& ra, const SongTags& a, const SongFileRecord& rb, const SongTags& b)
{
    if (int c = compareTagText(a.album, b.album))
        return c;
    // A song without a disc number counts as disc 1; one without a track number comes last.
    const int discA = a.disc > 0 ? a.disc : 1;
    const int discB = b.disc > 0 ? b.disc : 1;
    if (discA != discB)
        return discA < discB ? -1 : 1;
    const int trackA = a.track > 0 ? a.track : INT_MAX;
    const int trackB = b.track > 0 ? b.track : INT_MAX;
    if (trackA != trackB)
        return trackA < trackB ? -1 : 1;
    if (int c = compareTagText(a.title, b.title))
        return c;
    return compareNaturally(ra.fileName, rb.fileName);
}

// Tagged songs ordered by compare, then the others in the order of the sort by name.
template <typename Compare>
void sortTaggedFirst(QList<SongFileRecord>& records, const SongDetailsList& details, Compare compare)
{
    QList<SongFileRecord> tagged;
    QList<SongFileRecord> untagged;
    for (const SongFileRecord& r : records)
        (detailsOf(details, r).tags.present() ? tagged : untagged).append(r);
    stableSort(tagged, [&](const SongFileRecord& a, const SongFileRecord& b) {
        return compare(a, detailsOf(details, a).tags, b, detailsOf(details, b).tags) < 0;
    });
    sortByFileName(untagged);
    records = tagged + untagged;
}

// A number below bound from the generator, the same on every platform (the standard library's
// distributions may differ between implementations; the engine of the generator does not).
quint64 below(std::mt19937_64& random, quint64 bound)
{
    return random() % bound;
}

} // namespace

int compareNaturally(const QString& a, const QString& b)
{
    int i = 0;
    int j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDecimalDigit(a.at(i)) && isDecimalDigit(b.at(j))) {
            int as = 0;
            int bs = 0;
            const int ae = digitRunEnd(a, i, as);
            const int be = digitRunEnd(b, j, bs);
            if (int c = compareNumbers(a, as, ae, b, bs, be))
                return c;
            i = ae;
            j = be;
            continue;
        }
        const QChar ca = naturalKey(a.at(i));
        const QChar cb = naturalKey(b.at(j));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    const int restA = a.size() - i;
    const int restB = b.size() - j;
    if (restA != restB)
        return restA < restB ? -1 : 1;
    return a.compare(b);
}

void sortNaturally(QList<SongFileRecord>& records)
{
    stableSort(records, [](const SongFileRecord& a, const SongFileRecord& b) {
        return compareNaturally(a.fileName, b.fileName) < 0;
    });
}

PinyinOrder::PinyinOrder() : _collator(QLocale(QLocale::Chinese, QLocale::China))
{
    _collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Numbers inside names by their value: "第2集" before "第10集".
    _collator.setNumericMode(true);
}

PinyinKey PinyinOrder::keyOf(const QString& name) const
{
    return PinyinKey{_collator.sortKey(name), name};
}

int PinyinKey::compare(const PinyinKey& other) const
{
    const int c = key.compare(other.key);
    return c != 0 ? c : name.compare(other.name);
}

void sortByPinyin(QList<SongFileRecord>& records)
{
    const PinyinOrder order;
    std::vector<std::pair<PinyinKey, SongFileRecord>> keyed;
    keyed.reserve(static_cast<size_t>(records.size()));
    for (const SongFileRecord& r : records)
        keyed.emplace_back(order.keyOf(r.fileName), r);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
    records.clear();
    for (const auto& k : keyed)
        records.append(k.second);
}

void sortByAlbumTags(QList<SongFileRecord>& records, const SongDetailsList& details)
{
    sortTaggedFirst(records, details, compareAlbumOrder);
}

void sortByArtistTags(QList<SongFileRecord>& records, const SongDetailsList& details)
{
    sortTaggedFirst(records, details,
                    [](const SongFileRecord& ra, const SongTags& a, const SongFileRecord& rb, const SongTags& b) {
                        if (int c = compareTagText(a.artist, b.artist))
                            return c;
                        return compareAlbumOrder(ra, a, rb, b);
                    });
}

void sortByModified(QList<SongFileRecord>& records, const SongDetailsList& details, bool newestFirst)
{
    stableSort(records, [&](const SongFileRecord& a, const SongFileRecord& b) {
        const QDateTime& ta = detailsOf(details, a).modified;
        const QDateTime& tb = detailsOf(details, b).modified;
        if (!ta.isValid() || !tb.isValid())
            return ta.isValid() && !tb.isValid();
        return newestFirst ? tb < ta : ta < tb;
    });
}

void shuffleSongs(QList<SongFileRecord>& records, const SongDetailsList& details, quint64 seed)
{
    // Start from an order that does not depend on the current one, so a seed repeats its order.
    QList<SongFileRecord> pool = records;
    stableSort(pool, [](const SongFileRecord& a, const SongFileRecord& b) { return a.fileName < b.fileName; });
    std::mt19937_64 random(seed);
    for (int i = pool.size() - 1; i > 0; --i)
        pool.swapItemsAt(i, static_cast<int>(below(random, static_cast<quint64>(i) + 1)));

    // Then take the songs in that order, skipping a song of the artist just taken while another
    // is left. An artist with more than half of the songs still left must be taken now, or its
    // songs would have to follow each other later.
    auto artistOf = [&](const SongFileRecord& r) { return detailsOf(details, r).tags.artist.toCaseFolded(); };
    QHash<QString, int> left;
    for (const SongFileRecord& r : pool) {
        const QString artist = artistOf(r);
        if (!artist.isEmpty())
            ++left[artist];
    }
    records.clear();
    QString previous;
    while (!pool.isEmpty()) {
        const int remaining = pool.size();
        QString forced;
        for (auto it = left.cbegin(); it != left.cend(); ++it) {
            if (it.value() > remaining / 2 && it.key() != previous)
                forced = it.key();
        }
        int pick = -1;
        for (int i = 0; i < pool.size() && pick < 0; ++i) {
            const QString artist = artistOf(pool[i]);
            if (!forced.isEmpty() ? artist == forced : (artist.isEmpty() || artist != previous))
                pick = i;
        }
        if (pick < 0)
            pick = 0;   // only songs of the artist just taken are left
        const SongFileRecord taken = pool.takeAt(pick);
        previous = artistOf(taken);
        if (!previous.isEmpty() && --left[previous] == 0)
            left.remove(previous);
        records.append(taken);
    }
}

quint64 newShuffleSeed()
{
    // Seeds a user reads and types again: up to six digits.
    return QRandomGenerator::system()->bounded(1000000);
}

void reverseSongs(QList<SongFileRecord>& records)
{
    std::reverse(records.begin(), records.end());
}

bool parseSongArrangement(const QString& text, SongArrangement& arrangement, QString& error)
{
    static const struct {
        const char* name;
        SongOrder order;
    } kNames[] = {
        {"name", SongOrder::Name},       {"natural", SongOrder::Natural}, {"pinyin", SongOrder::Pinyin},
        {"tags", SongOrder::Tags},       {"artist", SongOrder::Artist},   {"date", SongOrder::Newest},
        {"date-old", SongOrder::Oldest}, {"shuffle", SongOrder::Shuffle}, {"reverse", SongOrder::Reverse},
    };
    arrangement = SongArrangement();
    QString name = text;
    if (text.startsWith(QLatin1String("shuffle:"))) {
        const QString seed = text.mid(8);
        bool digits = !seed.isEmpty();
        for (QChar c : seed)
            digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        bool ok = false;
        arrangement.seed = seed.toULongLong(&ok);
        if (!digits || !ok) {
            error = QStringLiteral("the shuffle seed \"%1\" is not a number").arg(seed);
            return false;
        }
        arrangement.seedGiven = true;
        name = QStringLiteral("shuffle");
    }
    for (const auto& entry : kNames) {
        if (name == QLatin1String(entry.name)) {
            arrangement.order = entry.order;
            return true;
        }
    }
    error = QStringLiteral("unknown order \"%1\"").arg(text);
    return false;
}

bool arrangementNeedsTags(SongOrder order)
{
    return order == SongOrder::Tags || order == SongOrder::Artist || order == SongOrder::Shuffle;
}

bool arrangementNeedsTimes(SongOrder order)
{
    return order == SongOrder::Newest || order == SongOrder::Oldest;
}

void arrangeSongs(QList<SongFileRecord>& records, const SongArrangement& arrangement, const SongDetailsList& details)
{
    switch (arrangement.order) {
    case SongOrder::Name: sortByFileName(records); break;
    case SongOrder::Natural: sortNaturally(records); break;
    case SongOrder::Pinyin: sortByPinyin(records); break;
    case SongOrder::Tags: sortByAlbumTags(records, details); break;
    case SongOrder::Artist: sortByArtistTags(records, details); break;
    case SongOrder::Newest: sortByModified(records, details, true); break;
    case SongOrder::Oldest: sortByModified(records, details, false); break;
    case SongOrder::Shuffle: shuffleSongs(records, details, arrangement.seed); break;
    case SongOrder::Reverse: reverseSongs(records); break;
    }
}
