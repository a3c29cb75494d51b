#include "ui_test_support.h"

#include "ui/mainwindow.h"
#include "ui/musicfiletablewidget.h"
#include "ui/musiclistform.h"

#include <QFile>
#include <QTemporaryDir>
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

void selectRow(QTableWidget* table, int row)
{
    table->clearSelection();
    table->setRangeSelected(QTableWidgetSelectionRange(row, 0, row, table->columnCount() - 1), true);
}

void moveToFront(MusicFileTableWidget* left, MusicFileTableWidget* right, int leftRow)
{
    left->on_cellPressed(leftRow, 1);
    selectRow(left, leftRow);
    right->trackDragOver(-1, left);
    right->dropRowsFrom(left);
}

MusicListForm* form(MainWindow& w, const char* name)
{
    return w.findChild<MusicListForm*>(QLatin1String(name));
}

MusicFileTableWidget* left(MainWindow& w)
{
    return form(w, "musicListFormLeft")->getTableWidget();
}

MusicFileTableWidget* right(MainWindow& w)
{
    return form(w, "musicListFormRight")->getTableWidget();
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

struct OpenCatcherFiles {
    QTemporaryDir dir;
};

OpenCatcher::OpenCatcher(int exitCode)
    : _files(std::make_unique<OpenCatcherFiles>())
    , _oldPath(qgetenv("PATH"))
{
    const QString script = _files->dir.filePath(QStringLiteral("xdg-open"));
    QFile f(script);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\nexit %2\n")
                    .arg(_files->dir.filePath(QStringLiteral("opened.log")))
                    .arg(exitCode)
                    .toUtf8());
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    qputenv("PATH", QFile::encodeName(_files->dir.path()) + ":" + _oldPath);
}

OpenCatcher::~OpenCatcher()
{
    qputenv("PATH", _oldPath);
}

QStringList OpenCatcher::paths() const
{
    QFile log(_files->dir.filePath(QStringLiteral("opened.log")));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace uitest

#include "support/fat_image.h"

#include <QTest>

namespace {

// The image helpers' failures fail the running Qt test function.
void reportToQtTest(const std::string& message, const char* file, int line)
{
    QTest::qFail(message.c_str(), file, line);
}

const bool g_reporterInstalled = (testsupport::setFailureReporter(&reportToQtTest), true);

} // namespace

namespace uitest {

Card::Card(const QStringList& songs, const QString& folder)
    : _folder(folder)
{
    auto temp = std::make_shared<testsupport::TempDir>();
    _temp = temp;
    _img = temp->file("card.img");
    testsupport::makeFat32Image(_img, {"-n", "KAVRINTEST"});
    if (!folder.isEmpty())
        testsupport::makeDir(_img, folder.toStdString());
    int i = 0;
    for (const QString& song : songs)
        put(folder + "/" + song, QByteArray("song ") + QByteArray::number(i++));
}

QString Card::image() const
{
    return QString::fromStdString(_img);
}

QString Card::target() const
{
    return image() + QStringLiteral("::") + (_folder.isEmpty() ? QStringLiteral("/") : _folder);
}

void Card::put(const QString& path, const QByteArray& content) const
{
    testsupport::putFile(_img, path.toStdString(), content.toStdString());
}

QStringList Card::list() const
{
    QStringList names;
    for (const std::string& name : testsupport::listDir(_img, _folder.isEmpty() ? "/" : _folder.toStdString()))
        names << QString::fromStdString(name);
    return names;
}

bool Card::fsckClean() const
{
    std::string report;
    const bool clean = testsupport::fsckClean(_img, &report);
    if (!clean)
        qWarning("fsck.fat: %s", report.c_str());
    return clean;
}

} // namespace uitest
