#include "ui_test_support.h"

#include <QDesktopServices>
#include <QTableWidget>

namespace uitest {

QList<SongFileRecord> records(const QStringList& names)
{
    QList<SongFileRecord> list;
    for (int i = 0; i < names.size(); ++i) {
        SongFileRecord r;
        r.setFileName(names.at(i));
        r.setOldIndex(i);
        list.append(r);
    }
    return list;
}

QStringList column(const QTableWidget* table, int col)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem* item = table->item(row, col);
        texts << (item ? item->text() : QStringLiteral("<none>"));
    }
    return texts;
}

bool hasDropMark(const QTableWidget* table)
{
    for (int row = 0; row < table->rowCount(); ++row) {
        for (int col = 0; col < table->columnCount(); ++col) {
            const QTableWidgetItem* item = table->item(row, col);
            if (item && item->background().style() == Qt::TexturePattern)
                return true;
        }
    }
    return false;
}

UrlCatcher::UrlCatcher()
{
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open");
}

UrlCatcher::~UrlCatcher()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

void UrlCatcher::open(const QUrl& url)
{
    urls.append(url);
}

} // namespace uitest
