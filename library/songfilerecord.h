#pragma once
#include "fat/dir_scan.h"

#include <QString>

#include <optional>

// One song file of the loaded folder.
struct SongFileRecord {
    QString fileName;                      // name in the folder as loaded
    QString newFileName;                   // name wanted after the save
    QString duration = QStringLiteral("00:00:00");
    int oldIndex = -1;                     // position in the list as loaded
    bool deleted = false;                  // the save deletes this file
    // Which directory entry the file was when loaded from an image or device; the save acts on
    // exactly that entry. None for a mounted folder.
    std::optional<fat::EntryKey> entry;

    void setFileName(const QString& name) { fileName = name; newFileName = name; }
    void setDuration(const QString& text) { duration = text; }
    void setOldIndex(int i) { oldIndex = i; }
};
