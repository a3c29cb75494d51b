#include "library/savelist.h"

#include <QDebug>

bool buildSaveList(const QList<SongFileRecord>& loaded, const QList<SongFileRecord>& rows,
                   MusicFileMgr& saveList)
{
    if (loaded.isEmpty())
        return false;
    QList<SongFileRecord> records = loaded;
    for (SongFileRecord& record : records)
        record.deleted = true;

    QList<SongFileRecord>& out = saveList.fileList();
    for (const SongFileRecord& row : rows) {
        const int idx = row.oldIndex;
        if (idx < 0 || idx >= records.size()) {
            qCritical("invalid old index: %d", idx);
            continue;
        }
        records[idx].deleted = false;
        SongFileRecord copy = records[idx];
        copy.newFileName = row.newFileName;
        out.append(copy);
    }
    for (const SongFileRecord& record : records) {
        if (record.deleted)
            out.append(record);
    }
    return true;
}
