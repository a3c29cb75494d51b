#pragma once
// The arrangements of a song list beyond the sort by name: each is one small, stable function
// over the records of one list (the window's table or kavrin-cli's rows). Records are found in
// the details by their old index.
#include "library/songdetails.h"
#include "library/songfilerecord.h"

#include <QCollator>
#include <QList>
#include <QString>

// Natural name order: every run of digits (of any script) compared as a number, the rest with
// case folded (a number against another character as its first digit in ASCII would);
// names equal by that by their plain text. Negative, 0 or positive like QString::compare.
int compareNaturally(const QString& a, const QString& b);
void sortNaturally(QList<SongFileRecord>& records);

// Pinyin order of Chinese names (the Chinese collation); other scripts by the same collation.
// Numbers inside names compare by their value; names equal by the collation by their plain text.
// Names are compared through their collation keys: ICU's direct comparison in numeric mode does
// not always agree with its own keys for digits other than ASCII ones, and then is no order.
struct PinyinKey {
    QCollatorSortKey key;
    QString name;
    int compare(const PinyinKey& other) const;
};
class PinyinOrder {
public:
    PinyinOrder();
    PinyinKey keyOf(const QString& name) const;

private:
    QCollator _collator;
};
void sortByPinyin(QList<SongFileRecord>& records);

// Album, then disc, then track number, then title, then file name. Songs without tags follow,
// in the order of the sort by name.
void sortByAlbumTags(QList<SongFileRecord>& records, const SongDetailsList& details);
// Artist, then the album order above; songs without tags follow as above.
void sortByArtistTags(QList<SongFileRecord>& records, const SongDetailsList& details);

// By the time each file was last written; songs without a known time follow in their order.
void sortByModified(QList<SongFileRecord>& records, const SongDetailsList& details, bool newestFirst);

// A random order, the same for the same seed and the same songs (whatever their current
// order). Where possible no two songs of the same artist (by tag) follow each other.
void shuffleSongs(QList<SongFileRecord>& records, const SongDetailsList& details, quint64 seed);
// A fresh seed for shuffleSongs, from the system's random source.
quint64 newShuffleSeed();

void reverseSongs(QList<SongFileRecord>& records);

// One arrangement as kavrin-cli and the window name it.
enum class SongOrder { Name, Natural, Pinyin, Tags, Artist, Newest, Oldest, Shuffle, Reverse };

struct SongArrangement {
    SongOrder order = SongOrder::Name;
    bool seedGiven = false;   // shuffle: seed holds the seed to repeat
    quint64 seed = 0;
};

// "name", "natural", "pinyin", "tags", "artist", "date" (newest first), "date-old", "shuffle",
// "shuffle:SEED" (a decimal seed), "reverse". False with the reason for anything else.
bool parseSongArrangement(const QString& text, SongArrangement& arrangement, QString& error);
bool arrangementNeedsTags(SongOrder order);
bool arrangementNeedsTimes(SongOrder order);

// Arranges one list; shuffle uses arrangement.seed (the caller picks one when none was given).
void arrangeSongs(QList<SongFileRecord>& records, const SongArrangement& arrangement, const SongDetailsList& details);
