#pragma once
// The save list: what the user arranged, turned into the records MusicFileMgr::saveToDisk takes.
#include "library/musicfilemgr.h"
#include "library/songfilerecord.h"

#include <QList>

// loaded: the folder's records as loaded (record i has oldIndex i).
// rows: the arranged rows in order (the front list first), each with its oldIndex and its shown
// name in newFileName.
// saveList receives one record per row whose oldIndex is valid (the loaded record with the row's
// name as newFileName), then every loaded record that no row refers to, marked deleted.
// A row with an impossible oldIndex is left out. Returns false, and leaves saveList alone, when
// loaded is empty: there is nothing to save.
bool buildSaveList(const QList<SongFileRecord>& loaded, const QList<SongFileRecord>& rows,
                   MusicFileMgr& saveList);
