// The save command from the window on real FAT32 images, read back with mtools and checked with
// fsck.fat.
#include "ui_support/messageboxes.h"
#include "support/exfat_image.h"
#include "support/fat_image.h"
#include "ui/mainwindow.h"
#include "ui/musicfiletablewidget.h"
#include "ui/musiclistform.h"
#include "ui_test_support.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using uitest::Card;
using uitest::column;
using uitest::form;
using uitest::left;
using uitest::right;

namespace {


using uitest::selectRow;
// The row counts within the left table as it stands at that moment, since a moved row leaves it.
// After rows 4 and then 0 of kSongs have moved, row 2 is b.flac, not 01-a.mp3. Moved songs line up
// in the right table in the order of the calls.
void moveToFront(MainWindow& w, int leftRow) { uitest::moveToFront(left(w), right(w), leftRow); }

// Deliberately not in name order, so a list that matches it must have kept the order on the card
// and was not sorted. Tests pick songs by index: 2 is 01-a.mp3, 3 is b.flac, 5 is Zed Song.mp3.
// Changing the order or the count changes which rows they move and the texts they expect.
const QStringList kSongs = {"c.mp3", "歌曲.mp3", "01-a.mp3", "b.flac", "e.wav", "Zed Song.mp3"};

// Holds an exclusive lock on a file, as another program using the volume would.
class FileLock {
public:
    // O_CLOEXEC keeps the descriptor out of programs the test starts. An inherited copy would
    // share the same lock and could hold it after this object has closed its own.
    explicit FileLock(const QString& path)
        : _fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC))
    {
        // LOCK_NB makes a lock held elsewhere a failure to report instead of a wait that would
        // hang the test. A flock lock belongs to the open file and not to the process, so it also
        // shuts out another open of the same image made by the window in this same process.
        _locked = _fd >= 0 && ::flock(_fd, LOCK_EX | LOCK_NB) == 0;
    }
    ~FileLock()
    {
        // Closing the only descriptor releases the lock, so the lock lasts exactly as long as the
        // object. A failed open leaves -1, which must not be closed.
        if (_fd >= 0)
            ::close(_fd);
    }
    // False when the open or the lock failed. A test that depends on the lock checks this first,
    // or it would go on to test an image that is free.
    bool locked() const { return _locked; }

private:
    // Declared before _locked because the constructor body uses it to take the lock; -1 if the
    // file could not be opened.
    int _fd;
    bool _locked = false;
};

} // namespace

// Qt Test runs the private slots in the order declared here, in one process and with one settings
// folder. What a test stores in the settings is therefore seen by the tests after it.
class MainWindowSaveTest : public QObject {
    Q_OBJECT

private slots:
    // Settings of their own: the code page chosen here must not reach other tests.
    void initTestCase() { qputenv("XDG_CONFIG_HOME", QFile::encodeName(_config.path() + QStringLiteral("/config"))); }
    // Qt Test calls this before each test function. The answers must be in place before a window
    // is made, because loading a card can already open a message box that would otherwise wait for
    // a user.
    void init() { messageboxtest::startAnswering(); }
    // Runs after each test function, also when one of its checks has failed and returned early, so
    // a test does not have to end the answering itself.
    void cleanup() { messageboxtest::stopAnswering(); }

    void wholeSave();
    void lockedImageFails();
    void nothingLoaded();
    void cancelWritesNothing();
    void folderWithoutSongs();
    void lookAlikeNamesRemoveOnlyTheRowSeen();
    void anotherCardIsRefused();
    void whatCouldNotBeDoneIsListed();
    void aLeftoverThatStaysIsNoSuccess();
    void clashingNamesAreRefused();
    void closingAsksAboutAnUnsavedArrangement();
    void codePageSettingReadsNamesAgain();
    void aFailedLoadKeepsTheTarget();
    void whyACardCannotBeSaved();
    void aCardMountedInAnotherNamespaceIsToldWhy();

private:
    // Made with the test object, so the folder exists before initTestCase points the settings at
    // it, and removed with the object after the last test.
    QTemporaryDir _config;
};

// Takes one card through a reorder, a removal and a renumbering in a single save, then compares
// three views of the result: the question asked beforehand, the card itself, and the tables after
// the window has read the card again.
void MainWindowSaveTest::wholeSave()
{
    // The other entries are mixed in with the songs: cover.jpg before them, Album and notes.txt
    // after the third. The order checked at the end can then only come from the save and not from
    // how the card was filled.
    Card card;
    card.put(QStringLiteral("/Music/cover.jpg"), "jpg");
    for (int i = 0; i < kSongs.size(); ++i) {
        card.put(QStringLiteral("/Music/") + kSongs[i], QByteArray("song ") + QByteArray::number(i));
        if (i == 2) {
            testsupport::makeDir(card.image().toStdString(), "/Music/Album");
            card.put(QStringLiteral("/Music/notes.txt"), "text");
        }
    }
    // The window gets the image as its target, so it loads this card and does not look for mounted
    // drives.
    MainWindow w({card.target()});
    w.on_StartupTimer();
    QCOMPARE(column(left(w), 1), kSongs);

    // Front list: e.wav, then c.mp3. Remove b.flac. Then number everything.
    moveToFront(w, 4);
    // With e.wav gone from row 4, row 0 is still c.mp3, so the right table ends up as e.wav,
    // c.mp3.
    moveToFront(w, 0);
    QCOMPARE(column(right(w), 1), (QStringList{"e.wav", "c.mp3"}));
    selectRow(left(w), 2);
    QCOMPARE(left(w)->item(2, 1)->text(), QStringLiteral("b.flac"));
    messageboxtest::queueAnswer(QMessageBox::Yes);
    QTest::mouseClick(form(w, "musicListFormLeft")->findChild<QPushButton*>(QStringLiteral("btnDeleteFile")),
                      Qt::LeftButton);
    // Numbering runs through the right table first and on into the left one: e.wav and c.mp3 get 1
    // and 2, and the left table goes on with 3. An existing number is kept behind the new one, so
    // 01-a.mp3 becomes 4-01-a.mp3.
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btnAddSeqNum")), Qt::LeftButton);
    const QStringList expected = {"1-e.wav", "2-c.mp3", "3-歌曲.mp3", "4-01-a.mp3", "5-Zed Song.mp3"};
    QCOMPARE(column(right(w), 1) + column(left(w), 1), expected);

    // Answers are used in the order they are queued: Yes to the save question, Ok for the box that
    // reports the result.
    messageboxtest::queueAnswer(QMessageBox::Yes);
    messageboxtest::queueAnswer(QMessageBox::Ok);
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btnSave")), Qt::LeftButton);
    const QList<messageboxtest::ShownBox> boxes = messageboxtest::shownBoxes();
    // Three boxes because the list starts at the beginning of the test: the question about
    // removing b.flac is box 0, the save question box 1 and the result box 2.
    QCOMPARE(boxes.size(), 3);
    QCOMPARE(boxes[1].title, QStringLiteral("提示"));
    QCOMPARE(boxes[1].text, QStringLiteral("确定要将歌曲顺序保存到U盘吗? \n\n保存会做什么，见详细信息。"));
    // The renames are listed in the new playing order and from the names on the card, so the
    // numbers just added show only on the right of each arrow. The removed song appears under the
    // deletions alone.
    QCOMPARE(boxes[1].detailedText, QStringLiteral("歌曲的播放顺序会改变。\n\n"
                                                   "删除 1 首歌曲：\n• b.flac\n\n"
                                                   "改名 5 个文件：\n"
                                                   "• e.wav -> 1-e.wav\n"
                                                   "• c.mp3 -> 2-c.mp3\n"
                                                   "• 歌曲.mp3 -> 3-歌曲.mp3\n"
                                                   "• 01-a.mp3 -> 4-01-a.mp3\n"
                                                   "• Zed Song.mp3 -> 5-Zed Song.mp3"));
    QCOMPARE(boxes[1].buttonTexts, (QStringList{"保存到U盘", "取消"}));
    QCOMPARE(boxes[2].icon, QMessageBox::Information);
    QCOMPARE(boxes[2].title, QStringLiteral("保存成功"));
    QCOMPARE(boxes[2].text, QStringLiteral("U盘文件顺序保存成功！"));
    QCOMPARE(QApplication::overrideCursor(), nullptr);   // the wait cursor is gone again

    // On the card: the folder first, the songs in the saved order under their new names, then the
    // other files; the removed song is gone.
    QCOMPARE(card.list(), (QStringList{"Album/"} + expected + QStringList{"cover.jpg", "notes.txt"}));
    QVERIFY(card.fsckClean());
    // The contents prove that the name went to the right file: e.wav is index 4 in kSongs and was
    // written with the text "song 4".
    QCOMPARE(QString::fromStdString(testsupport::readFile(card.image().toStdString(), "/Music/1-e.wav")),
             QStringLiteral("song 4"));

    // The window shows the new on-disk order, numbered from 1, with a new old index each.
    QCOMPARE(right(w)->rowCount(), 0);
    QCOMPARE(column(left(w), 1), expected);
    QCOMPARE(column(left(w), 0), (QStringList{"1", "2", "3", "4", "5"}));
    QCOMPARE(column(left(w), 3), (QStringList{"0", "1", "2", "3", "4"}));
    QVERIFY(w.findChild<QPushButton*>(QStringLiteral("btnSave"))->isEnabled());
}

// A save that cannot get hold of the image must leave both the card and the arrangement alone, so
// that the user can close the other program and save again.
void MainWindowSaveTest::lockedImageFails()
{
    Card card(kSongs);
    MainWindow w({card.target()});
    w.on_StartupTimer();
    moveToFront(w, 3);
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btnAddSeqNum")), Qt::LeftButton);
    // Taken after the move and the numbering, so the later comparison shows that the unsaved work
    // itself survives, not just the loaded list. Column 3 holds the old index that ties a row to
    // its song on the card.
    const QStringList rightBefore = column(right(w), 1);
    const QStringList leftBefore = column(left(w), 1);
    const QStringList leftIndexes = column(left(w), 3);

    // The lock is taken only after the window has loaded the card, so it is the save that fails
    // and not the load. It is held to the end of the test.
    FileLock lock(card.image());
    QVERIFY(lock.locked());
    messageboxtest::queueAnswer(QMessageBox::Yes);
    messageboxtest::queueAnswer(QMessageBox::Ok);
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btnSave")), Qt::LeftButton);
    const QList<messageboxtest::ShownBox> boxes = messageboxtest::shownBoxes();
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes[1].icon, QMessageBox::Warning);
    QCOMPARE(boxes[1].title, QStringLiteral("保存失败"));
    QCOMPARE(boxes[1].text, QStringLiteral("保存失败！\n原因：映像文件“%1”正被其他程序使用或已被系统挂载。请关闭使用它的程序后再试。")
                                .arg(card.image()));
    QCOMPARE(boxes[1].buttonTexts, QStringList{"确定"});
    QCOMPARE(column(right(w), 1), rightBefore);
    QCOMPARE(column(left(w), 1), leftBefore);
    QCOMPARE(column(left(w), 3), leftIndexes);
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QCOMPARE(card.list(), kSongs);
}

void MainWindowSaveTest::nothingLoaded()
{
    // A target that is not there: without targets the window would take any FAT32 volume the
    // machine has mounted, such as one of another test running beside this one.
    MainWindow w({QStringLiteral("/nonexistent/card.img")});
    w.on_StartupTimer();   // its one no-drive warning comes first, not from a tick inside the box
    messageboxtest::clearShownBoxes();
    // Called as a slot so that the check inside it is reached whether or not the button is
    // enabled. A mouse click on a disabled button would do nothing.
    w.on_btnSave_clicked();
    const QList<messageboxtest::ShownBox> boxes = messageboxtest::shownBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].icon, QMessageBox::Information);
    QCOMPARE(boxes[0].title, QStringLiteral("请先读取U盘！"));
    QCOMPARE(boxes[0].text, QStringLiteral("还没有读取U盘，请先读取U盘！"));
    QCOMPARE(boxes[0].buttonTexts, QStringList{"确定"});
}

// Declining the question must leave the image byte for byte as it was and keep the arrangement in
// the window. The second half then looks at the question for a card with nothing to change.
void MainWindowSaveTest::cancelWritesNothing()
{
    Card card(kSongs);
    MainWindow w({card.target()});
    w.on_StartupTimer();
    moveToFront(w, 5);
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btnAddSeqNum")), Qt::LeftButton);
    // The whole image is compared and not just the listing, so a write to the FAT or to a time
    // stamp would be noticed too.
    const std::vector<uint8_t> before = testsupport::readHostFile(card.image().toStdString());
    // No is the cancel button; NoButton stands for a box closed without choosing one. Both have to
    // count as a refusal, and a single box each time means that no result box followed.
    for (QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::NoButton}) {
        messageboxtest::clearShownBoxes();
        messageboxtest::queueAnswer(answer);
        QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btnSave")), Qt::LeftButton);
        QCOMPARE(messageboxtest::shownBoxes().size(), 1);
    }
    QVERIFY(testsupport::readHostFile(card.image().toStdString()) == before);
    QCOMPARE(right(w)->rowCount(), 1);

    // Loaded again and left as it is: the question says that the save changes nothing.
    messageboxtest::queueAnswer(QMessageBox::Yes);
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btnReload")), Qt::LeftButton);
    QCOMPARE(right(w)->rowCount(), 0);
    messageboxtest::clearShownBoxes();
    // The details button opens and closes the details, its label following.
    QStringList labels;
    // The function runs while the box is open, which is the only time its buttons can be clicked.
    // The answer No then closes it without a save.
    messageboxtest::queueAnswer(QMessageBox::No, [&labels] {
        // If no message box is active, or it has no such button, labels stays empty and the
        // comparison after the click fails, instead of the test crashing here.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QAbstractButton* details = nullptr;
        for (QAbstractButton* b : box ? box->buttons() : QList<QAbstractButton*>()) {
            // Found by its role because its text is the very thing that changes; the save and
            // cancel buttons have other roles.
            if (box->buttonRole(b) == QMessageBox::ActionRole)
                details = b;
        }
        if (!details)
            return;
        // Two clicks give three labels: the one before the first click, the one between the
        // clicks, and the one read after the loop, which must equal the first.
        for (int i = 0; i < 2; ++i) {
            labels << details->text();
            details->click();
            QCoreApplication::processEvents();
        }
        labels << details->text();
    });
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btnSave")), Qt::LeftButton);
    QCOMPARE(labels, (QStringList{"显示详细信息…", "隐藏详细信息…", "显示详细信息…"}));
    QCOMPARE(messageboxtest::shownBoxes().size(), 1);
    QCOMPARE(messageboxtest::shownBoxes().at(0).detailedText,
             QStringLiteral("歌曲的播放顺序不变。\n\n不删除、不改名任何文件。"));
}

// The folder is loaded but its only file is not a song. This is a different case from nothing
// being loaded, and the box has a different text for it.
void MainWindowSaveTest::folderWithoutSongs()
{
    Card card;
    card.put(QStringLiteral("/Music/notes.txt"), "text");
    MainWindow w({card.target()});
    w.on_StartupTimer();
    QCOMPARE(left(w)->rowCount(), 0);
    // Nothing to save: the window says so instead of asking.
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btnSave")), Qt::LeftButton);
    const QList<messageboxtest::ShownBox> boxes = messageboxtest::shownBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].icon, QMessageBox::Information);
    QCOMPARE(boxes[0].text, QStringLiteral("这个目录中没有歌曲，没有需要保存的内容。"));
    QCOMPARE(boxes[0].buttonTexts, QStringList{"确定"});
    QCOMPARE(card.list(), QStringList{"notes.txt"});
}

void MainWindowSaveTest::lookAlikeNamesRemoveOnlyTheRowSeen()
{
    // Two 8.3 names whose last byte CP936 cannot decode; each is shown with the byte escaped.
    Card card({"AX.MP3", "AY.MP3", "C.MP3"});
    // A short name is stored as 8 + 3 bytes padded with spaces and without the dot, so both
    // strings are 11 bytes long and only the second byte changes. Upper-case 8.3 names need no
    // long-name entry that would hide the patched bytes.
    testsupport::patchShortEntry(card.image().toStdString(), "AX      MP3", "A\xFF      MP3");
    testsupport::patchShortEntry(card.image().toStdString(), "AY      MP3", "A\x81      MP3");
    MainWindow w({card.target()});
    w.on_StartupTimer();
    // The byte is spelled out in the shown name, which keeps the two songs apart. With one common
    // replacement character both would read the same, and a removal by name could hit the wrong
    // one.
    QCOMPARE(column(left(w), 1), (QStringList{"A\\xff.MP3", "A\\x81.MP3", "C.MP3"}));

    // Row 1 is the song with byte 0x81. The one with 0xFF, in row 0, has to survive.
    selectRow(left(w), 1);
    messageboxtest::queueAnswer(QMessageBox::Yes);
    QTest::mouseClick(form(w, "musicListFormLeft")->findChild<QPushButton*>(QStringLiteral("btnDeleteFile")),
                      Qt::LeftButton);
    messageboxtest::queueAnswer(QMessageBox::Yes);
    messageboxtest::queueAnswer(QMessageBox::Ok);
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btnSave")), Qt::LeftButton);
    QCOMPARE(messageboxtest::shownBoxes().last().title, QStringLiteral("保存成功"));
    // Reloaded from the card: the song that was not removed is still there, with its own bytes.
    QCOMPARE(column(left(w), 1), (QStringList{"A\\xff.MP3", "C.MP3"}));
    QVERIFY(card.fsckClean());
}

// The path and the song names are the same on both cards, so neither can tell the save that the
// card has changed. It has to recognise the card itself before it writes.
void MainWindowSaveTest::anotherCardIsRefused()
{
    Card card(kSongs);
    MainWindow w({card.target()});
    w.on_StartupTimer();
    moveToFront(w, 3);
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btnAddSeqNum")), Qt::LeftButton);
    const QStringList shown = column(right(w), 1) + column(left(w), 1);

    // Another card with the same songs is put in at the same place.
    Card other(kSongs);
    // QFile::copy does not overwrite an existing file, so the old image has to go first.
    QVERIFY(QFile::remove(card.image()));
    QVERIFY(QFile::copy(other.image(), card.image()));
    // Read after the swap: it is the new card that must stay untouched.
    const std::vector<uint8_t> before = testsupport::readHostFile(card.image().toStdString());
    messageboxtest::queueAnswer(QMessageBox::Yes);
    messageboxtest::queueAnswer(QMessageBox::Ok);
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btnSave")), Qt::LeftButton);
    const messageboxtest::ShownBox box = messageboxtest::shownBoxes().last();
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.title, QStringLiteral("保存失败"));
    QCOMPARE(box.text, QStringLiteral("保存失败！\n原因：U盘已被更换，不是读取时的那一张。没有写入任何内容，请重新读取。"));
    QVERIFY(testsupport::readHostFile(card.image().toStdString()) == before);
    QCOMPARE(column(right(w), 1) + column(left(w), 1), shown);   // the arrangement stays to save again
}

// A removal that finds its file already gone still counts as a successful save, because the card
// ends up as the user wanted. The box only adds a note about it.
void MainWindowSaveTest::whatCouldNotBeDoneIsListed()
{
    Card card({"a.mp3", "b.mp3", "c.mp3"});
    MainWindow w({card.target()});
    w.on_StartupTimer();
    // Another program removes b.mp3 while the window shows it; the user removes it too and saves.
    testsupport::deleteFile(card.image().toStdString(), "/Music/b.mp3");
    selectRow(left(w), 1);
    messageboxtest::queueAnswer(QMessageBox::Yes);
    QTest::mouseClick(form(w, "musicListFormLeft")->findChild<QPushButton*>(QStringLiteral("btnDeleteFile")),
                      Qt::LeftButton);
    // With b.mp3 out of the table, row 1 is c.mp3. The new order also gives the save real work
    // besides the removal that cannot be done.
    moveToFront(w, 1);   // c.mp3 first
    messageboxtest::queueAnswer(QMessageBox::Yes);
    messageboxtest::queueAnswer(QMessageBox::Ok);
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btnSave")), Qt::LeftButton);
    const messageboxtest::ShownBox box = messageboxtest::shownBoxes().last();
    QCOMPARE(box.icon, QMessageBox::Information);
    QCOMPARE(box.title, QStringLiteral("保存成功"));
    QCOMPARE(box.text, QStringLiteral("U盘文件顺序保存成功！\n\n以下操作未能完成：\n• 未删除“b.mp3”：读取U盘之后它已被删除或改动"));
    QCOMPARE(card.list(), (QStringList{"c.mp3", "a.mp3"}));
    QVERIFY(card.fsckClean());
}

// Unlike a file that is already gone, one that is still on the card after the save turns the
// result into a warning with a title of its own, even though the new order has been written.
void MainWindowSaveTest::aLeftoverThatStaysIsNoSuccess()
{
    // The check box under the left table asks the save to delete .DS_Store, which is read-only.
    Card card({"a.mp3", "b.mp3"});
    card.put(QStringLiteral("/Music/.DS_Store"), "store");
    card.put(QStringLiteral("/Music/Thumbs.db"), "thumbs");
    // mattrib sets the read-only attribute inside the image; the image file itself stays writable,
    // so the save can go ahead and is refused for this one file only.
    testsupport::run({"mattrib", "-i", card.image().toStdString(), "+r", "::/Music/.DS_Store"});
    MainWindow w({card.target()});
    w.on_StartupTimer();
    moveToFront(w, 1);   // b.mp3 first
    messageboxtest::queueAnswer(QMessageBox::Yes);
    messageboxtest::queueAnswer(QMessageBox::Ok);
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btnSave")), Qt::LeftButton);
    const messageboxtest::ShownBox box = messageboxtest::shownBoxes().last();
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.title, QStringLiteral("保存未全部完成"));
    QCOMPARE(box.text, QStringLiteral("歌曲顺序已保存到U盘，但有些文件没有删除。\n\n以下操作未能完成：\n"
                                      "• 未删除“.DS_Store”：\".DS_Store\" is read-only"));
    // The rest of the save is on the card.
    QCOMPARE(card.list(), (QStringList{"b.mp3", "a.mp3", ".DS_Store"}));
    QVERIFY(card.fsckClean());
}

void MainWindowSaveTest::clashingNamesAreRefused()
{
    // Stripping the numbers would give two songs the name a.mp3.
    Card card({"01-a.mp3", "02-a.mp3", "c.mp3"});
    MainWindow w({card.target()});
    w.on_StartupTimer();
    // The window accepts the clash: 01-a.mp3 and 02-a.mp3 both become a.mp3 in the table. It is
    // the save, after its question is answered with Yes, that refuses.
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btnDelSeqNum")), Qt::LeftButton);
    const std::vector<uint8_t> before = testsupport::readHostFile(card.image().toStdString());
    messageboxtest::queueAnswer(QMessageBox::Yes);
    messageboxtest::queueAnswer(QMessageBox::Ok);
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btnSave")), Qt::LeftButton);
    const messageboxtest::ShownBox box = messageboxtest::shownBoxes().last();
    QCOMPARE(box.title, QStringLiteral("保存失败"));
    QCOMPARE(box.text, QStringLiteral("保存失败！\n原因：这样的安排无法完整保存，U盘上没有做任何改动。\n"
                                      "\"01-a.mp3\" and \"02-a.mp3\" would both be named \"a.mp3\"; nothing was written"));
    QVERIFY(testsupport::readHostFile(card.image().toStdString()) == before);
}

// Three windows in turn use the same card, each in its own block so that it is destroyed before
// the next one loads: one saves on closing, one discards, one has nothing to ask about.
void MainWindowSaveTest::closingAsksAboutAnUnsavedArrangement()
{
    Card card(kSongs);
    {
        MainWindow w({card.target()});
        w.on_StartupTimer();
        messageboxtest::clearShownBoxes();
        QVERIFY(!w.hasUnsavedArrangement());
        // Row 2 is 01-a.mp3. Once saved it must be the first entry on the card, which is checked
        // after the window closes.
        moveToFront(w, 2);
        QVERIFY(w.hasUnsavedArrangement());
        // Cancel, or the box closed: the window stays with its arrangement.
        for (QMessageBox::StandardButton answer : {QMessageBox::Cancel, QMessageBox::NoButton}) {
            messageboxtest::queueAnswer(answer);
            // close() returns false when the window has ignored the close event, so the refusal is
            // visible to the caller as well as on the screen.
            QVERIFY(!w.close());
            QVERIFY(w.isVisible());
            QCOMPARE(right(w)->rowCount(), 1);
        }
        const messageboxtest::ShownBox box = messageboxtest::shownBoxes().first();
        QCOMPARE(box.text, QStringLiteral("歌曲的新顺序还没有保存到U盘。要保存吗？"));
        QStringList buttons = box.buttonTexts;   // in the platform's button order
        buttons.sort();
        QStringList expected{"保存到U盘", "不保存", "取消"};
        expected.sort();
        QCOMPARE(buttons, expected);
        // Save: saved, then closed.
        messageboxtest::queueAnswer(QMessageBox::Save);
        // For the box that reports the successful save, which comes up before the window closes.
        messageboxtest::queueAnswer(QMessageBox::Ok);
        QVERIFY(w.close());
        QCOMPARE(card.list().first(), kSongs[2]);
    }
    {
        MainWindow w({card.target()});
        w.on_StartupTimer();
        // No row moves here: new names alone already make the arrangement unsaved.
        QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btnAddSeqNum")), Qt::LeftButton);
        const std::vector<uint8_t> before = testsupport::readHostFile(card.image().toStdString());
        messageboxtest::clearShownBoxes();
        messageboxtest::queueAnswer(QMessageBox::Discard);
        QVERIFY(w.close());   // discarded: nothing written
        QCOMPARE(messageboxtest::shownBoxes().size(), 1);
        QVERIFY(testsupport::readHostFile(card.image().toStdString()) == before);
    }
    {
        MainWindow w({card.target()});
        w.on_StartupTimer();
        messageboxtest::clearShownBoxes();
        QVERIFY(w.close());   // nothing changed: no question
        QCOMPARE(messageboxtest::shownBoxes().size(), 0);
    }
}

// The code page decides how short names are read, so switching it has to read the card again at
// once. The choice is a stored setting that a second window must pick up.
void MainWindowSaveTest::codePageSettingReadsNamesAgain()
{
    // 0x9A 0x58 is one character in CP936; in CP437 it is "ÜX".
    Card card({"AX.MP3", "B.MP3"});
    // The escape ends after 9A because X is not a hex digit. The name bytes become 0x9A 0x58 and
    // then the padding.
    testsupport::patchShortEntry(card.image().toStdString(), "AX      MP3", "\x9AX      MP3");
    {
        MainWindow w({card.target()});
        w.on_StartupTimer();
        // The escaped bytes are the UTF-8 form of the single character that CP936 gives for the
        // pair.
        QCOMPARE(column(left(w), 1), (QStringList{QString::fromUtf8("\xE6\xAD\x91.MP3"), "B.MP3"}));
        auto* cp437 = w.findChild<QAction*>(QStringLiteral("actionCodePageCP437"));
        QVERIFY(cp437);
        QVERIFY(w.findChild<QAction*>(QStringLiteral("actionCodePageCP936"))->isChecked());
        // The names change with no click on Reload and no answer queued.
        cp437->trigger();
        QCOMPARE(column(left(w), 1), (QStringList{QStringLiteral("ÜX.MP3"), "B.MP3"}));
    }
    // Kept for the next start.
    MainWindow again({card.target()});
    again.on_StartupTimer();
    QVERIFY(again.findChild<QAction*>(QStringLiteral("actionCodePageCP437"))->isChecked());
    QCOMPARE(column(left(again), 1).first(), QStringLiteral("ÜX.MP3"));
    // Also puts the stored setting back, so the tests that follow read names in CP936 again.
    again.findChild<QAction*>(QStringLiteral("actionCodePageCP936"))->trigger();
    QCOMPARE(column(left(again), 1).first(), QString::fromUtf8("\xE6\xAD\x91.MP3"));
}

void MainWindowSaveTest::aFailedLoadKeepsTheTarget()
{
    // The card in use by another program, then its folder gone: each time the reload fails
    // with its cause, the folder stays in its field with Reload and F5 ready, and once the
    // cause is gone F5 reads the folder.
    Card card(kSongs);
    MainWindow w({card.target()});
    w.on_StartupTimer();
    QCOMPARE(column(left(w), 1), kSongs);
    auto* field = w.findChild<QLineEdit*>(QStringLiteral("edit_SelectedDir"));
    auto* reload = w.findChild<QPushButton*>(QStringLiteral("btnReload"));
    QVERIFY(field && reload);
    const std::string img = card.image().toStdString();
    const struct {
        const char* cause;
        // A shared_ptr<void> can hold two quite different causes because it remembers how to
        // destroy what it was made with. Letting go of it ends the cause, also when a failed check
        // leaves the test early.
        std::function<std::shared_ptr<void>()> make;   // makes the cause; it lasts while the result lives
    } cases[] = {
        {"原因：映像文件“%1”正被其他程序使用或已被系统挂载。请关闭使用它的程序后再试。",
         [&card] { return std::shared_ptr<void>(std::make_shared<FileLock>(card.image())); }},
        {"原因：映像文件“%1”中没有文件夹“/Music”。",
         [&img] {
             testsupport::renameFile(img, "/Music", "/Other");
             return std::shared_ptr<void>(nullptr, [img](void*) { testsupport::renameFile(img, "/Other", "/Music"); });
         }},
    };
    for (const auto& c : cases) {
        {
            // Lives only in this inner block. The lock is dropped or the folder renamed back
            // before F5 is tried below.
            const std::shared_ptr<void> cause = c.make();
            messageboxtest::clearShownBoxes();
            // Reload asks first even though nothing has been rearranged, so Yes is for that
            // question and Ok for the failure box that follows.
            messageboxtest::queueAnswer(QMessageBox::Yes);
            messageboxtest::queueAnswer(QMessageBox::Ok);
            QTest::mouseClick(reload, Qt::LeftButton);
            const QList<messageboxtest::ShownBox> boxes = messageboxtest::shownBoxes();
            QCOMPARE(boxes.size(), 2);
            QCOMPARE(boxes[1].title, QStringLiteral("读取失败"));
            QCOMPARE(boxes[1].text, QStringLiteral("读取映像文件失败！\n") + QString::fromUtf8(c.cause).arg(card.image()));
            // The old songs are cleared after a failed read, and Save is disabled with them, while
            // the folder name stays so that the reload can be repeated.
            QCOMPARE(left(w)->rowCount(), 0);
            QCOMPARE(field->text(), card.target());
            QVERIFY(reload->isEnabled());
            QVERIFY(!w.findChild<QPushButton*>(QStringLiteral("btnSave"))->isEnabled());
        }
        messageboxtest::queueAnswer(QMessageBox::Yes);
        w.findChild<QAction*>(QStringLiteral("actionReload"))->trigger();   // F5
        QCOMPARE(column(left(w), 1), kSongs);
        QCOMPARE(field->text(), card.target());
    }
}

// Two reasons for a disabled Save, a damaged folder and a read-only image. In both, the button's
// tooltip and the box opened by the save action must carry the same text.
void MainWindowSaveTest::whyACardCannotBeSaved()
{
    auto save = [](MainWindow& w) { return w.findChild<QPushButton*>(QStringLiteral("btnSave")); };
    // A damaged card: b.mp3's entry made to start at a.mp3's cluster, so that both files claim it.
    {
        Card card({QStringLiteral("a.mp3"), QStringLiteral("b.mp3")});
        const std::string img = card.image().toStdString();
        const std::vector<uint8_t> bytes = testsupport::readHostFile(img);
        // Held as a string to search the raw image for text; built from the range, it keeps the
        // zero bytes.
        const std::string all(bytes.begin(), bytes.end());
        // The 11-byte short name is the start of a directory entry, so the position found is also
        // the base for the offsets of its other fields. The names are stored in upper case there
        // although the songs show in lower case.
        const size_t a = all.find("A       MP3");
        const size_t b = all.find("B       MP3");
        QVERIFY(a != std::string::npos && b != std::string::npos);
        // A FAT32 directory entry keeps its first cluster in two 16-bit halves, the high one at
        // offset 20 and the low one at 26. Both are copied so that the whole cluster number
        // matches.
        for (size_t field : {size_t(20), size_t(26)})
            testsupport::writeBytesAt(img, b + field, testsupport::readBytesAt(img, a + field, 2));

        MainWindow w({card.target()});
        w.on_StartupTimer();
        // Damage does not prevent reading: the songs are listed and only saving is blocked.
        QCOMPARE(column(left(w), 1), (QStringList{"a.mp3", "b.mp3"}));
        QVERIFY(!save(w)->isEnabled());
        const QString why = save(w)->toolTip();
        QVERIFY2(why.startsWith(QStringLiteral("此卡的目录有损坏，保存可能使损坏扩大，所以只能查看，不能保存。")), qPrintable(why));
        QVERIFY2(why.contains(QStringLiteral("或在卸载后运行：fsck.fat -a ") + card.image() + QStringLiteral("。")),
                 qPrintable(why));
        QVERIFY2(why.contains(QStringLiteral("检查结果：\nthe folder is damaged: cluster ")), qPrintable(why));
        messageboxtest::clearShownBoxes();
        messageboxtest::queueAnswer(QMessageBox::Ok);
        // The action still responds while the button is disabled, so the shortcut explains the
        // refusal instead of doing nothing.
        w.findChild<QAction*>(QStringLiteral("actionSave"))->trigger();   // Ctrl+S
        QCOMPARE(messageboxtest::shownBoxes().size(), 1);
        QCOMPARE(messageboxtest::shownBoxes().at(0).title, QStringLiteral("不能保存"));
        QCOMPARE(messageboxtest::shownBoxes().at(0).text, why);
        QVERIFY(card.list().contains(QStringLiteral("b.mp3")));
    }
    // A read-only image: told as it is loaded, and on Ctrl+S. (Root writes any file.)
    if (::geteuid() == 0)
        QSKIP("root can write a read-only image");
    Card card(kSongs);
    QVERIFY(QFile::setPermissions(card.image(), QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    messageboxtest::clearShownBoxes();
    // Queued before the window is made because the read-only notice already appears during
    // loading.
    messageboxtest::queueAnswer(QMessageBox::Ok);
    MainWindow w({card.target()});
    w.on_StartupTimer();
    QCOMPARE(column(left(w), 1), kSongs);
    QCOMPARE(messageboxtest::shownBoxes().size(), 1);
    const messageboxtest::ShownBox told = messageboxtest::shownBoxes().at(0);
    QCOMPARE(told.title, QStringLiteral("不能保存"));
    QVERIFY2(told.text.startsWith(QStringLiteral("映像文件“") + card.image() + QStringLiteral("”是只读的，不能保存。")),
             qPrintable(told.text));
    QVERIFY(!save(w)->isEnabled());
    QCOMPARE(save(w)->toolTip(), told.text);
    messageboxtest::queueAnswer(QMessageBox::Ok);
    w.findChild<QAction*>(QStringLiteral("actionSave"))->trigger();
    QCOMPARE(messageboxtest::shownBoxes().size(), 2);
    QCOMPARE(messageboxtest::shownBoxes().at(1).text, told.text);
    // Writable again and read again: Save is back, with its own tooltip.
    QVERIFY(QFile::setPermissions(card.image(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    messageboxtest::queueAnswer(QMessageBox::Yes);
    w.findChild<QAction*>(QStringLiteral("actionReload"))->trigger();
    QVERIFY(save(w)->isEnabled());
    QVERIFY(save(w)->toolTip().contains(QStringLiteral("Ctrl+S")));
}

// Needs only the class declaration above, so the last test can be defined after it.
QTEST_MAIN(MainWindowSaveTest)
// A stick mounted by exfat-fuse that another mount namespace also mounts (a private copy, made
// here by unshare): the save is refused before the stick is unmounted, and the box names that
// namespace's process and what to do, in the window's own words.
void MainWindowSaveTest::aCardMountedInAnotherNamespaceIsToldWhy()
{
    if (!testsupport::canMountExfat() || !QFile::exists(QStringLiteral("/usr/bin/unshare")))
        QSKIP("needs root, a loop device, /dev/fuse and unshare");
    testsupport::TempDir dir;
    const std::string img = dir.file("stick.img");
    // An image of 8 MiB (8 << 20 bytes) with 4K clusters.
    QVERIFY(testsupport::makeExfatImage(img, {"-c", "4K"}, 8ull << 20));
    testsupport::ExfatMount m(img);
    QVERIFY(m.ok());
    m.makeDir("Music");
    // Written in reverse name order, so that sorting by name later gives the save something to
    // change.
    for (const char* name : {"b.mp3", "a.mp3"})
        m.write(std::string("Music/") + name, name);
    const QString music = QString::fromStdString(m.path("Music"));
    QProcess copy;
    // Private propagation keeps an unmount made here from reaching the copied namespace, so the
    // stick stays mounted there. The long sleep only keeps that namespace alive; as copy is
    // declared after the mount, it is destroyed, and its process ended, before the mount goes.
    copy.start(QStringLiteral("/usr/bin/unshare"), {"-m", "--propagation", "private", "sleep", "600"});
    QVERIFY(copy.waitForStarted());
    const QString pid = QString::number(copy.processId());
    const auto name = [&pid] {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        return comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : QByteArray();
    };
    // unshare replaces itself with sleep under the same process id once its work is done, so the
    // changed name is the sign that the namespace exists. Saving earlier could miss it.
    QTRY_COMPARE(name(), QByteArray("sleep"));   // unshare has set the namespace up

    MainWindow w;
    DiskInfo stick;
    // chopped(1) drops the last character of the path made for an empty name, so that the mount
    // point itself is looked up.
    QVERIFY(MusicFileMgr::getDiskInfo(QString::fromStdString(m.path("")).chopped(1), stick));
    QCOMPARE(w.loadFileFromDir(stick, music), 0);
    QCOMPARE(column(left(w), 1), (QStringList{"b.mp3", "a.mp3"}));
    SongArrangement byName;
    byName.order = SongOrder::Name;
    // Gives a.mp3, b.mp3 in the window while the stick still has b.mp3 first.
    QVERIFY(w.arrangeTables(byName));
    messageboxtest::clearShownBoxes();
    messageboxtest::queueAnswer(QMessageBox::Yes);
    messageboxtest::queueAnswer(QMessageBox::Ok);
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btnSave")), Qt::LeftButton);
    const QList<messageboxtest::ShownBox> boxes = messageboxtest::shownBoxes();
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes[1].title, QStringLiteral("保存失败"));
    QVERIFY2(boxes[1].text.contains(QStringLiteral("U盘还挂载在另一个挂载命名空间里（属于进程 %1（sleep）").arg(pid)),
             qPrintable(boxes[1].text));
    QVERIFY2(boxes[1].text.contains(QStringLiteral("请结束进程 %1 或在那里卸载U盘").arg(pid)), qPrintable(boxes[1].text));
    copy.kill();
    copy.waitForFinished();
    // Still mounted, nothing written: the stick lists as before.
    w.reloadFileFromUDisk();
    // Had the save written its order, a.mp3 would now come first.
    QCOMPARE(column(left(w), 1), (QStringList{"b.mp3", "a.mp3"}));
}

#include "test_mainwindow_save.moc"
