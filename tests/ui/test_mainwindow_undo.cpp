// The window's undo of the last save and its clean-up of the files beside the songs, on real
// FAT32 images read back with mtools and checked with fsck.fat.
#include "ui_support/messageboxes.h"
#include "fat/volume_access.h"
#include "library/savelist.h"
#include "support/fat_image.h"
#include "ui/mainwindow.h"
#include "ui/musicfiletablewidget.h"
#include "ui/musiclistform.h"
#include "ui_test_support.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "engine_fixture.h"

#include <algorithm>
#include <cerrno>

using uitest::Card;
using uitest::column;

namespace {

// Finds the form by its object name and hands out its table. The form must exist in the window,
// since the result of the lookup is dereferenced at once.
MusicFileTableWidget* left(MainWindow& w)
{
    return w.findChild<MusicListForm*>(QStringLiteral("musicListFormLeft"))->getTableWidget();
}
MusicFileTableWidget* right(MainWindow& w)
{
    return w.findChild<MusicListForm*>(QStringLiteral("musicListFormRight"))->getTableWidget();
}
// The name is the widget's object name. findChild searches the whole tree below the window and
// gives null when no QPushButton bears that name.
QPushButton* button(MainWindow& w, const char* name) { return w.findChild<QPushButton*>(QLatin1String(name)); }
QLabel* leftoversLine(MainWindow& w) { return w.findChild<QLabel*>(QStringLiteral("labelLeftovers")); }
QCheckBox* deleteLeftovers(MainWindow& w) { return w.findChild<QCheckBox*>(QStringLiteral("checkDeleteLeftovers")); }

// Snapshot of the image file as it stands on the host. Comparing two snapshots also catches
// changes that a file listing would not show, such as those in the FATs or in unused directory
// slots.
std::vector<uint8_t> bytesOf(const Card& card) { return testsupport::readHostFile(card.image().toStdString()); }

// The explicit length is needed because the data starts with a zero byte: without it QByteArray
// would stop there and be empty. 8 bytes in escapes and 16 characters of text make 24.
const QByteArray kAppleDouble("\x00\x05\x16\x07\x00\x02\x00\x00Mac OS X        ", 24);

// A folder with songs, two AppleDouble files, .DS_Store, and a song whose name starts with "._".
Card cardWithLeftovers()
{
    Card card({"c.mp3", "a.mp3", "b.mp3"});
    // Content decides here, not the name. This file begins with the AppleDouble header and counts
    // as a leftover, while "._Not a Mac file.mp3" below has the same kind of name but plain
    // content, and the tests expect it among the songs.
    card.put(QStringLiteral("/Music/._c.mp3"), kAppleDouble + "fork of c");
    card.put(QStringLiteral("/Music/.DS_Store"), "Bud1");
    card.put(QStringLiteral("/Music/._Not a Mac file.mp3"), "a real song");
    card.put(QStringLiteral("/Music/._cover.jpg"), kAppleDouble);
    return card;
}

// Every write fails from the second on, as when the stick is pulled out during the save.
class PulledDevice : public enginetest::ForwardingDevice {
public:
    // The first write has to get through, so that the image really differs from its start and
    // there is something to put back.
    bool write(const void* buffer, size_t length) override
    {
        // The old value of the counter is compared: the first call sees 0 and writes, the second
        // sees 1 and fails with EIO, and so do those after it.
        if (_writes++ >= 1)
            return failWith(EIO);
        return ForwardingDevice::write(buffer, length);
    }

private:
    // Counted per device object, so a device made anew by the factory gets one good write again.
    int _writes = 0;
};

} // namespace

// The tests share one data folder but make their own cards. They follow one pattern: build the
// card, open the window on it, call on_StartupTimer to load it, queue the answers to the coming
// message boxes, then click. The answers must be queued before the click, because the boxes open
// and are answered while the click is still being handled.
class MainWindowUndoTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before the first window is made. On Linux Qt's standard data paths follow
    // XDG_DATA_HOME, so what the program stores through them goes to the temporary folder and not
    // to the user's own.
    void initTestCase()
    {
        QVERIFY(_data.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(_data.path()));
    }
    // QtTest runs this pair around each test function, and cleanup also after a failed one, so the
    // automatic answering does not outlast its test.
    void init() { messageboxtest::startAnswering(); }
    void cleanup() { messageboxtest::stopAnswering(); }

    void leftoversAreCountedAndDeletedWithTheSave();
    void saveThenUndoGivesTheCardBack();
    void undoRefusedAfterALaterChange();
    void uncheckedLeftoversStay();
    void interruptedSaveIsPutBackAndTold();

private:
    QTemporaryDir _data;
};

// The song order is left as loaded, so that deleting the leftovers is the sole work of this save.
// That alone must be enough for the save to run and for the undo to become available.
void MainWindowUndoTest::leftoversAreCountedAndDeletedWithTheSave()
{
    Card card = cardWithLeftovers();
    MainWindow w({card.target()});
    w.on_StartupTimer();
    // Column 1 holds the file name. The song with the "._" name is listed, the three leftovers are
    // not.
    QCOMPARE(column(left(w), 1), (QStringList{"c.mp3", "a.mp3", "b.mp3", "._Not a Mac file.mp3"}));
    // isVisibleTo asks whether the label would show if the window did, so the result does not
    // depend on the window being on screen.
    QVERIFY(leftoversLine(w)->isVisibleTo(&w));
    // The three are ._c.mp3, .DS_Store and ._cover.jpg.
    QVERIFY(leftoversLine(w)->text().contains(QStringLiteral("另有 3 个不是歌曲的文件")));
    QVERIFY(deleteLeftovers(w)->isVisibleTo(&w));
    QVERIFY(deleteLeftovers(w)->isChecked());
    QVERIFY(!button(w, "btnUndo")->isEnabled());   // nothing saved yet

    // Forgets the boxes recorded up to here, so that the count of two below belongs to this save.
    messageboxtest::clearShownBoxes();
    // Yes confirms the save, and the Ok after it closes the message about its success.
    messageboxtest::queueAnswer(QMessageBox::Yes);
    messageboxtest::queueAnswer(QMessageBox::Ok);
    QTest::mouseClick(button(w, "btnSave"), Qt::LeftButton);
    const QList<messageboxtest::ShownBox> boxes = messageboxtest::shownBoxes();
    // QCOMPARE leaves the test function on a mismatch, so the indexing below cannot run past the
    // end of the list.
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes[0].text, QStringLiteral("确定要将歌曲顺序保存到U盘吗? \n\n同时删除 3 个不是歌曲的文件（“._”文件、.DS_Store 等）。"
                                           "\n\n保存会做什么，见详细信息。"));
    // The details name them.
    QVERIFY2(boxes[0].detailedText.startsWith(QStringLiteral("歌曲的播放顺序不变。\n\n删除 3 个不是歌曲的文件：\n• ")),
             qPrintable(boxes[0].detailedText));
    // One bullet for each of the three leftovers.
    QCOMPARE(boxes[0].detailedText.count(QStringLiteral("\n• ")), 3);
    QCOMPARE(boxes[1].title, QStringLiteral("保存成功"));
    QCOMPARE(card.list(), (QStringList{"c.mp3", "a.mp3", "b.mp3", "._Not a Mac file.mp3"}));
    // The listing above shows that the songs are still there; this shows that the deletions also
    // left a consistent file system.
    QVERIFY(card.fsckClean());
    QVERIFY(!leftoversLine(w)->isVisibleTo(&w));
    QVERIFY(!deleteLeftovers(w)->isVisibleTo(&w));
    QVERIFY(button(w, "btnUndo")->isEnabled());
}

// Makes a save that does everything at once, reordering, renaming and deleting, then checks that
// one undo takes it all back to the byte.
void MainWindowUndoTest::saveThenUndoGivesTheCardBack()
{
    Card card = cardWithLeftovers();
    // Has to be taken after the leftovers were put on the card and before the save, as it is the
    // state the undo must reach.
    const std::vector<uint8_t> before = bytesOf(card);
    MainWindow w({card.target()});
    w.on_StartupTimer();
    // Row 2 is b.mp3, which goes to the front while the others keep their order: b, c, a and the
    // "._" song.
    uitest::moveToFront(left(w), right(w), 2);
    // The numbering puts "1-" to "4-" before the names, so the save has four files to rename
    // besides the new order.
    QTest::mouseClick(button(w, "btnAddSeqNum"), Qt::LeftButton);
    messageboxtest::queueAnswer(QMessageBox::Yes);
    messageboxtest::queueAnswer(QMessageBox::Ok);
    QTest::mouseClick(button(w, "btnSave"), Qt::LeftButton);
    QCOMPARE(card.list(), (QStringList{"1-b.mp3", "2-c.mp3", "3-a.mp3", "4-._Not a Mac file.mp3"}));

    // Cancelled: nothing happens.
    messageboxtest::clearShownBoxes();
    // One answer is enough: after a No there must be no second box with a result, which the count
    // of 1 below confirms.
    messageboxtest::queueAnswer(QMessageBox::No);
    QTest::mouseClick(button(w, "btnUndo"), Qt::LeftButton);
    QCOMPARE(messageboxtest::shownBoxes().size(), 1);
    // The name and the place both come from the save, so finding them still there shows that
    // nothing was restored.
    QCOMPARE(card.list().first(), QStringLiteral("1-b.mp3"));

    messageboxtest::clearShownBoxes();
    messageboxtest::queueAnswer(QMessageBox::Yes);
    messageboxtest::queueAnswer(QMessageBox::Ok);
    QTest::mouseClick(button(w, "btnUndo"), Qt::LeftButton);
    const QList<messageboxtest::ShownBox> boxes = messageboxtest::shownBoxes();
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes[0].title, QStringLiteral("撤销保存"));
    QVERIFY(boxes[0].text.startsWith(QStringLiteral("确定要撤销这次保存，把U盘恢复到它之前的样子吗？")));
    // The question tells what the save did: four songs were put in order, all four got a number,
    // and the three leftovers were deleted.
    QVERIFY2(boxes[0].text.contains(QStringLiteral("/Music: 4 songs in order; renamed 4")), qPrintable(boxes[0].text));
    QVERIFY(boxes[0].text.contains(QStringLiteral("deleted 3")));
    QCOMPARE(boxes[0].buttonTexts, (QStringList{"撤销", "取消"}));
    QCOMPARE(boxes[1].title, QStringLiteral("撤销成功"));
    // Equality of the whole image covers names, order, deleted files and the file system's own
    // tables together.
    QVERIFY(bytesOf(card) == before);

    // The tables show the card as it is again, with its leftovers.
    QCOMPARE(column(left(w), 1), (QStringList{"c.mp3", "a.mp3", "b.mp3", "._Not a Mac file.mp3"}));
    // The songs had been moved between the tables before the save; after the undo the reloaded
    // list stands on the left and the right side is empty.
    QCOMPARE(right(w)->rowCount(), 0);
    QVERIFY(leftoversLine(w)->isVisibleTo(&w));
    // The one save has been taken back, so there is nothing more to undo.
    QVERIFY(!button(w, "btnUndo")->isEnabled());
    // Qt keeps override cursors on a stack. A null here means that a cursor set during the work
    // was also taken off.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

// An undo over a card that has changed since the save could destroy the newer files, so it must be
// refused without a write.
void MainWindowUndoTest::undoRefusedAfterALaterChange()
{
    Card card({"c.mp3", "a.mp3", "b.mp3"});
    MainWindow w({card.target()});
    w.on_StartupTimer();
    // Moves a.mp3 to the front, which gives the save a change to write.
    uitest::moveToFront(left(w), right(w), 1);
    messageboxtest::queueAnswer(QMessageBox::Yes);
    messageboxtest::queueAnswer(QMessageBox::Ok);
    QTest::mouseClick(button(w, "btnSave"), Qt::LeftButton);
    QVERIFY(button(w, "btnUndo")->isEnabled());

    // The file is put into the image from outside, behind the window's back, so the window can
    // learn of it only by looking at the card again.
    card.put(QStringLiteral("/Music/copied later.mp3"), "copied after the save");
    // Taken after the new file was added: the refusal must leave this state, not the one right
    // after the save.
    const std::vector<uint8_t> changed = bytesOf(card);
    messageboxtest::clearShownBoxes();
    messageboxtest::queueAnswer(QMessageBox::Ok);
    QTest::mouseClick(button(w, "btnUndo"), Qt::LeftButton);
    const QList<messageboxtest::ShownBox> boxes = messageboxtest::shownBoxes();
    // A single box: the refusal comes in place of the question, so the user is not asked to
    // confirm something that cannot be done.
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].icon, QMessageBox::Warning);
    QCOMPARE(boxes[0].title, QStringLiteral("无法撤销"));
    QVERIFY(boxes[0].text.contains(QStringLiteral("U盘上什么都没有写")));
    QVERIFY(bytesOf(card) == changed);
}

// Checks the choice both ways: with the box unchecked the leftovers stay and the messages do not
// speak of them, and with it checked they go even when there is no song to save.
void MainWindowUndoTest::uncheckedLeftoversStay()
{
    Card card = cardWithLeftovers();
    // Makes the fourth leftover, beside the three that cardWithLeftovers puts there.
    card.put(QStringLiteral("/Music/Thumbs.db"), "thumbs");
    MainWindow w({card.target()});
    w.on_StartupTimer();
    QVERIFY(leftoversLine(w)->text().contains(QStringLiteral("另有 4 个")));
    deleteLeftovers(w)->setChecked(false);
    messageboxtest::clearShownBoxes();
    messageboxtest::queueAnswer(QMessageBox::Yes);
    messageboxtest::queueAnswer(QMessageBox::Ok);
    QTest::mouseClick(button(w, "btnSave"), Qt::LeftButton);
    QCOMPARE(messageboxtest::shownBoxes()[0].text, QStringLiteral("确定要将歌曲顺序保存到U盘吗? \n\n保存会做什么，见详细信息。"));
    QVERIFY(!messageboxtest::shownBoxes()[0].detailedText.contains(QStringLiteral("不是歌曲的文件")));
    // Nothing was deleted: 3 songs, the 4 files from cardWithLeftovers and Thumbs.db make 8.
    QCOMPARE(card.list().size(), 8);

    // A folder with no songs but leftovers: the save deletes them and nothing else.
    Card empty;
    // An ordinary file that is no song either. It must survive, which shows that not being a song
    // is not enough to be deleted.
    empty.put(QStringLiteral("/Music/notes.txt"), "text");
    empty.put(QStringLiteral("/Music/desktop.ini"), "[.ShellClassInfo]");
    MainWindow w2({empty.target()});
    w2.on_StartupTimer();
    QCOMPARE(left(w2)->rowCount(), 0);
    // The box was unchecked in the first window, but a new window starts with it checked.
    QVERIFY(deleteLeftovers(w2)->isChecked());
    messageboxtest::queueAnswer(QMessageBox::Yes);
    messageboxtest::queueAnswer(QMessageBox::Ok);
    QTest::mouseClick(button(w2, "btnSave"), Qt::LeftButton);
    QCOMPARE(empty.list(), QStringList{"notes.txt"});
    QVERIFY(empty.fsckClean());
}

// Breaks off a save halfway through a failing device, then opens the window on the damaged card
// and expects it to restore the old state by itself and say so.
void MainWindowUndoTest::interruptedSaveIsPutBackAndTold()
{
    Card card({"c.mp3", "a.mp3", "b.mp3", "d.mp3"});
    const std::vector<uint8_t> before = bytesOf(card);
    {
        // The inner block ends the life of both managers before the window opens the same card.
        MusicFileMgr loaded;
        loaded.setBaseDir(card.target());
        QCOMPARE(loaded.loadFromDir(), 0);
        QList<SongFileRecord> rows = loaded.fileList();
        // Reversing gives d, b, a, c, so the last row is c.mp3. The save thus has a new order and
        // a deletion to write, more than the single write that the device lets through.
        std::reverse(rows.begin(), rows.end());
        rows.removeLast();   // c.mp3 deleted: the FATs and FSInfo are written too
        MusicFileMgr saveList;
        QVERIFY(buildSaveList(loaded.fileList(), rows, saveList));
        saveList.setBaseDir(card.target());
        // Set after the loading, so that the failing device meets the save alone.
        CVolumeAccess::setDeviceFactory([] { return std::make_unique<PulledDevice>(); });
        QVERIFY(saveList.saveToDisk() != 0);
        // Back to the default device before the window starts. With the failing one still in
        // place, putting the card back would fail at its second write too.
        CVolumeAccess::setDeviceFactory(nullptr);
    }
    // Makes sure that the first write did reach the image; otherwise the check for the restored
    // bytes at the end would prove nothing.
    QVERIFY(bytesOf(card) != before);   // half-written

    messageboxtest::clearShownBoxes();
    // Queued before on_StartupTimer, since the box opens during that call.
    messageboxtest::queueAnswer(QMessageBox::Ok);
    MainWindow w({card.target()});
    w.on_StartupTimer();
    const QList<messageboxtest::ShownBox> boxes = messageboxtest::shownBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].title, QStringLiteral("提示"));
    QVERIFY2(boxes[0].text.startsWith(QStringLiteral("上一次保存没有完成")), qPrintable(boxes[0].text));
    QVERIFY(boxes[0].text.contains(QStringLiteral("was put back")));
    // The card is back to the byte, so c.mp3, whose deletion had begun, is listed again below.
    QVERIFY(bytesOf(card) == before);
    QCOMPARE(column(left(w), 1), (QStringList{"c.mp3", "a.mp3", "b.mp3", "d.mp3"}));
}

QTEST_MAIN(MainWindowUndoTest)
#include "test_mainwindow_undo.moc"
