#include "cli/cli_arrange.h"

#include "fat/entry.h"
#include "library/namehelpers.h"

#include <QVector>

#include <algorithm>
#include <array>

namespace {

SongFileRecord rowFor(const SongFileRecord& record)
{
    SongFileRecord row;
    row.setFileName(record.newFileName);
    row.setOldIndex(record.oldIndex);
    return row;
}

// The 8.3 name of a song loaded from an image or device (empty where none is known).
QString shortNameOfRecord(const SongFileRecord& record)
{
    if (!record.entry.entry)
        return QString();
    std::array<uint8_t, fat::kDirRecordSize> bytes{};
    std::copy(record.entry.entry->shortName.begin(), record.entry.entry->shortName.end(), bytes.begin());
    return QString::fromStdU16String(fat::shortNameOf(bytes.data()));
}

// Rows of the songs the names take, in the names' order (a name takes the first song not yet
// taken that it names, by its name or else by its 8.3 name), and rows of the others, in their
// order. With refuseAmbiguous, a name that more than one song not yet taken carries takes none:
// ambiguous receives a line naming them.
void splitByNames(const QList<SongFileRecord>& loaded, const QStringList& names, QList<SongFileRecord>& named,
                  QList<SongFileRecord>& others, QStringList& unmatched, bool refuseAmbiguous = false,
                  QStringList* ambiguous = nullptr)
{
    QVector<bool> taken(loaded.size(), false);
    for (const QString& name : names) {
        QVector<int> found;
        for (int i = 0; i < loaded.size(); ++i) {
            if (!taken[i] && equalIgnoringAsciiCase(loaded[i].fileName, name))
                found.append(i);
        }
        for (int i = 0; i < loaded.size() && found.isEmpty(); ++i) {
            if (!taken[i] && equalIgnoringAsciiCase(shortNameOfRecord(loaded[i]), name))
                found.append(i);
        }
        if (found.isEmpty()) {
            unmatched.append(name);
            continue;
        }
        if (refuseAmbiguous && found.size() > 1) {
            QStringList shortNames;
            for (int i : found)
                shortNames.append(shortNameOfRecord(loaded[i]));
            QString line = QStringLiteral("%1 songs are named \"%2\"").arg(found.size()).arg(name);
            if (!shortNames.contains(QString()))
                line += QStringLiteral(" (8.3 names %1); name the one meant by its 8.3 name")
                            .arg(shortNames.join(QStringLiteral(", ")));
            if (ambiguous)
                ambiguous->append(line);
            continue;
        }
        taken[found.first()] = true;
        named.append(rowFor(loaded[found.first()]));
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
                                       QStringList& unmatched, QStringList& ambiguous)
{
    QList<SongFileRecord> named;
    QList<SongFileRecord> others;
    splitByNames(loaded, names, named, others, unmatched, true, &ambiguous);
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
