#pragma once
// Helpers for the window tests: song records, table contents, and a catcher for the files the
// program hands to the desktop (so that no real program is started).
#include "library/songfilerecord.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <string>

class QTableWidget;
class QWidget;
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

// How long a window test waits for something the program does by itself (a dialog to open): a
// few seconds, times KAVRIN_TEST_TIMEOUT_SCALE when that is set (for slow machines).
int waitLimitMs();

// The answer to one modal dialog: made by answer<Dialog>(...), given to answerDialogs().
struct DialogAnswer {
    const QMetaObject* type;                // the dialog's class
    std::function<void(QWidget*)> answer;   // called with a dialog of that class
};

template <typename Dialog, typename Answer>
DialogAnswer answer(Answer answer)
{
    return {&Dialog::staticMetaObject, [answer](QWidget* dialog) { answer(static_cast<Dialog*>(dialog)); }};
}

// Runs action (a click, a key, a call) and answers the modal dialogs it opens, in the given order,
// each from inside its own event loop once it is the active modal widget. When a dialog is not
// open within waitLimitMs() (or something else stays open that long), or an answer fails a check,
// every open modal dialog is closed, and so is any that opens later, so that the action returns.
// Returns what went wrong, naming the dialog waited for; empty when every dialog was answered.
// Check it at once: a failure inside the event loops does not end the test function.
QString answerDialogs(const std::function<void()>& action, const QList<DialogAnswer>& answers);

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
