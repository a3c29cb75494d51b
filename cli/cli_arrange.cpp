#include "cli/cli_arrange.h"

#include "fat/entry.h"
#include "library/namehelpers.h"

#include <QVector>

namespace {

SongFileRecord rowFor(const SongFileRecord& record)
{
    SongFileRecord row;
    row.setFileName(record.newFileName);
    row.setOldIndex(record.oldIndex);
    return row;
}

// Rows of the songs the names take, in the names' order (a name takes the first song not yet
// taken that it names), and rows of the others, in their order.
void splitByNames(const QList<SongFileRecord>& loaded, const QStringList& names, QList<SongFileRecord>& named,
                  QList<SongFileRecord>& others, QStringList& unmatched)
{
    QVector<bool> taken(loaded.size(), false);
    for (const QString& name : names) {
        int found = -1;
        for (int i = 0; i < loaded.size() && found < 0; ++i) {
            if (!taken[i] && equalIgnoringAsciiCase(loaded[i].fileName, name))
                found = i;
        }
        if (found < 0) {
            unmatched.append(name);
            continue;
        }
        taken[found] = true;
        named.append(rowFor(loaded[found]));
    }
    for (int i = 0; i < loaded.size(); ++i) {
        if (!taken[i])
            others.append(rowFor(loaded[i]));
    }
}

} // namespace

bool equalIgnoringAsciiCase(const QString& a, const QString& b)
{
    return a.size() == b.size() && fat::foldAsciiCase(a.toStdU16String()) == fat::foldAsciiCase(b.toStdU16String());
}

QList<SongFileRecord> rowsAsLoaded(const QList<SongFileRecord>& loaded)
{
    QList<SongFileRecord> rows;
    for (const SongFileRecord& record : loaded)
        rows.append(rowFor(record));
    return rows;
}

QList<SongFileRecord> rowsNamedFirst(const QList<SongFileRecord>& loaded, const QStringList& names,
                                     QStringList& unmatched)
{
    QList<SongFileRecord> named;
    QList<SongFileRecord> others;
    splitByNames(loaded, names, named, others, unmatched);
    return named + others;
}

QList<SongFileRecord> rowsWithoutNamed(const QList<SongFileRecord>& loaded, const QStringList& names,
                                       QStringList& unmatched)
{
    QList<SongFileRecord> named;
    QList<SongFileRecord> others;
    splitByNames(loaded, names, named, others, unmatched);
    return others;
}

void numberRows(QList<SongFileRecord>& rows)
{
    const int total = rows.size();
    for (int i = 0; i < total; ++i)
        rows[i].setFileName(addSeqNumPrefix(rows[i].fileName, i + 1, total));
}

void unnumberRows(QList<SongFileRecord>& rows)
{
    for (SongFileRecord& row : rows)
        row.setFileName(removeSeqNumPrefix(row.fileName));
}
