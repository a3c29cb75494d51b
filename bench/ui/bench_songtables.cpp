// Timings of the song tables with 20,000 rows: filling the left list, renumbering after a drop,
// adding and stripping number prefixes, and sorting both lists by name. Prints one line per step.
// Runs on the offscreen platform unless another one is chosen.
#include "ui/mainwindow.h"
#include "ui/musicfiletablewidget.h"
#include "ui/musiclistform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTableWidgetSelectionRange>

#include <cstdio>
#include <functional>

namespace {

QList<SongFileRecord> makeRecords(int count)
{
    QRandomGenerator random(20210911);
    const QStringList words = {"夜曲", "Summer", "青花瓷", "Road", "晴天", "Blue", "稻香", "Morning"};
    QList<SongFileRecord> records;
    records.reserve(count);
    for (int i = 0; i < count; ++i) {
        SongFileRecord r;
        QString name = words.at(int(random.bounded(words.size()))) + QString::number(random.bounded(100000));
        if (random.bounded(3) == 0)
            name.prepend(QString::number(random.bounded(1, 500)) + QLatin1Char('-'));
        r.setFileName(name + QStringLiteral(".mp3"));
        r.setOldIndex(i);
        records.append(r);
    }
    return records;
}

void timeIt(const char* what, int rows, const std::function<void()>& step)
{
    QElapsedTimer timer;
    timer.start();
    step();
    std::printf("%-44s %6d rows  %8.1f ms\n", what, rows, timer.nsecsElapsed() / 1e6);
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qSetMessagePattern(QStringLiteral("%{if-critical}%{message}%{endif}"));   // no debug lines
    QApplication app(argc, argv);
    const int rows = 20000;
    const QList<SongFileRecord> records = makeRecords(rows);

    MainWindow window;
    MusicFileTableWidget* left = window.findChild<MusicListForm*>(QStringLiteral("musicListFormLeft"))->getTableWidget();
    MusicFileTableWidget* right = window.findChild<MusicListForm*>(QStringLiteral("musicListFormRight"))->getTableWidget();

    timeIt("load: setFileList into the left list", rows, [&] { left->setFileList(records, 0); });
    timeIt("read back: getFileList", rows, [&] {
        QList<SongFileRecord> out;
        left->getFileList(out);
    });
    timeIt("renumber both lists (after a drop)", rows, [&] { window.on_fileTabItemDraged(); });
    timeIt("drop 2,000 rows into the front list", rows, [&] {
        left->setRangeSelected(QTableWidgetSelectionRange(5000, 0, 6999, 3), true);
        right->trackDragOver(-1, left);
        right->dropRowsFrom(left);
    });
    timeIt("add number prefixes", rows, [&] { window.on_btnAddSeqNum_clicked(); });
    timeIt("strip number prefixes", rows, [&] { window.on_btnDelSeqNum_clicked(); });
    timeIt("sort both lists by name", rows, [&] { window.on_btn_SortByName_clicked(); });
    return 0;
}
