// Timings of the main window's song tables with 20,000 rows, each step until the window has
// handled every event it caused and painted itself again: filling the left list, renumbering
// after a drop, adding and stripping number prefixes, sorting both lists by name, deleting 2,000
// rows. Then a save of 2,000 renames from the window on an image, with how long the window went
// without handling its events meanwhile, and the peak memory. First, the window's start-up and
// its loading of an 18,000-song folder with an empty save history and with five 18,000-song
// saves in it. Every figure with its goal.
// Runs on the offscreen platform unless another one is chosen.
// Usage: bench_songtables [work folder]
#include "engine_fixture.h"

#include "library/namehelpers.h"
#include "library/savelist.h"
#include "ui/mainwindow.h"
#include "ui/musicfiletablewidget.h"
#include "ui/musiclistform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QTableWidgetSelectionRange>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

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

// Handles every pending event (timers due now included) and paints the window.
void settle(QWidget& window)
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    window.grab();
}

void timeIt(QWidget& window, const char* what, int rows, double goalMs, const std::function<void()>& step)
{
    QElapsedTimer timer;
    timer.start();
    step();
    settle(window);
    const double ms = timer.nsecsElapsed() / 1e6;
    std::printf("%-40s %6d rows  %8.1f ms", what, rows, ms);
    if (goalMs > 0)
        std::printf("  (goal: <= %.0f ms)", goalMs);
    std::printf("\n");
}

std::u16string songName(int i)
{
    const std::string s = "Song title number " + std::to_string(i) + ".mp3";
    return std::u16string(s.begin(), s.end());
}

std::string shortNameFor(int i)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "SONG%04dMP3", i);
    return std::string(buf, 11);
}

// The window's start-up (made, shown and painted) and its loading of target, in ms.
void startAndLoad(const QString& target, double& startMs, double& loadMs)
{
    QElapsedTimer timer;
    timer.start();
    MainWindow window;
    window.resize(1280, 800);
    window.show();
    settle(window);
    startMs = timer.nsecsElapsed() / 1e6;
    timer.restart();
    window.loadFileFromDir(DiskInfo(), target);
    settle(window);
    loadMs = timer.nsecsElapsed() / 1e6;
}

// A save of the folder in the reverse of its order, with its undo record.
bool saveReversed(const QString& target)
{
    MusicFileMgr loaded;
    loaded.setBaseDir(target);
    if (loaded.loadFromDir() != 0)
        return false;
    QList<SongFileRecord> rows;
    for (int i = loaded.fileList().size() - 1; i >= 0; --i)
        rows.append(loaded.fileList().at(i));
    MusicFileMgr saveMgr;
    buildSaveList(loaded.fileList(), rows, saveMgr);
    saveMgr.takeFolderOf(loaded);
    return saveMgr.saveToDisk() == 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qSetMessagePattern(QStringLiteral("%{if-critical}%{message}%{endif}"));   // no debug lines
    QApplication app(argc, argv);
    testsupport::TempDir tmp;
    const std::string work = argc > 1 ? argv[1] : tmp.path();
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(work + "/data"));
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("machine load: %.2f %.2f %.2f\n", load[0], load[1], load[2]);

    // The start-up poll finds no stick here and says so once in a box: it is closed, or its
    // event loop would wait for a click that never comes.
    QTimer closeBoxes;
    QObject::connect(&closeBoxes, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->done(0);
    });
    closeBoxes.start(50);

    // Start-up and loading with an empty history, then with five saves of 18,000 songs in it
    // (every loading looks through the history for saves to put back).
    {
        const std::string big = work + "/card2g.img";
        if (!testsupport::makeFat32Image(big, {}, 2ull << 30)
            || !enginetest::writeFolderDirectly(big, "/Big", 18000, songName, shortNameFor))
            return 1;
        const QString target = QString::fromStdString(big) + QStringLiteral("::/Big");
        // Medians of three; the first window, not counted, pays for fonts and styles.
        const auto medians = [&target](double& startMs, double& loadMs) {
            std::vector<double> starts, loads;
            for (int run = 0; run < 3; ++run) {
                startAndLoad(target, startMs, loadMs);
                starts.push_back(startMs);
                loads.push_back(loadMs);
            }
            std::sort(starts.begin(), starts.end());
            std::sort(loads.begin(), loads.end());
            startMs = starts[1];
            loadMs = loads[1];
        };
        double startMs = 0, loadMs = 0, emptyStartMs = 0, emptyLoadMs = 0;
        startAndLoad(target, startMs, loadMs);
        medians(emptyStartMs, emptyLoadMs);
        for (int save = 0; save < 5; ++save)
            if (!saveReversed(target))
                return 1;
        medians(startMs, loadMs);
        std::printf("window start-up, empty history / five 18,000-song saves: %.1f / %.1f ms  (medians of 3; goal: "
                    "no slower with the history)\n",
                    emptyStartMs, startMs);
        std::printf("window loading 18,000 songs, empty history / five 18,000-song saves: %.1f / %.1f ms  (medians "
                    "of 3; goal: no slower with the history)\n",
                    emptyLoadMs, loadMs);
        std::remove(big.c_str());
    }

    const int rows = 20000;
    const QList<SongFileRecord> records = makeRecords(rows);

    MainWindow window;
    window.resize(1280, 800);
    window.show();
    settle(window);
    MusicFileTableWidget* left = window.findChild<MusicListForm*>(QStringLiteral("musicListFormLeft"))->getTableWidget();
    MusicFileTableWidget* right = window.findChild<MusicListForm*>(QStringLiteral("musicListFormRight"))->getTableWidget();

    timeIt(window, "load: setFileList into the left list", rows, 500, [&] { left->setFileList(records, 0); });
    timeIt(window, "read back: getFileList", rows, 0, [&] {
        QList<SongFileRecord> out;
        left->getFileList(out);
    });
    timeIt(window, "renumber both lists (after a drop)", rows, 300, [&] { window.on_fileTabItemDraged(); });
    timeIt(window, "drop 2,000 rows into the front list", rows, 300, [&] {
        left->setRangeSelected(QTableWidgetSelectionRange(5000, 0, 6999, 3), true);
        right->trackDragOver(-1, left);
        right->dropRowsFrom(left);
    });
    timeIt(window, "add number prefixes", rows, 300, [&] { window.on_btnAddSeqNum_clicked(); });
    timeIt(window, "strip number prefixes", rows, 300, [&] { window.on_btnDelSeqNum_clicked(); });
    timeIt(window, "sort both lists by name", rows, 300, [&] { window.on_btn_SortByName_clicked(); });
    timeIt(window, "delete 2,000 rows", rows, 300, [&] {
        left->clearSelection();
        left->setRangeSelected(QTableWidgetSelectionRange(1000, 0, 2999, 3), true);
        left->deleteSelectedFiles();
        window.on_fileTabItemDraged();
    });

    // A save of 2,000 renames from the window, on a 32 GB image.
    const std::string img = work + "/card32g.img";
    if (!testsupport::makeFat32Image(img, {}, 32ull << 30)
        || !enginetest::writeFolderDirectly(img, "/Songs", 2000, songName, shortNameFor))
        return 1;
    if (window.loadFileFromDir(DiskInfo(), QString::fromStdString(img) + "::/Songs") != 0)
        return 1;
    settle(window);
    window.on_btnAddSeqNum_clicked();
    settle(window);
    // A timer that should fire every 10 ms: the longest gap between its ticks is the longest
    // time the window could not handle its events (paint, input).
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceTick.restart());
        ++ticks;
    });
    sinceTick.start();
    ticker.start();
    QElapsedTimer timer;
    timer.start();
    MusicFileMgr saveList;
    const int result = window.saveTables(saveList);
    const double ms = timer.nsecsElapsed() / 1e6;
    longestGap = std::max(longestGap, sinceTick.elapsed());
    ticker.stop();
    std::printf("save 2,000 renames from the window: %s in %.1f ms (goal: < 1000 ms); longest time without "
                "handling events %lld ms over %d ticks (goal: painting throughout)\n",
                result == 0 ? "saved" : "FAILED", ms, static_cast<long long>(longestGap), ticks);

    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory: %.1f MiB\n", usage.ru_maxrss / 1024.0);
    return result == 0 ? 0 : 1;
}
