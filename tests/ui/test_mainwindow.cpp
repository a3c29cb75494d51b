// The main window: widget set, start-up poll, renumbering after drops, the number and sort
// commands, reload and folder choice.
#include "ui_support/messageboxes.h"
#include "support/fat_image.h"
#include "ui/mainwindow.h"
#include "ui/musicfiletablewidget.h"
#include "ui/musiclistform.h"
#include "ui/volumechoicedialog.h"
#include "ui/volumefolderdialog.h"
#include "ui_test_support.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

using uitest::Card;
using uitest::column;
using uitest::records;

namespace {

// Looks a form up by object name and hands back the table inside it. The result of the search is
// used at once, so the form must exist in the window.
MusicFileTableWidget* table(MainWindow& w, const char* form)
{
    return w.findChild<MusicListForm*>(QLatin1String(form))->getTableWidget();
}
// The left list holds the songs as loaded, the right one the rows put in front of them. Numbering
// starts in the right list and goes on in the left.
MusicFileTableWidget* left(MainWindow& w) { return table(w, "musicListFormLeft"); }
MusicFileTableWidget* right(MainWindow& w) { return table(w, "musicListFormRight"); }

// Finds a widget by type and object name. A wrong name gives null, and the warning puts that name
// in the test log before the caller's check fails or the null pointer is used.
template <typename T>
T* child(MainWindow& w, const char* name)
{
    T* c = w.findChild<T*>(QLatin1String(name));
    if (!c)
        qWarning("no child %s", name);
    return c;
}

// Fills the pattern with the numbers from `from` to `to`, both ends included. When `to` is below
// `from` the loop does not run and the list is empty; addNumbers relies on this for zero rows,
// where it asks for 0 to -1.
QStringList numbered(const QString& pattern, int from, int to)
{
    QStringList list;
    for (int i = from; i <= to; ++i)
        list << pattern.arg(i);
    return list;
}

// Clicks the folder choice button and answers the dialogs it opens; what went wrong, if anything.
QString chooseFolder(MainWindow& w, const QList<uitest::DialogAnswer>& answers)
{
    // The click returns after the dialogs have closed, so the answers must be handed over
    // beforehand, in the order in which the dialogs open. An empty result means that each went as
    // planned.
    return uitest::answerDialogs([&w] { QTest::mouseClick(child<QPushButton>(w, "btn_SelectDir"), Qt::LeftButton); },
                                 answers);
}

// The order is deliberately not alphabetical: after loading, the table must show the songs in this
// order, which is the order they were put on the card. Tests that load this list count on its five
// entries.
const QStringList kSongs = {"c.mp3", "歌曲.mp3", "01-a.mp3", "b.flac", "e.wav"};

} // namespace

// Qt Test runs the private slots in the order declared here. Each test builds its own window and,
// where it needs one, its own card, so no test depends on what another left behind.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init before each test function and each data row, and cleanup after it.
    // Message boxes are therefore answered by the helper instead of blocking the run.
    void init() { messageboxtest::startAnswering(); }
    void cleanup() { messageboxtest::stopAnswering(); }

    void widgetSet();
    void startupWithoutDrive();
    void startupDriveArrivesWhileWarningOpen();
    void startupLoadsTargetAndStops();
    void startupStopsAfterFolderChoice();
    void emptyFolderShowsTip();
    void dropsRenumberBothLists();
    // Qt Test pairs this with addNumbers by the _data suffix; it fills the table whose rows
    // addNumbers then runs through one at a time.
    void addNumbers_data();
    void addNumbers();
    void stripNumbersOnBothLists();
    void numbersAfterMovesAndRemovals();
    void sortEachListOnItsOwn();
    void reloadAnsweredBothWays();
    void reloadFailureKeepsTheFolder();
    void chooseFolderInsideImage();
    void chooseMountedFolder();
    void choosePartitionOfWholeDiskImage();
    void perFileButtonsReadableAtMinimumSize();
};

// Checks the window as built, before any drive is read. No event loop runs here, so the start-up
// timer cannot fire and change the state between the checks.
void MainWindowTest::widgetSet()
{
    MainWindow w;
    QCOMPARE(w.objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Kavrin（Trevando） V21.09.1"));
    QCOMPARE(w.minimumSize(), QSize(800, 600));
    // The maximized state is already set on the window before it is shown. The minimum size test
    // has to clear it first.
    QVERIFY(w.windowState() & Qt::WindowMaximized);
    QCOMPARE(w.font().family(), QStringLiteral("新宋体"));
    QCOMPARE(w.font().pointSize(), 16);
    QVERIFY(w.menuBar() && w.menuBar()->objectName() == QStringLiteral("menubar"));
    // One menu: the settings (the code page of 8.3 names).
    QCOMPARE(w.menuBar()->actions().size(), 1);
    // Its title with the Alt mnemonic, as Chinese desktop programs write it.
    QCOMPARE(w.menuBar()->actions().first()->text(), QStringLiteral("设置(&S)"));

    // One row of the table below. A minimum height of 0 means that the button sets a minimum width
    // and leaves the height to its layout.
    struct ButtonCase {
        const char* name;
        const char* text;
        QSize minimum;
        QSizePolicy::Policy h;
    };
    const ButtonCase buttons[] = {
        {"btn_SelectDir", "选择目录", {130, 40}, QSizePolicy::Fixed},
        {"btnReload", "重新读取", {130, 40}, QSizePolicy::Fixed},
        {"btnAddSeqNum", "文件名加序号", {130, 40}, QSizePolicy::Fixed},
        {"btnDelSeqNum", "去掉序号", {130, 0}, QSizePolicy::Fixed},
        {"btn_SortByName", "按文件名排序", {130, 0}, QSizePolicy::Fixed},
        {"btnSave", "保存", {130, 40}, QSizePolicy::Fixed},
        {"btnAbout", "关于", {60, 30}, QSizePolicy::Minimum},
    };
    for (const ButtonCase& c : buttons) {
        auto* b = child<QPushButton>(w, c.name);
        QVERIFY(b);
        // The table holds plain char strings in UTF-8, so the Chinese texts need fromUtf8; a
        // Latin-1 conversion would garble them.
        QCOMPARE(b->text(), QString::fromUtf8(c.text));
        QCOMPARE(b->minimumSize(), c.minimum);
        QCOMPARE(b->sizePolicy().horizontalPolicy(), c.h);
    }
    auto* save = child<QPushButton>(w, "btnSave");
    QCOMPARE(save->font().pointSize(), 20);
    QVERIFY(save->font().bold());
    QCOMPARE(save->palette().color(QPalette::Active, QPalette::ButtonText), QColor(255, 0, 0));
    // The colour is set separately for the disabled state. With red in both groups, a disabled
    // save button would look as if it could be pressed.
    QCOMPARE(save->palette().color(QPalette::Disabled, QPalette::ButtonText), QColor(120, 120, 120));

    auto* edit = child<QLineEdit>(w, "edit_SelectedDir");
    QCOMPARE(edit->text(), QStringLiteral("请选择歌曲所在的U盘或SD卡的目录..."));
    QVERIFY(edit->isReadOnly());
    QCOMPARE(edit->font().pointSize(), 12);
    QCOMPARE(child<QLabel>(w, "label")->text(), QStringLiteral("当前U盘歌曲："));
    QCOMPARE(child<QLabel>(w, "label2")->text(), QStringLiteral("前置列表："));
    QCOMPARE(child<QLabel>(w, "lableNoMusicTips")->text(), QStringLiteral("没有找到任何歌曲文件!"));
    QVERIFY(child<QLabel>(w, "label_2")->text().contains(QStringLiteral("鼠标拖动")));
    QVERIFY(child<QLabel>(w, "label_2")->wordWrap());
    auto* tips = child<QLabel>(w, "label_newVerTips");
    QVERIFY(tips->text().contains(QStringLiteral(" 当前版本过低，请下载新版本 ")));
    QVERIFY(tips->openExternalLinks());
    QCOMPARE(tips->styleSheet(), QStringLiteral("background-color:rgb(255, 255, 0);\n"));
    QVERIFY(child<QWidget>(w, "widgetToolButtons"));
    QCOMPARE(child<QWidget>(w, "musicListFormLeft")->minimumHeight(), 50);
    QCOMPARE(child<QWidget>(w, "musicListFormRight")->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);

    // Unloaded look.
    QVERIFY(!save->isEnabled());
    QVERIFY(!child<QPushButton>(w, "btnReload")->isEnabled());
    QVERIFY(child<QPushButton>(w, "btn_SelectDir")->isEnabled());
    // isHidden tells whether the label itself was hidden. isVisible would be false for any child
    // here, because the window has not been shown.
    QVERIFY(child<QLabel>(w, "lableNoMusicTips")->isHidden());
    QVERIFY(tips->isHidden());
    QCOMPARE(left(w)->rowCount(), 0);
    QCOMPARE(right(w)->rowCount(), 0);
    QVERIFY(w.isStartupTimerActive());
    // The search gives no name, so it returns the first QTimer found below the window. A further
    // timer added to the window could make these checks look at the wrong one.
    auto* timer = w.findChild<QTimer*>();
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 500);
    // The timer must repeat: the poll goes on until a drive turns up, so one shot would not be
    // enough.
    QVERIFY(!timer->isSingleShot());
}

// Calls the poll by hand with a target that cannot be opened. The warning comes once, but the poll
// stays active so that a drive plugged in later is still found.
void MainWindowTest::startupWithoutDrive()
{
    MainWindow w({QStringLiteral("/nonexistent/card.img")});
    // Four ticks against one expected box: the ticks after the first must stay silent, or the user
    // would get a new warning every half second.
    for (int tick = 0; tick < 4; ++tick)
        w.on_StartupTimer();
    const QList<messageboxtest::ShownBox> boxes = messageboxtest::shownBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].icon, QMessageBox::Warning);
    // The target named on the command line is named, with why it cannot be opened.
    QCOMPARE(boxes[0].title, QStringLiteral("无法打开"));
    QCOMPARE(boxes[0].text, QStringLiteral("无法打开命令行给出的映像文件或设备：\n"
                                           "“/nonexistent/card.img”：没有这个文件或设备（请检查路径是否写对）。"));
    QCOMPARE(boxes[0].buttonTexts, QStringList{QStringLiteral("确定")});
    // The box needs the window as its parent to be modal to it and to appear in front of it.
    QVERIFY(boxes[0].hasParent);
    QCOMPARE(boxes[0].styleSheet, QStringLiteral("*{font-size:24px}  QPushButton{font-size:16px}"));
    QVERIFY(w.isStartupTimerActive());
    QVERIFY(!child<QPushButton>(w, "btnSave")->isEnabled());
    // An empty base folder is how the window says that nothing is loaded.
    QVERIFY(w.musicFileMgr().baseDir().isEmpty());
}

// Covers a tick that runs inside another one: the first tick is still waiting in its warning box
// when the timer fires again and loads the card.
void MainWindowTest::startupDriveArrivesWhileWarningOpen()
{
    Card card(kSongs);
    // This path does not exist yet when the window is built, so the first tick must fail and warn.
    const QString target = card.image() + QStringLiteral(".later");
    MainWindow w({target + QStringLiteral("::/Music")});
    bool loadedBehindBox = false;
    // The callback runs while the box is open, before it is answered with OK. A failed QVERIFY in
    // it leaves the lambda only, which is why the outcome is carried out in loadedBehindBox.
    messageboxtest::queueAnswer(QMessageBox::Ok, [&] {
        // The stick arrives while the warning is still open; the poll's own timer picks it up.
        QVERIFY(QFile::copy(card.image(), target));
        // Waits in steps of 50 ms for at most 3000 ms. With a timer interval of 500 ms that leaves
        // room for about six ticks, and the loop ends early once the card is loaded.
        for (int waited = 0; waited < 3000 && !loadedBehindBox; waited += 50) {
            // qWait keeps the event loop running, so the window's timer can fire; a plain sleep
            // would block it.
            QTest::qWait(50);
            loadedBehindBox = child<QPushButton>(w, "btnSave")->isEnabled() && left(w)->rowCount() == 5;
        }
    });
    // Returns after the box has closed, by which time the inner tick has loaded the card. The rest
    // of this outer tick must neither warn again nor leave the timer running.
    w.on_StartupTimer();
    QVERIFY(loadedBehindBox);
    QCOMPARE(messageboxtest::shownBoxes().size(), 1);
    QVERIFY(!w.isStartupTimerActive());
    QCOMPARE(w.musicFileMgr().baseDir(), target + QStringLiteral("::/Music"));
    // The copy was made by hand beside the card's image, so the test removes it itself.
    QFile::remove(target);
}

// Gives the window several targets and checks what one successful tick leaves behind: the folder,
// the rows, the enabled buttons and a stopped timer.
void MainWindowTest::startupLoadsTargetAndStops()
{
    Card card(kSongs);
    Card other({"x.mp3"});
    // The first FAT32 target wins; a target that is not a volume is passed over.
    MainWindow w({QStringLiteral("/nonexistent.img"), card.target(), other.target()});
    w.on_StartupTimer();
    // The first target cannot be opened, yet no box appears, because a later target could be
    // loaded. The warning is for a tick that finds nothing.
    QCOMPARE(messageboxtest::shownBoxes().size(), 0);
    QVERIFY(!w.isStartupTimerActive());
    QCOMPARE(w.musicFileMgr().baseDir(), card.target());
    QVERIFY(w.musicFileMgr().diskInfo().isFat32());
    QCOMPARE(child<QLineEdit>(w, "edit_SelectedDir")->text(), card.target());
    QCOMPARE(column(left(w), 1), kSongs);
    // Column 0 is the running number, counted from 1, and column 3 the song's original position,
    // counted from 0. Moves change the first, while the second travels with the row.
    QCOMPARE(column(left(w), 0), numbered("%1", 1, 5));
    QCOMPARE(column(left(w), 3), numbered("%1", 0, 4));
    QVERIFY(child<QPushButton>(w, "btnSave")->isEnabled());
    QVERIFY(child<QPushButton>(w, "btnReload")->isEnabled());
    QVERIFY(child<QLabel>(w, "lableNoMusicTips")->isHidden());

    // A bare image target loads its root.
    Card root({"r1.mp3", "r2.mp3"}, QString());
    MainWindow w2({root.image()});
    w2.on_StartupTimer();
    // The target came without a folder part; the window adds "::/" so that the base folder is in
    // the full form.
    QCOMPARE(w2.musicFileMgr().baseDir(), root.image() + QStringLiteral("::/"));
    QCOMPARE(column(left(w2), 1), (QStringList{"r1.mp3", "r2.mp3"}));
}

// A folder chosen before the first tick takes precedence: the tick sees that one is loaded, stops
// the timer and leaves its own target unread.
void MainWindowTest::startupStopsAfterFolderChoice()
{
    Card card(kSongs);
    Card later({"x.mp3"});
    MainWindow w({later.target()});
    DiskInfo info;
    // Fills in the disk information that loadFileFromDir takes along with the folder. The volume
    // is asked for by its root, while the load goes to the /Music folder on it.
    QVERIFY(MusicFileMgr::getDiskInfo(card.image() + QStringLiteral("::/"), info));
    // A return value of 0 stands for success.
    QCOMPARE(w.loadFileFromDir(info, card.target()), 0);
    w.on_StartupTimer();
    QVERIFY(!w.isStartupTimerActive());
    QCOMPARE(w.musicFileMgr().baseDir(), card.target());   // the poll loaded nothing of its own
    QCOMPARE(left(w)->rowCount(), 5);
}

// A folder without songs still counts as loaded. The tip appears, but saving and reloading stay
// possible, unlike after a failed read, which disables saving.
void MainWindowTest::emptyFolderShowsTip()
{
    Card card;
    // The folder holds a file, though not a song, so this also shows that other file types are
    // left out of the list.
    card.put(QStringLiteral("/Music/cover.jpg"), "jpg");
    MainWindow w({card.target()});
    w.on_StartupTimer();
    QCOMPARE(w.musicFileMgr().baseDir(), card.target());
    QCOMPARE(left(w)->rowCount(), 0);
    QVERIFY(!child<QLabel>(w, "lableNoMusicTips")->isHidden());
    QVERIFY(child<QPushButton>(w, "btnSave")->isEnabled());
    QVERIFY(child<QPushButton>(w, "btnReload")->isEnabled());
}

// Drives the drag and drop by calling the tables' own methods in the order a real drag uses:
// press, select, track, drop. After each drop the numbers must run on from the right list into the
// left.
void MainWindowTest::dropsRenumberBothLists()
{
    MainWindow w;
    // The second argument is the count of rows numbered ahead of this list: with 0 the first row
    // shows 1, with 3 it shows 4.
    left(w)->setFileList(records(numbered("s%1.mp3", 0, 4)), 0);
    // Rows 1 and 3 into the empty front list.
    left(w)->on_cellPressed(1, 1);
    // The range is top, left, bottom, right, so this takes all four columns of row 1. The next
    // call adds row 3 and leaves row 2 out.
    left(w)->setRangeSelected(QTableWidgetSelectionRange(1, 0, 1, 3), true);
    left(w)->setRangeSelected(QTableWidgetSelectionRange(3, 0, 3, 3), true);
    // Row -1 means that the pointer is over no row, as in an empty table.
    right(w)->trackDragOver(-1, left(w));
    right(w)->dropRowsFrom(left(w));
    QCOMPARE(column(right(w), 0), (QStringList{"1", "2"}));
    // Two rows are now in front, so the three left behind show 3, 4 and 5. They are the songs from
    // positions 0, 2 and 4.
    QCOMPARE(column(left(w), 0), (QStringList{"3", "4", "5"}));
    QCOMPARE(column(right(w), 3), (QStringList{"1", "3"}));
    QVERIFY(!left(w)->isHidden() && !right(w)->isHidden());
    QVERIFY(!uitest::hasDropMark(left(w)) && !uitest::hasDropMark(right(w)));

    // Within the left list: numbers follow the new order.
    left(w)->on_cellPressed(0, 1);
    left(w)->setRangeSelected(QTableWidgetSelectionRange(0, 0, 0, 3), true);
    left(w)->trackDragOver(2, left(w));
    left(w)->dropRowsFrom(left(w));
    // Row 0 dropped on row 2 lands behind it: the original positions 0, 2, 4 become 2, 4, 0. The
    // numbers stay 3, 4, 5 because they belong to the places, not to the songs.
    QCOMPARE(column(left(w), 3), (QStringList{"2", "4", "0"}));
    QCOMPARE(column(left(w), 0), (QStringList{"3", "4", "5"}));

    // All back: the left list starts at 1 again.
    right(w)->on_cellPressed(0, 1);
    right(w)->setRangeSelected(QTableWidgetSelectionRange(0, 0, 1, 3), true);
    // Coming from the other list, the rows land in front of the target row 0, so 1 and 3 precede
    // 2, 4, 0.
    left(w)->trackDragOver(0, right(w));
    left(w)->dropRowsFrom(right(w));
    QCOMPARE(right(w)->rowCount(), 0);
    QCOMPARE(column(left(w), 0), numbered("%1", 1, 5));
    QCOMPARE(column(left(w), 3), (QStringList{"1", "3", "2", "4", "0"}));
}

// The width of the numbers follows from the total over both lists: 12 rows give two digits, 9 rows
// one and 100 rows three. The right list takes the first numbers.
void MainWindowTest::addNumbers_data()
{
    QTest::addColumn<int>("rightRows");
    QTest::addColumn<int>("leftRows");
    QTest::addColumn<int>("times");
    QTest::addColumn<QStringList>("rightNames");
    QTest::addColumn<QStringList>("leftNames");

    // Three rows on the right take 01 to 03, and the nine on the left go on with 04 to 12. Nine
    // rows alone would need one digit, so this shows that both lists are counted.
    QTest::newRow("3 + 9 rows") << 3 << 9 << 1 << numbered("0%1-r.mp3", 1, 3)
                                << (numbered("0%1-l.mp3", 4, 9) + numbered("%1-l.mp3", 10, 12));
    QTest::newRow("9 rows") << 0 << 9 << 1 << QStringList() << numbered("%1-l.mp3", 1, 9);
    // A second click puts another number in front and does not replace the first: r.mp3 becomes
    // 1-r.mp3 and then 1-1-r.mp3.
    QTest::newRow("twice") << 1 << 1 << 2 << QStringList{"1-1-r.mp3"} << QStringList{"2-2-l.mp3"};
    QStringList hundred = numbered("00%1-l.mp3", 1, 9) + numbered("0%1-l.mp3", 10, 99);
    hundred << QStringLiteral("100-l.mp3");
    QTest::newRow("100 rows") << 0 << 100 << 1 << QStringList() << hundred;
    // Without rows the command must do nothing at all, and the expected lists are empty.
    QTest::newRow("no rows") << 0 << 0 << 1 << QStringList() << QStringList();
}

void MainWindowTest::addNumbers()
{
    QFETCH(int, rightRows);
    QFETCH(int, leftRows);
    QFETCH(int, times);
    QFETCH(QStringList, rightNames);
    QFETCH(QStringList, leftNames);
    MainWindow w;
    QStringList r, l;
    // The rows of a list share one name, so the number in front shows which row it was given to.
    for (int i = 0; i < rightRows; ++i)
        r << QStringLiteral("r.mp3");
    for (int i = 0; i < leftRows; ++i)
        l << QStringLiteral("l.mp3");
    right(w)->setFileList(records(r), 0);
    // The left list is numbered from where the right one ends, as the window itself does it.
    left(w)->setFileList(records(l), rightRows);
    for (int i = 0; i < times; ++i)
        QTest::mouseClick(child<QPushButton>(w, "btnAddSeqNum"), Qt::LeftButton);
    QCOMPARE(column(right(w), 1), rightNames);
    QCOMPARE(column(left(w), 1), leftNames);
    QCOMPARE(column(left(w), 3), numbered("%1", 0, leftRows - 1));   // rows stay where they were
    QVERIFY(!left(w)->isHidden() && !right(w)->isHidden());
}

// Removes one leading number, with its separator if there is one, from each name in both lists.
// Only the names change; the running numbers in column 0 stay.
void MainWindowTest::stripNumbersOnBothLists()
{
    MainWindow w;
    right(w)->setFileList(records({"01-a.mp3", "2021.mp3", "１２-x.mp3"}), 0);
    left(w)->setFileList(records({"01-02-b.mp3", "007c.mp3", "song"}), 3);
    QTest::mouseClick(child<QPushButton>(w, "btnDelSeqNum"), Qt::LeftButton);
    // A name made of digits up to its extension, such as 2021.mp3, is kept whole. Full-width
    // digits count as digits, so １２-x.mp3 becomes x.mp3.
    QCOMPARE(column(right(w), 1), (QStringList{"a.mp3", "2021.mp3", "x.mp3"}));
    // One click takes off one number: 01-02-b.mp3 keeps its 02. The number in 007c.mp3 goes
    // although no separator follows it.
    QCOMPARE(column(left(w), 1), (QStringList{"02-b.mp3", "c.mp3", "song"}));
    QCOMPARE(column(left(w), 0), (QStringList{"4", "5", "6"}));
}

void MainWindowTest::numbersAfterMovesAndRemovals()
{
    // Rows moved to the front list and removed before: every name and number lands on its own
    // row, the cells look as before, the selection stays, and each command is one step to undo.
    MainWindow w;
    left(w)->setFileList(records({"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3", "f.mp3"}), 0);
    // Moves row 4, e.mp3, into the right list, leaving a, b, c, d, f. Row 1, b.mp3, is then
    // deleted, so table rows and original positions no longer agree.
    uitest::moveToFront(left(w), right(w), 4);
    uitest::selectRow(left(w), 1);
    left(w)->deleteSelectedFiles();
    // Runs the slot that renumbers both lists. One row is in front, so the four on the left show 2
    // to 5.
    w.on_fileTabItemDraged();
    QCOMPARE(column(left(w), 0), numbered("%1", 2, 5));
    // Lets events still queued by the steps before run now, so that the next command starts from a
    // settled window.
    QCoreApplication::processEvents();
    uitest::selectRow(left(w), 2);

    QTest::mouseClick(child<QPushButton>(w, "btnAddSeqNum"), Qt::LeftButton);
    QCOMPARE(column(right(w), 1), QStringList{"1-e.mp3"});
    QCOMPARE(column(left(w), 1), (QStringList{"2-a.mp3", "3-c.mp3", "4-d.mp3", "5-f.mp3"}));
    // Positions 1 and 4 are missing because b.mp3 was deleted and e.mp3 moved. A command that
    // confused rows with original positions would put names on the wrong songs here.
    QCOMPARE(column(left(w), 3), (QStringList{"0", "2", "3", "5"}));
    QCOMPARE(left(w)->getSelectedRows(), QList<int>{2});
    // Changing names and numbers must not cost the number cells their look: bold, centred and not
    // editable.
    for (int row = 0; row < left(w)->rowCount(); ++row) {
        const QTableWidgetItem* number = left(w)->item(row, 0);
        QVERIFY(number->font().bold());
        QCOMPARE(number->textAlignment(), int(Qt::AlignHCenter | Qt::AlignVCenter));
        QVERIFY(!(number->flags() & Qt::ItemIsEditable));
    }
    QCoreApplication::processEvents();
    QTest::mouseClick(child<QPushButton>(w, "btnDelSeqNum"), Qt::LeftButton);
    QCOMPARE(column(left(w), 1), (QStringList{"a.mp3", "c.mp3", "d.mp3", "f.mp3"}));
    QCoreApplication::processEvents();

    QAction* undo = child<QAction>(w, "actionUndo");
    // Takes back the strip command. The right list changes back with the same step, so one step
    // covers both lists.
    undo->trigger();
    QCOMPARE(column(right(w), 1), QStringList{"1-e.mp3"});
    QCOMPARE(column(left(w), 1), (QStringList{"2-a.mp3", "3-c.mp3", "4-d.mp3", "5-f.mp3"}));
    // Takes back the adding of numbers, which came before the strip. Undo goes backwards through
    // the commands.
    undo->trigger();
    QCOMPARE(column(right(w), 1), QStringList{"e.mp3"});
    QCOMPARE(column(left(w), 1), (QStringList{"a.mp3", "c.mp3", "d.mp3", "f.mp3"}));
    QCOMPARE(column(left(w), 0), numbered("%1", 2, 5));
}

// Sorts both lists with one click, but no row changes from one list to the other, and the running
// numbers stay with the places.
void MainWindowTest::sortEachListOnItsOwn()
{
    MainWindow w;
    right(w)->setFileList(records({"x.mp3", "10-b.mp3", "9-a.mp3"}), 0);
    QList<SongFileRecord> l = records({"01-y.mp3", "b.mp3", "1-x.mp3", "a.mp3"});
    // Original positions 10 to 13 differ from the row numbers 0 to 3, so column 3 shows that the
    // sort carries each record's own position along.
    for (int i = 0; i < l.size(); ++i)
        l[i].setOldIndex(10 + i);
    left(w)->setFileList(l, 3);
    QTest::mouseClick(child<QPushButton>(w, "btn_SortByName"), Qt::LeftButton);
    // 9 comes before 10 because the numbers are compared by value; as text, "10" would come first.
    // Names without a number follow.
    QCOMPARE(column(right(w), 1), (QStringList{"9-a.mp3", "10-b.mp3", "x.mp3"}));
    QCOMPARE(column(right(w), 3), (QStringList{"2", "1", "0"}));
    QCOMPARE(column(right(w), 0), (QStringList{"1", "2", "3"}));
    // Numbered names first by their numbers; the rests decide between equal numbers.
    QCOMPARE(column(left(w), 1).mid(0, 2), (QStringList{"1-x.mp3", "01-y.mp3"}));
    // The two names without a number are sorted here before comparing, so the test demands that
    // both follow the numbered ones and leaves their order open.
    QStringList rest = column(left(w), 1).mid(2);
    rest.sort();
    QCOMPARE(rest, (QStringList{"a.mp3", "b.mp3"}));
    QCOMPARE(column(left(w), 3).mid(0, 2), (QStringList{"12", "10"}));
    QCOMPARE(column(left(w), 0), (QStringList{"4", "5", "6", "7"}));
}

// Reload throws away the arrangement, so it asks first. No must leave both lists as they are, Yes
// must read the folder afresh.
void MainWindowTest::reloadAnsweredBothWays()
{
    Card card(kSongs);
    MainWindow w({card.target()});
    w.on_StartupTimer();
    QCOMPARE(left(w)->rowCount(), 5);
    // Puts the last song, e.wav, in the front list and adds numbers, so that there is an
    // arrangement to lose.
    left(w)->setRangeSelected(QTableWidgetSelectionRange(4, 0, 4, 3), true);
    right(w)->trackDragOver(-1, left(w));
    right(w)->dropRowsFrom(left(w));
    QTest::mouseClick(child<QPushButton>(w, "btnAddSeqNum"), Qt::LeftButton);
    const QStringList arrangedRight = column(right(w), 1);
    const QStringList arrangedLeft = column(left(w), 1);
    QCOMPARE(arrangedRight, QStringList{"1-e.wav"});

    // The answer must be queued before the click, because the click returns after the box has
    // closed.
    messageboxtest::queueAnswer(QMessageBox::No);
    QTest::mouseClick(child<QPushButton>(w, "btnReload"), Qt::LeftButton);
    QList<messageboxtest::ShownBox> boxes = messageboxtest::shownBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].title, QStringLiteral("提示"));
    QCOMPARE(boxes[0].text, QStringLiteral("确定要重新读取U盘吗? "));
    QCOMPARE(boxes[0].buttonTexts, (QStringList{"重新读取", "取消"}));
    QCOMPARE(column(right(w), 1), arrangedRight);
    QCOMPARE(column(left(w), 1), arrangedLeft);

    messageboxtest::queueAnswer(QMessageBox::Yes);
    QTest::mouseClick(child<QPushButton>(w, "btnReload"), Qt::LeftButton);
    // The list of shown boxes grows over the whole test: one from the refusal and one from this
    // click. A good reload adds no other.
    QCOMPARE(messageboxtest::shownBoxes().size(), 2);
    QCOMPARE(right(w)->rowCount(), 0);
    // The songs come back under their first names, which shows that adding numbers had changed the
    // tables and not the files on the card.
    QCOMPARE(column(left(w), 1), kSongs);
    QCOMPARE(column(left(w), 0), numbered("%1", 1, 5));
}

// The card fails between loading and reloading. The songs are dropped, but the folder is
// remembered so that reload can be tried again.
void MainWindowTest::reloadFailureKeepsTheFolder()
{
    Card card(kSongs);
    MainWindow w({card.target()});
    w.on_StartupTimer();
    QCOMPARE(left(w)->rowCount(), 5);
    QFile image(card.image());
    // Cutting the image to zero bytes leaves a file that exists but holds no volume, so the
    // failure comes from reading it and not from a missing path.
    QVERIFY(image.resize(0));   // the card is gone
    messageboxtest::queueAnswer(QMessageBox::Yes);
    QTest::mouseClick(child<QPushButton>(w, "btnReload"), Qt::LeftButton);
    const QList<messageboxtest::ShownBox> boxes = messageboxtest::shownBoxes();
    // The first box is the question whether to reload, the second reports the failure.
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes[1].title, QStringLiteral("读取失败"));
    // What failed (an image file, not called a USB stick), the cause in the second line.
    QCOMPARE(boxes[1].text.section(QLatin1Char('\n'), 0, 0), QStringLiteral("读取映像文件失败！"));
    QVERIFY2(boxes[1].text.section(QLatin1Char('\n'), 1).startsWith(QStringLiteral("原因：")), qPrintable(boxes[1].text));
    // The songs go; the folder stays, to be read again once the card is back.
    QCOMPARE(w.musicFileMgr().baseDir(), card.target());
    QCOMPARE(left(w)->rowCount(), 0);
    // Saving is off because there are no songs to write, while reload stays on as the way back.
    QVERIFY(!child<QPushButton>(w, "btnSave")->isEnabled());
    QVERIFY(child<QPushButton>(w, "btnReload")->isEnabled());
    QCOMPARE(child<QLineEdit>(w, "edit_SelectedDir")->text(), card.target());
}

// With a volume loaded, the folder button goes straight to that volume's folder tree. The card has
// songs at three levels under different names, so the list shows which folder was read.
void MainWindowTest::chooseFolderInsideImage()
{
    Card card({"m1.mp3"});
    card.put(QStringLiteral("/root.mp3"), "r");
    testsupport::makeDir(card.image().toStdString(), "/Music/Pop");
    card.put(QStringLiteral("/Music/Pop/p1.mp3"), "p");
    card.put(QStringLiteral("/Music/Pop/p2.mp3"), "p");
    MainWindow w({card.target()});
    w.on_StartupTimer();
    // The songs in /Music/Pop are absent: loading a folder does not go down into its sub-folders.
    QCOMPARE(column(left(w), 1), QStringList{"m1.mp3"});

    // Cancelled: what was loaded stays loaded.
    QString failure = chooseFolder(w, {uitest::answer<VolumeFolderDialog>([](VolumeFolderDialog* d) {
        QCOMPARE(d->windowTitle(), QStringLiteral("请选择U盘或SD卡目录"));
        QCOMPARE(d->selectedLocation().section("::", 1), QStringLiteral("/Music"));   // starts at the loaded folder
        d->reject();
    })});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(w.musicFileMgr().baseDir(), card.target());
    QCOMPARE(left(w)->rowCount(), 1);

    // A sub-folder, found by opening its branch.
    failure = chooseFolder(w, {uitest::answer<VolumeFolderDialog>([](VolumeFolderDialog* d) {
        // The dialog opens with the loaded folder as the current item. Music has one child, Pop,
        // because the tree lists folders and not songs such as m1.mp3.
        QTreeWidgetItem* music = d->tree()->currentItem();
        QVERIFY(music && music->text(0) == QStringLiteral("Music"));
        QCOMPARE(music->childCount(), 1);
        d->tree()->setCurrentItem(music->child(0));
        d->accept();
    })});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(w.musicFileMgr().baseDir(), card.image() + QStringLiteral("::/Music/Pop"));
    QCOMPARE(column(left(w), 1), (QStringList{"p1.mp3", "p2.mp3"}));
    QCOMPARE(messageboxtest::shownBoxes().size(), 0);

    // The root.
    failure = chooseFolder(w, {uitest::answer<VolumeFolderDialog>([](VolumeFolderDialog* d) {
        // The single top item stands for the root, whose base folder is written as "::/".
        d->tree()->setCurrentItem(d->tree()->topLevelItem(0));
        d->accept();
    })});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(w.musicFileMgr().baseDir(), card.image() + QStringLiteral("::/"));
    QCOMPARE(column(left(w), 1), QStringList{"root.mp3"});
}

// Walks through the choices offered when nothing is loaded. The window is reused, so each part
// starts from what the one before left: first a refused folder, then a cancelled dialog, then a
// good image.
void MainWindowTest::chooseMountedFolder()
{
    // Without a volume in use, the volumes found are offered, beside another folder (the
    // toolkit's folder dialog) and an image file. A folder of a file system that is not a FAT32
    // volume leaves the window unloaded with a warning.
    testsupport::TempDir dir;
    const QString chosen = QString::fromStdString(dir.path());
    MainWindow w;
    // The start-up poll gives its one no-drive warning first, so that a tick inside the dialog's
    // event loop adds nothing.
    w.on_StartupTimer();
    messageboxtest::clearShownBoxes();
    QString failure = chooseFolder(w, {uitest::answer<VolumeChoiceDialog>([](VolumeChoiceDialog* d) {
                                           QCOMPARE(d->windowTitle(), QStringLiteral("请选择U盘或SD卡目录"));
                                           d->chooseOtherFolder();
                                       }),
                                       uitest::answer<QFileDialog>([chosen](QFileDialog* d) {
                                           QCOMPARE(d->windowTitle(), QStringLiteral("请选择U盘或SD卡目录"));
                                           d->setDirectory(chosen);
                                           d->selectFile(chosen);
                                           // accept is protected in QFileDialog, so it is called
                                           // by name through the meta-object.
                                           QMetaObject::invokeMethod(d, "accept");
                                       })});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    const QList<messageboxtest::ShownBox> boxes = messageboxtest::shownBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].title, QStringLiteral("提示"));
    // Which of the two texts appears depends on the file system that holds the temporary folder on
    // the machine running the test, so either is accepted.
    QVERIFY2(boxes[0].text.startsWith(QStringLiteral("无法读取该磁盘的类型："))
                 || boxes[0].text.startsWith(QStringLiteral("该磁盘(")),
             qPrintable(boxes[0].text));
    QVERIFY(w.musicFileMgr().baseDir().isEmpty());
    QVERIFY(!child<QPushButton>(w, "btnSave")->isEnabled());

    // Cancelled: nothing changes, no box.
    failure = chooseFolder(w, {uitest::answer<VolumeChoiceDialog>([](VolumeChoiceDialog* d) { d->reject(); })});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // Still the one box from the refused folder; cancelling added none.
    QCOMPARE(messageboxtest::shownBoxes().size(), 1);

    // An image file, then a folder inside it.
    Card card({"m1.mp3"});
    const QString image = card.image();
    // Three dialogs follow each other: the choice of volume, the file dialog for the image and the
    // folder tree inside it. The answers stand in that order.
    failure = chooseFolder(w, {uitest::answer<VolumeChoiceDialog>([](VolumeChoiceDialog* d) { d->chooseImageFile(); }),
                               uitest::answer<QFileDialog>([image](QFileDialog* d) {
                                   d->selectFile(image);
                                   QMetaObject::invokeMethod(d, "accept");
                               }),
                               uitest::answer<VolumeFolderDialog>([](VolumeFolderDialog* f) {
                                   QTreeWidgetItem* root = f->tree()->topLevelItem(0);
                                   QVERIFY(root && root->childCount() == 1);
                                   f->tree()->setCurrentItem(root->child(0));
                                   f->accept();
                               })});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(w.musicFileMgr().baseDir(), card.target());
    QCOMPARE(column(left(w), 1), QStringList{"m1.mp3"});
}

// Builds a disk image with two partitions, picks the second one, and checks that folders and songs
// come from there and not from the first.
void MainWindowTest::choosePartitionOfWholeDiskImage()
{
    // A copy of a whole disk (sfdisk's MBR) with a FAT32 volume in each of its two partitions,
    // made in place by mkfs.fat and filled by mtools at the partition's offset.
    testsupport::TempDir dir;
    const std::string disk = dir.file("disk.img");
    // The partitions take 40 MiB each, starting at 1 MiB and 42 MiB (sectors 2048 and 86016 of 512
    // bytes). The second ends at 82 MiB, so 88 MiB is room enough.
    QCOMPARE(testsupport::run({"truncate", "-s", "88M", disk}).status, 0);
    const testsupport::CmdResult table
        = testsupport::run({"sfdisk", "-q", disk}, "label: dos\nstart=2048, size=81920, type=c\n"
                                                   "start=86016, size=81920, type=c\n");
    QVERIFY2(table.status == 0, table.output.c_str());
    for (const auto& [startMiB, label] : {std::pair<int, const char*>{1, "ONE"}, {42, "TWO"}}) {
        // The offset is given in sectors, 2048 to a MiB, and the size in blocks of 1 KiB: 40960
        // make 40 MiB. One sector per cluster keeps the cluster count above the minimum for FAT32;
        // with two, a volume this small would have too few.
        const testsupport::CmdResult made = testsupport::run({"mkfs.fat", "-F", "32", "-s", "1", "-n", label, "--offset",
                                                              std::to_string(startMiB * 2048), disk, "40960"});
        QVERIFY2(made.status == 0, made.output.c_str());
    }
    // mtools takes the offset after "@@" in bytes: 1 << 20 is 1 MiB and 42 << 20 is 42 MiB, the
    // same starts as in the partition table.
    const std::string first = disk + "@@" + std::to_string(1 << 20), second = disk + "@@" + std::to_string(42 << 20);
    testsupport::putFile(first, "/one.mp3", "1");
    testsupport::makeDir(second, "/Music");
    // two-b goes in before two-a, so that the order on the volume differs from the order by name.
    testsupport::putFile(second, "/Music/two-b.mp3", "b");
    testsupport::putFile(second, "/Music/two-a.mp3", "a");

    MainWindow w;
    w.on_StartupTimer();
    // Drops the start-up warning from the record, so that the count of zero at the end covers the
    // folder choice alone.
    messageboxtest::clearShownBoxes();
    const QString image = QString::fromStdString(disk);
    // Filled inside the dialog's answer and compared after the dialog is gone, hence the capture
    // by reference.
    QStringList offered;
    const QString failure = chooseFolder(
        w, {uitest::answer<VolumeChoiceDialog>([](VolumeChoiceDialog* d) { d->chooseImageFile(); }),
            uitest::answer<QFileDialog>([image](QFileDialog* d) {
                d->selectFile(image);
                QMetaObject::invokeMethod(d, "accept");
            }),
            uitest::answer<QInputDialog>([&offered](QInputDialog* d) {
                QCOMPARE(d->labelText(), QStringLiteral("此映像有多个分区，请选择一个："));
                offered = d->comboBoxItems();
                // The size is checked before the second entry is used. With another count the
                // dialog is still accepted, and the comparison below reports what was offered.
                if (offered.size() == 2)
                    d->setTextValue(offered[1]);
                d->accept();
            }),
            uitest::answer<VolumeFolderDialog>([](VolumeFolderDialog* f) {
                // The second partition's folders: its Music, not the first one's songs.
                QTreeWidgetItem* root = f->tree()->topLevelItem(0);
                QVERIFY(root && root->childCount() == 1 && root->child(0)->text(0) == QStringLiteral("Music"));
                f->tree()->setCurrentItem(root->child(0));
                f->accept();
            })});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(offered, (QStringList{QStringLiteral("分区 1：FAT32，40 MiB"), QStringLiteral("分区 2：FAT32，40 MiB")}));
    // The partition number, counted from 1, stands between the image path and "::".
    QCOMPARE(w.musicFileMgr().baseDir(), image + QStringLiteral("@2::/Music"));
    // The list keeps the order on the volume, two-b before two-a, and does not sort by name.
    QCOMPARE(column(left(w), 1), (QStringList{"two-b.mp3", "two-a.mp3"}));
    QCOMPARE(messageboxtest::shownBoxes().size(), 0);
}

// Shows the window for real at its smallest size and measures the laid-out widgets: no button may
// be cut off, leave its form or cover another.
void MainWindowTest::perFileButtonsReadableAtMinimumSize()
{
    MainWindow w;
    // The window starts maximized; without clearing that state the resize would not give the small
    // size.
    w.setWindowState(Qt::WindowNoState);
    w.resize(w.minimumSize());
    w.show();
    // Positions and sizes are final once the layout has run, so the test waits until the window is
    // on screen, and a little longer for events that follow.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::qWait(50);
    // Makes sure that the platform granted the size; otherwise the checks below would measure
    // another layout.
    QCOMPARE(w.size(), QSize(800, 600));
    for (const char* formName : {"musicListFormLeft", "musicListFormRight"}) {
        auto* f = child<MusicListForm>(w, formName);
        QList<QRect> taken;
        for (const char* name : {"btnDeleteFile", "btnLocateFileInExplor", "btnPlayMusic"}) {
            auto* b = f->findChild<QPushButton*>(QLatin1String(name));
            QVERIFY(b);
            // Wide enough for its text, inside the form, beside the others.
            QVERIFY2(b->width() >= b->sizeHint().width(), name);
            // The button's position is relative to its own parent, so it is mapped into the form
            // before rectangles are compared.
            const QRect r(b->mapTo(f, QPoint(0, 0)), b->size());
            QVERIFY2(f->rect().contains(r), name);
            // Compares with the buttons already placed in this form. The list starts empty for
            // each form, since the two have separate coordinates.
            for (const QRect& other : taken)
                QVERIFY2(!other.intersects(r), name);
            taken << r;
        }
    }
    // These rectangles hide the helper functions left and right for the rest of the test. Both are
    // mapped to the window, so they can be compared with each other.
    const QRect left(child<MusicListForm>(w, "musicListFormLeft")->mapTo(&w, QPoint(0, 0)),
                     child<MusicListForm>(w, "musicListFormLeft")->size());
    const QRect right(child<MusicListForm>(w, "musicListFormRight")->mapTo(&w, QPoint(0, 0)),
                      child<MusicListForm>(w, "musicListFormRight")->size());
    QVERIFY(!left.intersects(right));
    QVERIFY(w.rect().contains(right));
}

// Provides main with an application object, which widgets need, and runs the test class. The moc
// output is included below because a class with Q_OBJECT is defined in this source file and not in
// a header.
QTEST_MAIN(MainWindowTest)
#include "test_mainwindow.moc"
