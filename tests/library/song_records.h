#pragma once
// Song records for the order tests: one per name, old index = position, and back to names.
#include "library/songfilerecord.h"

#include <QList>
#include <QStringList>

inline QList<SongFileRecord> recordsNamed(const QStringList& names)
{
    QList<SongFileRecord> records;
    for (int i = 0; i < names.size(); ++i) {
        SongFileRecord r;
        r.setFileName(names[i]);
        r.setOldIndex(i);
        records.append(r);
    }
    return records;
}

inline QStringList namesOf(const QList<SongFileRecord>& records)
{
    QStringList names;
    for (const SongFileRecord& r : records)
        names.append(r.fileName);
    return names;
}
