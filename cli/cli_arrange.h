#pragma once
// The rows each writing command of kavrin-cli arranges, as the window's tables would hold them:
// one record per shown song, in the shown order, with the file's old index and its shown name.
// buildSaveList turns them into the save list.
#include "library/songfilerecord.h"

#include <QList>
#include <QString>
#include <QStringList>

// Every song in its loaded order under its loaded name.
QList<SongFileRecord> rowsAsLoaded(const QList<SongFileRecord>& loaded);

// The songs the names take first, in the names' order, then the others in their order. A name takes
// the first song not yet taken whose name equals it ignoring the case of ASCII letters (else whose
// 8.3 name does); a name that takes nothing is added to unmatched.
QList<SongFileRecord> rowsNamedFirst(const QList<SongFileRecord>& loaded, const QStringList& names,
                                     QStringList& unmatched);

// The songs the names do not take (matched as above), in their order. A name that more than one
// song carries takes none (a deletion must not guess): ambiguous receives a line naming them by
// their 8.3 names, by which one of them can be named.
QList<SongFileRecord> rowsWithoutNamed(const QList<SongFileRecord>& loaded, const QStringList& names,
                                       QStringList& unmatched, QStringList& ambiguous);

// Rows numbered 1..n in their order (sequence-number prefixes); rows with their prefix stripped.
void numberRows(QList<SongFileRecord>& rows);
void unnumberRows(QList<SongFileRecord>& rows);

// Equal when the only differences are the case of ASCII letters.
bool equalIgnoringAsciiCase(const QString& a, const QString& b);
