#pragma once
#include <QString>

// One song file of the loaded folder.
struct SongFileRecord {
    QString fileName;                      // name in the folder as loaded
    QString newFileName;                   // name wanted after the save
    QString duration = QStringLiteral("00:00:00");
    int oldIndex = -1;                     // position in the list as loaded
    bool deleted = false;                  // the save deletes this file

    void setFileName(const QString& name) { fileName = name; newFileName = name; }
    void setDuration(const QString& text) { duration = text; }
    void setOldIndex(int i) { oldIndex = i; }
};
