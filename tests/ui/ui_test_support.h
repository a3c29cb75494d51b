#pragma once
// Helpers for the window tests: song records, table contents, and a catcher for the files the
// program hands to the desktop (so that no real program is started).
#include "library/songfilerecord.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <string>

class QTableWidget;
class MainWindow;
class MusicFileTableWidget;
class MusicListForm;

namespace uitest {

// Records named names[i] with oldIndex i.
QList<SongFileRecord> records(const QStringList& names);
// Column texts of every row, top to bottom.
QStringList column(const QTableWidget* table, int col);
// True when any cell of the table carries the drop mark (a textured background).
bool hasDropMark(const QTableWidget* table);
// Selects exactly the one row.
void selectRow(QTableWidget* table, int row);
// Moves one row of the left list to the end of the front list, as a drag does.
void moveToFront(MusicFileTableWidget* left, MusicFileTableWidget* right, int leftRow);
// The window's song list form of that object name, and the tables of its two forms.
MusicListForm* form(MainWindow& w, const char* name);
MusicFileTableWidget* left(MainWindow& w);
MusicFileTableWidget* right(MainWindow& w);

// Stands in for the desktop's xdg-open while it lives: a script first on PATH that notes each
// path it is given and exits with exitCode (0: opened; 3: no program for it).
class OpenCatcher {
public:
    explicit OpenCatcher(int exitCode = 0);
    ~OpenCatcher();
    OpenCatcher(const OpenCatcher&) = delete;
    OpenCatcher& operator=(const OpenCatcher&) = delete;
    // The paths given so far, in order.
    QStringList paths() const;

private:
    std::unique_ptr<struct OpenCatcherFiles> _files;
    QByteArray _oldPath;
};

} // namespace uitest

namespace uitest {

// A FAT32 image in a temporary folder, with songs put in the given order (that is their on-disk
// order) into folder ("/Music" or "" for the root).
class Card {
public:
    explicit Card(const QStringList& songs = {}, const QString& folder = QStringLiteral("/Music"));
    QString image() const;
    // "IMAGE::/folder"
    QString target() const;
    void put(const QString& path, const QByteArray& content) const;
    // Live names of the folder in on-disk order (mtools).
    QStringList list() const;
    bool fsckClean() const;
    QString folder() const { return _folder; }

private:
    std::shared_ptr<void> _temp;
    QString _folder;
    std::string _img;
};

} // namespace uitest
