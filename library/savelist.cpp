#include "library/savelist.h"

#include <QDebug>

#include <vector>

bool buildSaveList(const QList<SongFileRecord>& loaded, const QList<SongFileRecord>& rows,
                   MusicFileMgr& saveList)
{
    if (loaded.isEmpty())
        return false;
    // Which loaded records a row refers to; the list as loaded is not copied (18,000 songs
    // would be 18,000 more records made and freed).
    std::vector<bool> kept(static_cast<size_t>(loaded.size()), false);
    QList<SongFileRecord>& out = saveList.fileList();
    out.reserve(out.size() + loaded.size());
    for (const SongFileRecord& row : rows) {
        const int idx = row.oldIndex;
        if (idx < 0 || idx >= loaded.size()) {
            qCritical("invalid old index: %d", idx);
            continue;
        }
        kept[static_cast<size_t>(idx)] = true;
        out.append(loaded[idx]);
        out.last().newFileName = row.newFileName;
        out.last().deleted = false;
    }
    for (int i = 0; i < loaded.size(); ++i) {
        if (kept[static_cast<size_t>(i)])
            continue;
        out.append(loaded[i]);
        out.last().deleted = true;
    }
    return true;
}
