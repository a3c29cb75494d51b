// The loaded folder's sub-folders in the main window: arranged by keys, by a drop and by the sort
// orders, saved with the songs (and undone with them) and read back with mtools (fsck.fat clean);
// opened with Enter and left again with the parent button and Backspace.
#include "ui_support/messageboxes.h"
#include "support/fat_image.h"
#include "ui/folderlistwidget.h"
#include "ui/mainwindow.h"
#include "ui/musicfiletablewidget.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QtTest>

using uitest::Card;
using uitest::column;
using uitest::left;

namespace {

FolderListWidget* folderList(MainWindow& w)
{
    return w.findChild<FolderListWidget*>(QStringLiteral("listFolders"));
}

void showActive(MainWindow& w)
{
    w.show();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
}

void selectOnly(FolderListWidget* list, int row)
{
    list->setFocus(Qt::OtherFocusReason);
    list->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
}

// A card with songs in /Music and, between them on disk, the sub-folders in this order; times,
// where given, are the seconds since 1970 their entries record as their last write.
Card cardWithFolders(const QStringList& folders, const QList<qint64>& times = {})
{
    Card card({"b.mp3", "a.mp3"});
    for (int i = 0; i < folders.size(); ++i) {
        // mtools stamps what it makes with this time instead of the clock's.
        if (i < times.size())
            qputenv("SOURCE_DATE_EPOCH", QByteArray::number(times[i]));
        testsupport::makeDir(card.image().toStdString(), ("/Music/" + folders[i]).toStdString());
        qunsetenv("SOURCE_DATE_EPOCH");
    }
    card.put(QStringLiteral("/Music/c.mp3"), "song c");
    return card;
}

QStringList withSlashes(const QStringList& folders)
{
    QStringList names;
    for (const QString& folder : folders)
        names << folder + QLatin1Char('/');
    return names;
}

} // namespace

class MainWindowFoldersTest : public QObject {
    Q_OBJECT

private slots:
    // Settings and save records of their own.
    void initTestCase()
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(_config.path() + QStringLiteral("/config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(_config.path() + QStringLiteral("/data")));
    }
    void init() { messageboxtest::startAnswering(); }
    void cleanup() { messageboxtest::stopAnswering(); }

    void keysAndDropSavedWithTheSongs();
    void sortOrdersArrangeTheFolders();
    void openAndGoBack();
    void folderWithoutSongsSavesItsFolders();

private:
    QTemporaryDir _config;
};

void MainWindowFoldersTest::keysAndDropSavedWithTheSongs()
{
    Card card = cardWithFolders({"Gamma", "Alpha", "Beta", "Delta"});
    card.put(QStringLiteral("/Music/Alpha/x.mp3"), "in alpha");
    MainWindow w({card.target()});
    w.on_StartupTimer();
    showActive(w);
    FolderListWidget* list = folderList(w);
    QVERIFY(list && list->isVisible());
    QCOMPARE(list->folders(), (QStringList{"Gamma", "Alpha", "Beta", "Delta"}));
    QCOMPARE(column(left(w), 1), (QStringList{"b.mp3", "a.mp3", "c.mp3"}));
    uitest::selectRow(left(w), 0);   // a chosen song: the keys in the folder list must not move it

    // The song lists' keys, pressed in the folder list, move the folders and no song.
    selectOnly(list, 3);
    QTest::keyClick(list, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(list->folders(), (QStringList{"Delta", "Gamma", "Alpha", "Beta"}));
    QTest::keyClick(list, Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(list->folders(), (QStringList{"Gamma", "Delta", "Alpha", "Beta"}));
    QTest::keyClick(list, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(list->folders(), (QStringList{"Gamma", "Alpha", "Beta", "Delta"}));
    QTest::keyClick(list, Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(list->folders(), (QStringList{"Gamma", "Alpha", "Delta", "Beta"}));
    QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);   // undo: Delta back at the end
    QCOMPARE(list->folders(), (QStringList{"Gamma", "Alpha", "Beta", "Delta"}));
    QTest::keyClick(list, Qt::Key_Delete);                  // removes neither a folder nor a song
    QCOMPARE(list->folders(), (QStringList{"Gamma", "Alpha", "Beta", "Delta"}));
    QCOMPARE(column(left(w), 1), (QStringList{"b.mp3", "a.mp3", "c.mp3"}));
    QVERIFY(!w.hasUnsavedArrangement());

    // Ctrl+Home on Beta, then Gamma dropped on the lower half of the last row: to the end.
    selectOnly(list, 2);
    QTest::keyClick(list, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(list->folders(), (QStringList{"Beta", "Gamma", "Alpha", "Delta"}));
    selectOnly(list, 1);
    const QRect last = list->visualItemRect(list->item(3));
    const QPoint lowerHalf(last.center().x(), last.bottom() - 1);
    QCOMPARE(list->dropRowAt(lowerHalf), 4);
    QCOMPARE(list->dropRowAt(QPoint(last.center().x(), last.top() + 1)), 3);
    // A drop that did not come from the list (another program's) adds or moves nothing.
    QMimeData* mime = list->model()->mimeData(list->selectionModel()->selectedIndexes());
    QDropEvent foreign(lowerHalf, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &foreign);
    delete mime;
    QCOMPARE(list->folders(), (QStringList{"Beta", "Gamma", "Alpha", "Delta"}));
    QVERIFY(list->moveSelectedBefore(list->dropRowAt(lowerHalf)));
    const QStringList arranged{"Beta", "Alpha", "Delta", "Gamma"};
    QCOMPARE(list->folders(), arranged);
    QVERIFY(w.hasUnsavedArrangement());

    // One save writes the folders' and the songs' order (a song moved to the top too).
    uitest::selectRow(left(w), 2);
    left(w)->setFocus();
    QTest::keyClick(left(w), Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(column(left(w), 1), (QStringList{"c.mp3", "b.mp3", "a.mp3"}));
    messageboxtest::queueAnswer(QMessageBox::Yes);
    messageboxtest::queueAnswer(QMessageBox::Ok);
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btnSave")), Qt::LeftButton);
    const QList<messageboxtest::ShownBox> boxes = messageboxtest::shownBoxes();
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes[1].title, QStringLiteral("保存成功"));
    const QStringList files{"c.mp3", "b.mp3", "a.mp3"};
    QCOMPARE(card.list(), withSlashes(arranged) + files);
    QVERIFY(card.fsckClean());
    QVERIFY(testsupport::listDir(card.image().toStdString(), "/Music/Alpha") == std::vector<std::string>{"x.mp3"});
    // Read again from the card: as saved, nothing left to save.
    QCOMPARE(list->folders(), arranged);
    QVERIFY(!list->isRearranged());
    QVERIFY(!w.hasUnsavedArrangement());

    // Undoing the save puts the folders back with the songs.
    messageboxtest::queueAnswer(QMessageBox::Yes);
    messageboxtest::queueAnswer(QMessageBox::Ok);
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btnUndo")), Qt::LeftButton);
    QCOMPARE(card.list(), (QStringList{"b.mp3", "a.mp3", "Gamma/", "Alpha/", "Beta/", "Delta/", "c.mp3"}));
    QVERIFY(card.fsckClean());
    QCOMPARE(list->folders(), (QStringList{"Gamma", "Alpha", "Beta", "Delta"}));
}

void MainWindowFoldersTest::sortOrdersArrangeTheFolders()
{
    // Made in 2001, 2020, 2010, 2005 and 1995.
    Card card = cardWithFolders({"d10", "Zhang", "d9", "阿", "D1"},
                                {1000000000, 1600000000, 1270000000, 1110000000, 800000000});
    MainWindow w({card.target()});
    w.on_StartupTimer();
    FolderListWidget* list = folderList(w);
    QCOMPARE(list->folders(), (QStringList{"d10", "Zhang", "d9", "阿", "D1"}));

    SongArrangement arrangement;
    const struct {
        SongOrder order;
        QStringList expected;
    } cases[] = {
        {SongOrder::Natural, {"D1", "d9", "d10", "Zhang", "阿"}},
        {SongOrder::Reverse, {"阿", "Zhang", "d10", "d9", "D1"}},
        {SongOrder::Pinyin, {"阿", "D1", "d9", "d10", "Zhang"}},
        // By the times of their entries, as songs by theirs.
        {SongOrder::Newest, {"Zhang", "d9", "阿", "d10", "D1"}},
        {SongOrder::Oldest, {"D1", "d10", "阿", "d9", "Zhang"}},
        {SongOrder::Artist, {"D1", "d10", "阿", "d9", "Zhang"}},   // tags are the songs' only
    };
    for (const auto& c : cases) {
        arrangement.order = c.order;
        QVERIFY(w.arrangeTables(arrangement));
        QCOMPARE(list->folders(), c.expected);
    }
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btn_SortByName")), Qt::LeftButton);
    // By name as the songs are (in the tests' C locale: by code point).
    QCOMPARE(list->folders(), (QStringList{"D1", "Zhang", "d10", "d9", "阿"}));

    // Saved: the folders stand before the files in the sorted order.
    messageboxtest::queueAnswer(QMessageBox::Yes);
    messageboxtest::queueAnswer(QMessageBox::Ok);
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btnSave")), Qt::LeftButton);
    const QStringList files{"a.mp3", "b.mp3", "c.mp3"};
    QCOMPARE(card.list(), withSlashes({"D1", "Zhang", "d10", "d9", "阿"}) + files);
    QVERIFY(card.fsckClean());
}

void MainWindowFoldersTest::openAndGoBack()
{
    Card card = cardWithFolders({"Pop", "Rock"});
    card.put(QStringLiteral("/Music/Rock/r2.mp3"), "r2");
    card.put(QStringLiteral("/Music/Rock/r1.mp3"), "r1");
    MainWindow w({card.target()});
    w.on_StartupTimer();
    showActive(w);
    FolderListWidget* list = folderList(w);
    auto* up = w.findChild<QPushButton*>(QStringLiteral("btnParentFolder"));
    QVERIFY(up && up->isEnabled());

    // Enter on Rock opens it.
    selectOnly(list, 1);
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(w.musicFileMgr().baseDir(), card.image() + QStringLiteral("::/Music/Rock"));
    QCOMPARE(column(left(w), 1), (QStringList{"r2.mp3", "r1.mp3"}));
    QVERIFY(!list->isVisible());   // Rock has no sub-folders

    // Backspace goes back up, with Rock chosen; the parent button goes up once more, to the root.
    left(w)->setFocus();
    QTest::keyClick(left(w), Qt::Key_Backspace);
    QCOMPARE(w.musicFileMgr().baseDir(), card.target());
    QCOMPARE(list->folders(), (QStringList{"Pop", "Rock"}));
    QCOMPARE(list->currentItem()->text(), QStringLiteral("Rock"));
    QTest::mouseClick(up, Qt::LeftButton);
    QCOMPARE(w.musicFileMgr().baseDir(), card.image() + QStringLiteral("::/"));
    QCOMPARE(list->folders(), QStringList{"Music"});
    QVERIFY(!up->isEnabled());
    QTest::keyClick(list, Qt::Key_Backspace);   // nowhere above the root
    QCOMPARE(w.musicFileMgr().baseDir(), card.image() + QStringLiteral("::/"));

    // An unsaved arrangement is not left silently: cancelled, the window stays; not saved, a
    // double-click on Pop opens it.
    selectOnly(list, 0);
    QTest::keyClick(list, Qt::Key_Return);
    selectOnly(list, 1);
    QTest::keyClick(list, Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(list->folders(), (QStringList{"Rock", "Pop"}));
    selectOnly(list, 1);
    messageboxtest::clearShownBoxes();
    messageboxtest::queueAnswer(QMessageBox::Cancel);
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(messageboxtest::shownBoxes().size(), 1);
    QCOMPARE(messageboxtest::shownBoxes()[0].text, QStringLiteral("这个目录的新顺序还没有保存到U盘。要先保存吗？"));
    QCOMPARE(w.musicFileMgr().baseDir(), card.target());
    messageboxtest::queueAnswer(QMessageBox::Discard);
    // A double-click as the system gives it: a click, then the double-click event.
    const QPoint pop = list->visualItemRect(list->item(1)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, pop);
    QCOMPARE(w.musicFileMgr().baseDir(), card.target());   // a single click opens nothing
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, pop);
    QCOMPARE(w.musicFileMgr().baseDir(), card.image() + QStringLiteral("::/Music/Pop"));
    QCOMPARE(card.list(), (QStringList{"b.mp3", "a.mp3", "Pop/", "Rock/", "c.mp3"}));   // nothing written
}

void MainWindowFoldersTest::folderWithoutSongsSavesItsFolders()
{
    Card card({}, QString());
    for (const char* folder : {"/One", "/Two", "/Three"})
        testsupport::makeDir(card.image().toStdString(), folder);
    MainWindow w({card.target()});
    w.on_StartupTimer();
    showActive(w);
    QCOMPARE(left(w)->rowCount(), 0);
    FolderListWidget* list = folderList(w);
    selectOnly(list, 2);
    QTest::keyClick(list, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(list->folders(), (QStringList{"Three", "One", "Two"}));

    messageboxtest::clearShownBoxes();
    messageboxtest::queueAnswer(QMessageBox::Yes);
    messageboxtest::queueAnswer(QMessageBox::Ok);
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btnSave")), Qt::LeftButton);
    QCOMPARE(messageboxtest::shownBoxes().size(), 2);
    QCOMPARE(messageboxtest::shownBoxes()[1].title, QStringLiteral("保存成功"));
    QCOMPARE(card.list(), (QStringList{"Three/", "One/", "Two/"}));
    QVERIFY(card.fsckClean());
}

QTEST_MAIN(MainWindowFoldersTest)
#include "test_mainwindow_folders.moc"
