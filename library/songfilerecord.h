#pragma once
#include "volume/volume_types.h"

#include <QString>

#include <optional>

// What the system told of a file of a mounted folder listed through its readdir (where the
// device cannot be read): size and last modification, so that a save can tell whether the name
// still holds that file.
struct ListedFile {
    qint64 size = 0;
    qint64 modifiedMs = 0;   // since the epoch

    bool operator==(const ListedFile& o) const { return size == o.size && modifiedMs == o.modifiedMs; }
    bool operator!=(const ListedFile& o) const { return !(*this == o); }
};

// One song file of the loaded folder.
struct SongFileRecord {
    QString fileName;                      // name in the folder as loaded
    QString newFileName;                   // name wanted after the save
    QString duration = QStringLiteral("00:00:00");
    int oldIndex = -1;                     // position in the list as loaded
    bool deleted = false;                  // the save deletes this file
    // Which directory entry the file was when loaded from an image or device; the save acts on
    // exactly that entry. None for a mounted folder.
    volume::FileKey entry;
    std::optional<ListedFile> listed;         // a mounted folder listed through readdir

    void setFileName(const QString& name) { fileName = name; newFileName = name; }
    void setDuration(const QString& text) { duration = text; }
    void setOldIndex(int i) { oldIndex = i; }
};
