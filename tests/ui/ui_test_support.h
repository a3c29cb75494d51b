#pragma once
// Helpers for the window tests: song records, table contents, and a catcher for the URLs the
// program hands to the desktop (so that no real program is started).
#include "library/songfilerecord.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

class QTableWidget;

namespace uitest {

// Records named names[i] with oldIndex i.
QList<SongFileRecord> records(const QStringList& names);
// Column texts of every row, top to bottom.
QStringList column(const QTableWidget* table, int col);
// True when any cell of the table carries the drop mark (a textured background).
bool hasDropMark(const QTableWidget* table);

// Receives the URLs given to QDesktopServices::openUrl for "file" while it lives.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    UrlCatcher();
    ~UrlCatcher() override;
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url);
};

} // namespace uitest
