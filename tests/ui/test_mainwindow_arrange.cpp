// The sort command's menu of arrangements on real FAT32 images holding tagged audio (sox and
// id3v2), saved and read back with mtools.
#include "ui_support/messageboxes.h"
#include "support/fat_image.h"
#include "ui/mainwindow.h"
#include "ui/musicfiletablewidget.h"
#include "ui/musiclistform.h"
#include "ui_test_support.h"

#include <QFile>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using uitest::Card;
using uitest::column;

namespace {

// The form is found by its object name and used at once, so the window must hold a MusicListForm
// with just that name.
MusicFileTableWidget* table(MainWindow& w, const char* form)
{
    return w.findChild<MusicListForm*>(QLatin1String(form))->getTableWidget();
}
MusicFileTableWidget* left(MainWindow& w) { return table(w, "musicListFormLeft"); }
MusicFileTableWidget* right(MainWindow& w) { return table(w, "musicListFormRight"); }

// The key is the tail of the action's object name: "shuffle" finds actionArrange_shuffle. An
// unknown key gives null, which the menu test relies on to notice an action that is gone.
QAction* arrangeAction(MainWindow& w, const char* key)
{
    return w.findChild<QAction*>(QStringLiteral("actionArrange_") + QLatin1String(key));
}

// A short MP3 made by sox, tagged by id3v2 with album and track when track is not empty.
QByteArray taggedSong(const QString& album, const QString& track)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("song.mp3");
    // With -n sox reads no input and makes the sound itself: 0.2 seconds of a 330 Hz tone, mono at
    // 8000 Hz, so the songs stay small.
    testsupport::run({"sox", "-n", "-r", "8000", "-c", "1", path, "synth", "0.2", "sine", "330"});
    // An empty track skips id3v2 altogether and the album goes unused, so the song carries no tags
    // and must sort behind the tagged ones.
    if (!track.isEmpty())
        testsupport::run({"id3v2", "-A", album.toStdString(), "-T", track.toStdString(), path});
    const std::vector<uint8_t> bytes = testsupport::readHostFile(path);
    // This QByteArray constructor copies the bytes, so the result outlives the local vector.
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
}

// On the card in this order: name, track of album "Live" ("" for no tags).
const QList<QPair<QString, QString>> kTagged = {
    {"c.mp3", "3"}, {"10-plain.mp3", ""}, {"a.mp3", "2"}, {"9-plain.mp3", ""}, {"b.mp3", "1"}, {"d.mp3", "4"},
};

void putTagged(const Card& card)
{
    // The songs go onto the card one by one, so their place in kTagged is also their order in the
    // folder and the index they are loaded with: c.mp3 is 0, a.mp3 is 2, b.mp3 is 4.
    for (const auto& song : kTagged)
        card.put(card.folder() + "/" + song.first, taggedSong(QStringLiteral("Live"), song.second));
}

using uitest::selectRow;
// Rows below the moved one close up, so several calls must count with the shorter list or take the
// higher row first.
void moveToFront(MainWindow& w, int leftRow) { uitest::moveToFront(left(w), right(w), leftRow); }

// Runs the shuffle command and answers its seed dialog with text; what went wrong, if anything.
QString shuffleWithSeed(MainWindow& w, const QString& text)
{
    // The dialog blocks inside trigger(), so its answer has to be handed over together with the
    // action that opens it.
    return uitest::answerDialogs([&w] { arrangeAction(w, "shuffle")->trigger(); },
                                 {uitest::answer<QInputDialog>([text](QInputDialog* d) {
                                     // Checked before setTextValue() below, which overwrites the
                                     // offered seed. A failed QVERIFY returns from this lambda
                                     // only, so shuffleWithSeed() itself still runs to its end.
                                     QVERIFY(!d->textValue().isEmpty());   // a new seed is offered
                                     QVERIFY(d->labelText().startsWith(QStringLiteral("随机编号（")));
                                     d->setTextValue(text);
                                     d->accept();
                                 })});
}

} // namespace

// Qt Test runs the private slots as tests, with init() and cleanup() around each. A test builds
// its own card and window, so none depends on the order left by another.
class MainWindowArrangeTest : public QObject {
    Q_OBJECT

private slots:
    void init() { messageboxtest::startAnswering(); }
    // Qt Test calls this after a failed test too, so the answering does not stay switched on.
    void cleanup() { messageboxtest::stopAnswering(); }

    void menuBesideTheSortButton();
    void tagOrderOfEachListIsSaved();
    void shuffleRepeatsWithItsSeedAndReverse();
    void unreadableVolumeChangesNothing();
    void cancelledReadingChangesNothing();
    void playlistOrdersBothListsAndIsSaved();
};

void MainWindowArrangeTest::menuBesideTheSortButton()
{
    Card card({"10-b.mp3", "x.mp3", "9-a.mp3", "Track 10.mp3", "Track 9.mp3"});
    MainWindow w({card.target()});
    w.on_StartupTimer();
    auto* button = w.findChild<QToolButton*>(QStringLiteral("btnArrangeMenu"));
    QVERIFY(button);
    auto* sortButton = w.findChild<QPushButton*>(QStringLiteral("btn_SortByName"));
    auto* row = w.findChild<QHBoxLayout*>(QStringLiteral("horizontalLayout"));
    // The menu button must stand directly to the right of the sort button in their common row.
    QCOMPARE(row->indexOf(button), row->indexOf(sortButton) + 1);
    QVERIFY(button->menu());
    // Eight sort orders, the separator, and the two playlist actions (open and save) add up to 11;
    // a new menu entry changes this number.
    QCOMPARE(button->menu()->actions().size(), 11);   // the arrangements, a separator, the playlists
    for (const char* key : {"natural", "pinyin", "tags", "artist", "date", "date_old", "shuffle", "reverse", "playlist"})
        QVERIFY2(arrangeAction(w, key), key);
    QVERIFY(w.findChild<QAction*>(QStringLiteral("actionSavePlaylist")));

    // The sort button's plain click is still the sort by name.
    QTest::mouseClick(sortButton, Qt::LeftButton);
    // A number at the start of a name counts by its value, so 9 comes before 10. Further inside,
    // characters are compared: '1' is less than '9', which puts "Track 10" before "Track 9". The
    // natural order below differs in just this pair.
    QCOMPARE(column(left(w), 1), (QStringList{"9-a.mp3", "10-b.mp3", "Track 10.mp3", "Track 9.mp3", "x.mp3"}));

    // The spy starts after the click on the sort button, so it counts the signals of the natural
    // order alone.
    QSignalSpy changed(left(w), &MusicFileTableWidget::signalItemDraged);
    arrangeAction(w, "natural")->trigger();
    QCOMPARE(column(left(w), 1), (QStringList{"9-a.mp3", "10-b.mp3", "Track 9.mp3", "Track 10.mp3", "x.mp3"}));
    // The first column is the position, numbered anew from the top after the rows have moved.
    QCOMPARE(column(left(w), 0), (QStringList{"1", "2", "3", "4", "5"}));
    QCOMPARE(changed.count(), 1);   // a change of the tables, as after a drop
}

void MainWindowArrangeTest::tagOrderOfEachListIsSaved()
{
    Card card;
    putTagged(card);
    MainWindow w({card.target()});
    w.on_StartupTimer();
    QCOMPARE(left(w)->rowCount(), kTagged.size());
    // The higher row goes first: taking out row 5 leaves rows 0 to 4 in place, so row 1 is still
    // 10-plain.mp3 in the next call.
    moveToFront(w, 5);   // d.mp3
    moveToFront(w, 1);   // 10-plain.mp3
    QCOMPARE(column(right(w), 1), (QStringList{"d.mp3", "10-plain.mp3"}));

    QVERIFY(w.arrangeTables(SongArrangement{SongOrder::Tags, false, 0}));
    // Each list on its own: tagged songs by track, then untagged ones by name.
    QCOMPARE(column(right(w), 1), (QStringList{"d.mp3", "10-plain.mp3"}));
    // Left over were c (track 3), a (2), 9-plain (no tags) and b (1), which gives b, a, c and then
    // the untagged song.
    QCOMPARE(column(left(w), 1), (QStringList{"b.mp3", "a.mp3", "c.mp3", "9-plain.mp3"}));
    // The numbering runs on from the right table into the left: 1 and 2 there, 3 to 6 here.
    QCOMPARE(column(right(w), 0) + column(left(w), 0), (QStringList{"1", "2", "3", "4", "5", "6"}));
    // Places in kTagged, counted from 0: b.mp3 was 4, a.mp3 was 2, c.mp3 was 0 and 9-plain.mp3 was
    // 3.
    QCOMPARE(column(left(w), 3), (QStringList{"4", "2", "0", "3"}));   // old indexes travel with the rows

    // Both answers are queued before the click, because the boxes open while it is being handled:
    // first the question whether to save, then the report.
    messageboxtest::queueAnswer(QMessageBox::Yes);
    messageboxtest::queueAnswer(QMessageBox::Ok);
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btnSave")), Qt::LeftButton);
    // The right table is the front of the folder, so its songs are written first and the left
    // table's follow.
    QCOMPARE(card.list(), (QStringList{"d.mp3", "10-plain.mp3", "b.mp3", "a.mp3", "c.mp3", "9-plain.mp3"}));
    QVERIFY(card.fsckClean());
}

void MainWindowArrangeTest::shuffleRepeatsWithItsSeedAndReverse()
{
    QStringList songs;
    for (int i = 0; i < 12; ++i)
        songs << QStringLiteral("song %1.mp3").arg(i);
    // The songs are on the card in counting order, "song 0" to "song 11", so the list itself
    // serves as the order before the shuffle.
    Card card(songs);
    MainWindow w({card.target()});
    w.on_StartupTimer();

    QString failure = shuffleWithSeed(w, QStringLiteral("4242"));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    const QStringList shuffled = column(left(w), 1);
    QVERIFY(shuffled != songs);
    // The seed used shows in the menu text, where it can be read and typed in again later.
    QVERIFY(arrangeAction(w, "shuffle")->text().contains(QStringLiteral("4242")));

    arrangeAction(w, "reverse")->trigger();
    // std::reverse works in place, so it gets a copy; the shuffled order is needed again below.
    QStringList reversed = shuffled;
    std::reverse(reversed.begin(), reversed.end());
    QCOMPARE(column(left(w), 1), reversed);

    // The rows now stand in reversed order, yet the same seed must lead to the same result. The
    // shuffle may therefore depend on the songs and the seed, but not on how the rows stand at the
    // moment.
    failure = shuffleWithSeed(w, QStringLiteral("4242"));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(column(left(w), 1), shuffled);

    // A seed that is not a number is refused with a box; the list stays.
    messageboxtest::queueAnswer(QMessageBox::Ok);
    // An empty failure means here only that the seed dialog came up and was answered; the refusal
    // shows in the message box checked below.
    failure = shuffleWithSeed(w, QStringLiteral("abc"));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(column(left(w), 1), shuffled);
    QCOMPARE(messageboxtest::shownBoxes().last().title, QStringLiteral("随机排序"));
}

void MainWindowArrangeTest::unreadableVolumeChangesNothing()
{
    Card card({"b.mp3", "a.mp3"});
    MainWindow w({card.target()});
    w.on_StartupTimer();
    // Removed after loading: the table still has its names, but the tags can no longer be read
    // from the image.
    QVERIFY(QFile::remove(card.image()));
    messageboxtest::queueAnswer(QMessageBox::Ok);
    QVERIFY(!w.arrangeTables(SongArrangement{SongOrder::Tags, false, 0}));
    // The card's order b, a is not the sorted one, so a list sorted in spite of the failure would
    // show up here.
    QCOMPARE(column(left(w), 1), (QStringList{"b.mp3", "a.mp3"}));
    const auto boxes = messageboxtest::shownBoxes();
    QVERIFY(!boxes.isEmpty());
    // Only the beginning is compared, as the cause of the failure follows the colon.
    QVERIFY(boxes.last().text.startsWith(QStringLiteral("无法读取歌曲信息：")));
}

void MainWindowArrangeTest::cancelledReadingChangesNothing()
{
    Card card;
    putTagged(card);
    MainWindow w({card.target()});
    w.on_StartupTimer();
    const QStringList before = column(left(w), 1);
    // Cancelled from the event loop that the reading runs after each song.
    int cancelled = 0;
    // A timer of 0 fires as soon as events are handled. Nothing handles them before
    // arrangeTables() does, so the lambda runs in the middle of the reading, when the progress box
    // exists.
    QTimer::singleShot(0, [&] {
        if (auto* progress = w.findChild<QProgressDialog*>()) {
            progress->cancel();
            ++cancelled;
        }
    });
    QSignalSpy changed(left(w), &MusicFileTableWidget::signalItemDraged);
    QVERIFY(!w.arrangeTables(SongArrangement{SongOrder::Tags, false, 0}));
    // Proves that the box was found and cancelled, so the false above does not come from some
    // other failure. Without a box the count would stay 0.
    QCOMPARE(cancelled, 1);
    QCOMPARE(column(left(w), 1), before);
    QCOMPARE(changed.count(), 0);
    QVERIFY(messageboxtest::shownBoxes().isEmpty());   // the user's own cancel needs no box
}


void MainWindowArrangeTest::playlistOrdersBothListsAndIsSaved()
{
    Card card({"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3"});
    MainWindow w({card.target()});
    w.on_StartupTimer();
    moveToFront(w, 4);   // e.mp3
    testsupport::TempDir dir;
    const QString list = QString::fromStdString(dir.file("list.m3u"));
    QFile file(list);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Entries are matched by file name alone, whatever folder stands before it and whatever the
    // case: E.mp3 finds e.mp3. The list also holds Windows line ends, one unknown song and d.mp3
    // twice.
    file.write("#EXTM3U\r\nC:\\Music\\d.mp3\r\n../Music/E.mp3\r\nmissing.mp3\r\nb.mp3\r\nd.mp3\r\n");
    // Closing writes out what QFile still buffers; the window reads the playlist by its path.
    file.close();

    // Each list keeps its songs, in the playlist's order; the others stay behind as they were.
    messageboxtest::clearShownBoxes();
    QSignalSpy changed(left(w), &MusicFileTableWidget::signalItemDraged);
    messageboxtest::queueAnswer(QMessageBox::Ok);
    QVERIFY(w.arrangeByPlaylistFile(list));
    QCOMPARE(column(right(w), 1), (QStringList{"e.mp3"}));
    // Of a, b, c, d the playlist names d and then b; a and c follow in their former order. e.mp3
    // stays in the right table although it is named between them.
    QCOMPARE(column(left(w), 1), (QStringList{"d.mp3", "b.mp3", "a.mp3", "c.mp3"}));
    QCOMPARE(column(right(w), 0) + column(left(w), 0), (QStringList{"1", "2", "3", "4", "5"}));
    // One signal for the whole arrangement, although it covers two tables.
    QCOMPARE(changed.count(), 1);
    QList<messageboxtest::ShownBox> boxes = messageboxtest::shownBoxes();
    QCOMPARE(boxes.size(), 1);
    // The #EXTM3U line is no entry. The five are d, E, missing, b and d again: three found, one
    // not found, one repeated.
    QCOMPARE(boxes[0].text, QStringLiteral("播放列表的 5 项中有 3 项找到了歌曲。\n未找到：missing.mp3\n重复列出：d.mp3"));

    messageboxtest::queueAnswer(QMessageBox::Yes);
    messageboxtest::queueAnswer(QMessageBox::Ok);
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btnSave")), Qt::LeftButton);
    QCOMPARE(card.list(), (QStringList{"e.mp3", "d.mp3", "b.mp3", "a.mp3", "c.mp3"}));
    QVERIFY(card.fsckClean());

    // The folder as saved, written as a playlist.
    const QString saved = QString::fromStdString(dir.file("saved.m3u8"));
    QVERIFY(w.savePlaylistFile(saved));
    QFile written(saved);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // Written with bare file names and plain line feeds, the header first.
    QCOMPARE(written.readAll(), QByteArray("#EXTM3U\ne.mp3\nd.mp3\nb.mp3\na.mp3\nc.mp3\n"));

    // Failures are told, and change nothing.
    messageboxtest::clearShownBoxes();
    messageboxtest::queueAnswer(QMessageBox::Ok);
    QVERIFY(!w.arrangeByPlaylistFile(QString::fromStdString(dir.file("none.m3u"))));
    messageboxtest::queueAnswer(QMessageBox::Ok);
    // The folder for the file does not exist, so the file cannot be created.
    QVERIFY(!w.savePlaylistFile(QString::fromStdString(dir.file("no/such/folder.m3u8"))));
    boxes = messageboxtest::shownBoxes();
    QCOMPARE(boxes.size(), 2);
    QVERIFY2(boxes[0].text.startsWith(QStringLiteral("无法读取播放列表：")) && boxes[0].text.contains("none.m3u"),
             qPrintable(boxes[0].text));
    QVERIFY2(boxes[1].text.startsWith(QStringLiteral("无法保存播放列表")), qPrintable(boxes[1].text));
    // Since the save the folder has been loaded anew, so e.mp3 stands in the left table with the
    // rest. The two failures leave that order alone.
    QCOMPARE(column(left(w), 1), (QStringList{"e.mp3", "d.mp3", "b.mp3", "a.mp3", "c.mp3"}));
}

// Makes main() with a QApplication and runs the slots. The .moc include after it is needed because
// a class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(MainWindowArrangeTest)
#include "test_mainwindow_arrange.moc"
