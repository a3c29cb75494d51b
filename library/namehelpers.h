#pragma once
// Sequence-number prefixes and the sort by file name, shared by the window's commands and kavrin-cli.
#include "library/songfilerecord.h"

#include <QList>
#include <QString>

// True for '0'-'9' and for any other character of the Unicode category Nd (e.g. full-width digits).
bool isDecimalDigit(QChar c);

// n zero-padded to the number of digits of total, then "-", then name: (3, 12) gives "03-name".
QString addSeqNumPrefix(const QString& name, int n, int total);

// Strips one leading number and the separators ('-', ' ', '.', '_') behind it, but only when something
// other than the prefix is left in front of the last dot: "01-a.mp3" gives "a.mp3", "2021.mp3" stays.
QString removeSeqNumPrefix(const QString& name);

// Value of the digit run at the start of text, or -1 when text does not start with a digit (length
// untouched then). length receives the run's length. Only '0'-'9' within the int range convert;
// any other run gives 0.
int leadingNumber(const QString& text, int& length);

// The sort order by name: positive leading numbers numerically first, then the rest of the name;
// otherwise the whole names by the locale's collation.
bool lessByFileName(const SongFileRecord& a, const SongFileRecord& b);

// Sorts records with lessByFileName. lessByFileName is not a strict weak order (numbered and
// unnumbered names are compared by different rules), so this uses a merge sort, which stays inside
// the list whatever the comparison answers; use it rather than std::sort.
void sortByFileName(QList<SongFileRecord>& records);
