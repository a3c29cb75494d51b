// The main window used with the keyboard only: an arrangement and a save made with key presses
// (Qt Test), read back from the card with mtools; the Tab order; the key moves of the song tables
// and the undo history of the lists.
#include "ui_support/messageboxes.h"
#include "ui/backgroundtask.h"
#include "ui/mainwindow.h"
#include "ui/musicfiletablewidget.h"
#include "ui/musiclistform.h"
#include "ui/tablehistory.h"
#include "ui_test_support.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>

using uitest::Card;
using uitest::column;
using uitest::form;
using uitest::left;
using uitest::right;

namespace {


// A key pressed where the focus is, as a person types it. A message box that was open took the
// window's activation; a window manager gives it back when the box closes, here it is given back.
void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    if (!QApplication::focusWidget()) {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (qobject_cast<MainWindow*>(top) && top->isVisible())
                QApplication::setActiveWindow(top);
        }
    }
    QWidget* target = QApplication::focusWidget();
    QVERIFY2(target, "nothing has the focus");
    QTest::keyClick(target, Qt::Key(key), modifiers);
}

// The first row of the focused list: Up until there.
void pressUpToFirstRow()
{
    for (int i = 0; i < 8; ++i)
        press(Qt::Key_Up);
}

QString focusName(MainWindow& w)
{
    QWidget* f = QApplication::focusWidget();
    if (!f)
        return QString();
    if (f == left(w))
        return QStringLiteral("left table");
    if (f == right(w))
        return QStringLiteral("right table");
    if (f->parentWidget() && qobject_cast<MusicListForm*>(f->parentWidget()))
        return f->parentWidget()->objectName() + QLatin1Char('/') + f->objectName();
    return f->objectName();
}

void showActive(MainWindow& w)
{
    w.show();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
}

} // namespace

class MainWindowKeysTest : public QObject {
    Q_OBJECT

private slots:
    void init() { messageboxtest::startAnswering(); }
    void cleanup() { messageboxtest::stopAnswering(); }

    void arrangeAndSaveWithKeysOnly();
    void tabGoesThroughTheControlsInReadingOrder();
    void keysAreInTheTooltips();
    void tableKeyMoves_data();
    void tableKeyMoves();
    void undoHistory();
    void rowsAfterDeleteAndCtrlEnd();
    void keysWaitWhileASaveRuns();
};

void MainWindowKeysTest::arrangeAndSaveWithKeysOnly()
{
    const QStringList songs{"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3"};
    Card card(songs);
    card.put(QStringLiteral("/Music/cover.jpg"), "jpg");
    MainWindow w({card.target()});
    w.on_StartupTimer();
    showActive(w);
    QCOMPARE(column(left(w), 1), songs);

    // Tab from the folder field to the song list.
    w.findChild<QWidget*>(QStringLiteral("edit_SelectedDir"))->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 10 && focusName(w) != QLatin1String("left table"); ++i)
        press(Qt::Key_Tab);
    QCOMPARE(focusName(w), QStringLiteral("left table"));

    // c to the top.
    pressUpToFirstRow();   // a
    press(Qt::Key_Down);   // b
    press(Qt::Key_Down);   // c
    QCOMPARE(left(w)->getSelectedRows(), QList<int>{2});
    press(Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(column(left(w), 1), (QStringList{"c.mp3", "a.mp3", "b.mp3", "d.mp3", "e.mp3"}));
    QCOMPARE(column(left(w), 0), (QStringList{"1", "2", "3", "4", "5"}));
    QCOMPARE(left(w)->getSelectedRows(), QList<int>{0});

    // a into the front list, back again (to the top of the left list), and in once more.
    press(Qt::Key_Down);
    QCOMPARE(left(w)->getSelectedRows(), QList<int>{1});
    press(Qt::Key_Right, Qt::ControlModifier);
    QCOMPARE(column(right(w), 1), QStringList{"a.mp3"});
    QCOMPARE(focusName(w), QStringLiteral("right table"));
    press(Qt::Key_Left, Qt::ControlModifier);
    QCOMPARE(right(w)->rowCount(), 0);
    QCOMPARE(column(left(w), 1), (QStringList{"a.mp3", "c.mp3", "b.mp3", "d.mp3", "e.mp3"}));
    QCOMPARE(focusName(w), QStringLiteral("left table"));
    press(Qt::Key_Right, Qt::ControlModifier);
    QCOMPARE(column(right(w), 1), QStringList{"a.mp3"});
    QCOMPARE(column(right(w), 0) + column(left(w), 0), (QStringList{"1", "2", "3", "4", "5"}));

    // Back to the left list with Shift+Tab (its buttons are disabled without a selection), then
    // remove d with Delete after the same question the button asks.
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(focusName(w), QStringLiteral("left table"));
    pressUpToFirstRow();     // c
    press(Qt::Key_Down);     // b
    press(Qt::Key_Down);     // d
    QCOMPARE(left(w)->getSelectedRows(), QList<int>{2});
    messageboxtest::clearShownBoxes();
    messageboxtest::queueAnswer(QMessageBox::No);
    press(Qt::Key_Delete);
    QCOMPARE(messageboxtest::shownBoxes().size(), 1);
    QVERIFY(messageboxtest::shownBoxes().at(0).text.startsWith(QStringLiteral("确定删除选中的音乐吗？\n• d.mp3\n\n")));
    QCOMPARE(left(w)->rowCount(), 4);
    messageboxtest::queueAnswer(QMessageBox::Yes);
    press(Qt::Key_Delete);
    QCOMPARE(column(left(w), 1), (QStringList{"c.mp3", "b.mp3", "e.mp3"}));

    // Ctrl+Z brings d back, a second one undoes the move of a into the front list.
    press(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(column(left(w), 1), (QStringList{"c.mp3", "b.mp3", "d.mp3", "e.mp3"}));
    press(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(right(w)->rowCount(), 0);
    QCOMPARE(column(left(w), 1), (QStringList{"a.mp3", "c.mp3", "b.mp3", "d.mp3", "e.mp3"}));

    // Again with keys: a to the front, d removed, c one row down.
    left(w)->setFocus(Qt::TabFocusReason);
    pressUpToFirstRow();
    QCOMPARE(left(w)->getSelectedRows(), QList<int>{0});
    press(Qt::Key_Right, Qt::ControlModifier);
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    pressUpToFirstRow();
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    messageboxtest::queueAnswer(QMessageBox::Yes);
    press(Qt::Key_Delete);
    pressUpToFirstRow();
    press(Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(column(right(w), 1), QStringList{"a.mp3"});
    QCOMPARE(column(left(w), 1), (QStringList{"b.mp3", "c.mp3", "e.mp3"}));

    // Ctrl+S: the question, then the result.
    messageboxtest::clearShownBoxes();
    messageboxtest::queueAnswer(QMessageBox::Yes);
    messageboxtest::queueAnswer(QMessageBox::Ok);
    press(Qt::Key_S, Qt::ControlModifier);
    const QList<messageboxtest::ShownBox> boxes = messageboxtest::shownBoxes();
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes[1].title, QStringLiteral("保存成功"));
    QCOMPARE(card.list(), (QStringList{"a.mp3", "b.mp3", "c.mp3", "e.mp3", "cover.jpg"}));
    QVERIFY(card.fsckClean());

    // After the save there is nothing to undo; F5 asks and reads the card again.
    press(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(column(left(w), 1), (QStringList{"a.mp3", "b.mp3", "c.mp3", "e.mp3"}));
    messageboxtest::clearShownBoxes();
    messageboxtest::queueAnswer(QMessageBox::Yes);
    press(Qt::Key_F5);
    QCOMPARE(messageboxtest::shownBoxes().size(), 1);
    QCOMPARE(messageboxtest::shownBoxes().at(0).text, QStringLiteral("确定要重新读取U盘吗? "));
    QCOMPARE(column(left(w), 1), (QStringList{"a.mp3", "b.mp3", "c.mp3", "e.mp3"}));
}

void MainWindowKeysTest::rowsAfterDeleteAndCtrlEnd()
{
    // More songs than the list shows at once.
    QStringList songs;
    for (int i = 0; i < 120; ++i)
        songs << QStringLiteral("s%1.mp3").arg(i, 3, 10, QLatin1Char('0'));
    // A card is loaded first, so that the window looks for no other; then the list is filled.
    Card card({QStringLiteral("x.mp3")});
    MainWindow w({card.target()});
    w.on_StartupTimer();
    left(w)->setFileList(uitest::records(songs), 0);
    showActive(w);
    auto numbers = [](int count) {
        QStringList n;
        for (int i = 1; i <= count; ++i)
            n << QString::number(i);
        return n;
    };
    auto inView = [](MusicFileTableWidget* table, int row) {
        const QRect cell = table->visualItemRect(table->item(row, MusicFileTableWidget::ColFileName));
        return cell.isValid() && table->viewport()->rect().contains(cell);
    };

    // Twelve songs removed with Delete: the question names them (ten, then how many more) and
    // says when the files go; the numbers close the gap.
    left(w)->setFocus(Qt::TabFocusReason);
    left(w)->setRangeSelected(QTableWidgetSelectionRange(1, 0, 12, MusicFileTableWidget::ColumnCount - 1), true);
    messageboxtest::clearShownBoxes();
    messageboxtest::queueAnswer(QMessageBox::Yes);
    press(Qt::Key_Delete);
    QCOMPARE(messageboxtest::shownBoxes().size(), 1);
    const QString question = messageboxtest::shownBoxes().at(0).text;
    for (int i = 1; i <= 10; ++i)
        QVERIFY2(question.contains(QStringLiteral("• ") + songs.at(i)), qPrintable(question));
    QVERIFY2(!question.contains(songs.at(11)) && question.contains(QStringLiteral("……另有 2 首")), qPrintable(question));
    QVERIFY(question.endsWith(QStringLiteral("歌曲文件在保存到U盘时才会被删除，保存之前按 Ctrl+Z 可以撤销。")));
    QCOMPARE(left(w)->rowCount(), 108);
    QCOMPARE(column(left(w), 0), numbers(108));

    // Undo brings the rows back with their numbers.
    press(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(column(left(w), 1), songs);
    QCOMPARE(column(left(w), 0), numbers(120));

    // Two rows at the top to the end with Ctrl+End: the list shows them where they went.
    left(w)->scrollToTop();
    left(w)->clearSelection();
    left(w)->setRangeSelected(QTableWidgetSelectionRange(0, 0, 1, MusicFileTableWidget::ColumnCount - 1), true);
    press(Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(column(left(w), 1).mid(118), (QStringList{songs.at(0), songs.at(1)}));
    QCOMPARE(left(w)->getSelectedRows(), (QList<int>{118, 119}));
    // Still after the rows in view fitted their heights.
    QTest::qWait(50);
    QVERIFY(inView(left(w), 118));
    QVERIFY(inView(left(w), 119));
    // And back to the top with Ctrl+Home.
    press(Qt::Key_Home, Qt::ControlModifier);
    QTest::qWait(50);
    QVERIFY(inView(left(w), 0));
    QVERIFY(inView(left(w), 1));
}

void MainWindowKeysTest::tabGoesThroughTheControlsInReadingOrder()
{
    Card card({QStringLiteral("a.mp3"), QStringLiteral("b.mp3")});
    MainWindow w({card.target()});
    w.on_StartupTimer();
    showActive(w);
    w.findChild<QWidget*>(QStringLiteral("edit_SelectedDir"))->setFocus(Qt::TabFocusReason);
    QStringList order{focusName(w)};
    for (int i = 0; i < 12; ++i) {
        press(Qt::Key_Tab);
        order << focusName(w);
    }
    // Disabled buttons (the list buttons without a selection) are passed over; after the last
    // control the focus goes round to the first.
    const QStringList expected{"edit_SelectedDir", "btn_SelectDir", "btnReload", "btnAddSeqNum", "btnDelSeqNum",
                               "btn_SortByName", "btnArrangeMenu", "btnSave", "btnParentFolder", "left table",
                               "right table", "btnAbout", "edit_SelectedDir"};
    QCOMPARE(order, expected);

    // With a song selected in the left list its buttons join in, after the table.
    left(w)->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Down);
    QStringList withSelection{focusName(w)};
    for (int i = 0; i < 4; ++i) {
        press(Qt::Key_Tab);
        withSelection << focusName(w);
    }
    QCOMPARE(withSelection, (QStringList{"left table", "musicListFormLeft/btnDeleteFile",
                                         "musicListFormLeft/btnLocateFileInExplor",
                                         "musicListFormLeft/btnPlayMusic", "right table"}));
    // Backwards the same way.
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(focusName(w), QStringLiteral("musicListFormLeft/btnPlayMusic"));
}

void MainWindowKeysTest::keysAreInTheTooltips()
{
    MainWindow w;
    auto tip = [&w](const char* name) { return w.findChild<QWidget*>(QLatin1String(name))->toolTip(); };
    QVERIFY(tip("btnSave").contains(QStringLiteral("Ctrl+S")));
    QVERIFY(tip("btnReload").contains(QStringLiteral("F5")));
    QVERIFY(tip("btnParentFolder").contains(QStringLiteral("Backspace")));
    // The arrangement menu's button and the code-page setting say what they are in words.
    QCOMPARE(w.findChild<QToolButton*>(QStringLiteral("btnArrangeMenu"))->text(), QStringLiteral("更多排序方式"));
    QCOMPARE(w.findChild<QMenu*>(QStringLiteral("menuCodePage"))->title(), QStringLiteral("旧式短文件名的编码"));
    QVERIFY(form(w, "musicListFormLeft")->findChild<QPushButton*>(QStringLiteral("btnDeleteFile"))
                ->toolTip().contains(QStringLiteral("Del")));
    for (const char* key : {"Ctrl+Up", "Ctrl+Down", "Ctrl+Home", "Ctrl+End", "Ctrl+Right", "Ctrl+Left", "Del",
                               "Ctrl+Z"}) {
        QVERIFY2(left(w)->toolTip().contains(QLatin1String(key)), key);
        QVERIFY2(right(w)->toolTip().contains(QLatin1String(key)), key);
    }
    // Each key is one action of the window, with the key the tooltip names.
    QStringList keys;
    for (const QAction* action : w.actions())
        keys << action->shortcut().toString(QKeySequence::PortableText);
    keys.sort();
    QCOMPARE(keys, (QStringList{"Backspace", "Ctrl+Down", "Ctrl+End", "Ctrl+Home", "Ctrl+Left", "Ctrl+Right",
                                "Ctrl+S", "Ctrl+Up", "Ctrl+Z", "Del", "F5"}));
}

void MainWindowKeysTest::tableKeyMoves_data()
{
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QString>("move");   // "up", "down", "top", "bottom"
    QTest::addColumn<QString>("after");  // the rows' names afterwards
    QTest::addColumn<int>("first");      // first row of the moved block; -1: nothing moved
    QTest::newRow("up") << QList<int>{2} << "up" << "a c b d e" << 1;
    QTest::newRow("up at the top") << QList<int>{0} << "up" << "a b c d e" << -1;
    QTest::newRow("block up") << QList<int>{2, 3} << "up" << "a c d b e" << 1;
    QTest::newRow("down") << QList<int>{1} << "down" << "a c b d e" << 2;
    QTest::newRow("down at the bottom") << QList<int>{3, 4} << "down" << "a b c d e" << -1;
    QTest::newRow("scattered up gathers") << QList<int>{1, 3} << "up" << "b d a c e" << 0;
    QTest::newRow("scattered down gathers") << QList<int>{1, 3} << "down" << "a c e b d" << 3;
    QTest::newRow("top") << QList<int>{3, 4} << "top" << "d e a b c" << 0;
    QTest::newRow("bottom") << QList<int>{0, 2} << "bottom" << "b d e a c" << 3;
    QTest::newRow("bottom, already there") << QList<int>{4} << "bottom" << "a b c d e" << -1;
}

void MainWindowKeysTest::tableKeyMoves()
{
    QFETCH(QList<int>, selected);
    QFETCH(QString, move);
    QFETCH(QString, after);
    QFETCH(int, first);
    MusicFileTableWidget table;
    table.setFileList(uitest::records({"a", "b", "c", "d", "e"}), 0);
    QSignalSpy changed(&table, &MusicFileTableWidget::signalItemDraged);
    table.clearSelection();
    for (int row : selected)
        table.selectionModel()->select(table.model()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    int result = -1;
    if (move == QLatin1String("up"))
        result = table.moveSelectedRowsBy(-1);
    else if (move == QLatin1String("down"))
        result = table.moveSelectedRowsBy(+1);
    else if (move == QLatin1String("top"))
        result = table.moveSelectedRowsTo(0);
    else
        result = table.moveSelectedRowsTo(table.rowCount());
    QCOMPARE(result, first);
    QCOMPARE(column(&table, 1).join(' '), after);
    QCOMPARE(changed.count(), first < 0 ? 0 : 1);
    if (first >= 0) {
        QList<int> block;
        for (int i = 0; i < selected.size(); ++i)
            block << first + i;
        QCOMPARE(table.getSelectedRows(), block);   // still selected, as one block
    }
    // The old index goes with its row.
    for (int row = 0; row < table.rowCount(); ++row)
        QCOMPARE(table.item(row, 3)->text().toInt(), QStringLiteral("abcde").indexOf(table.item(row, 1)->text()));
}

void MainWindowKeysTest::undoHistory()
{
    MusicFileTableWidget a, b;
    a.setFileList(uitest::records({"x", "y", "z"}), 0);
    TableHistory history(&a, &b);
    QSignalSpy canUndo(&history, &TableHistory::canUndoChanged);
    QVERIFY(!history.canUndo());

    // Drop marks are no change.
    a.highlightDropRow(1, true, true);
    QCoreApplication::processEvents();
    QVERIFY(!history.canUndo());
    a.clearDropHighlight();

    // Two changes in one turn of the event loop are one step.
    uitest::moveToFront(&a, &b, 0);
    a.item(0, 1)->setText(QStringLiteral("1-y"));
    QCoreApplication::processEvents();
    QVERIFY(history.canUndo());
    QCOMPARE(canUndo.count(), 1);
    a.item(1, 1)->setText(QStringLiteral("2-z"));
    // Undone before the event loop turned: the pending change is kept first, then undone.
    QVERIFY(history.undo());
    QCOMPARE(column(&a, 1), (QStringList{"1-y", "z"}));
    QCOMPARE(column(&b, 1), QStringList{"x"});
    QVERIFY(history.undo());
    QCOMPARE(column(&a, 1), (QStringList{"x", "y", "z"}));
    QCOMPARE(column(&a, 3), (QStringList{"0", "1", "2"}));
    QCOMPARE(column(&a, 0), (QStringList{"1", "2", "3"}));
    QVERIFY(a.item(0, 0)->font().bold());   // the number cells look as before
    QCOMPARE(a.item(0, 0)->textAlignment(), int(Qt::AlignHCenter | Qt::AlignVCenter));
    QCOMPARE(b.rowCount(), 0);
    QVERIFY(!history.undo());
    QCoreApplication::processEvents();   // the restore itself is not recorded
    QVERIFY(!history.canUndo());

    // A reset (a folder loaded) forgets the history.
    a.item(0, 1)->setText(QStringLiteral("w"));
    QCoreApplication::processEvents();
    QVERIFY(history.canUndo());
    history.reset();
    QVERIFY(!history.canUndo());
    QVERIFY(!history.undo());
    QCOMPARE(column(&a, 1), (QStringList{"w", "y", "z"}));

    // Only the last `limit` changes can be undone.
    TableHistory short_(&a, &b, 2);
    for (const char* name : {"p", "q", "r"}) {
        a.item(2, 1)->setText(QLatin1String(name));
        QCoreApplication::processEvents();
    }
    QVERIFY(short_.undo());
    QVERIFY(short_.undo());
    QVERIFY(!short_.undo());
    QCOMPARE(a.item(2, 1)->text(), QStringLiteral("p"));
}

void MainWindowKeysTest::keysWaitWhileASaveRuns()
{
    Card card({QStringLiteral("a.mp3"), QStringLiteral("b.mp3"), QStringLiteral("c.mp3")});
    MainWindow w({card.target()});
    w.on_StartupTimer();
    showActive(w);
    uitest::selectRow(left(w), 1);
    left(w)->setFocus(Qt::TabFocusReason);
    auto trigger = [&w](const char* name) { w.findChild<QAction*>(QLatin1String(name))->trigger(); };

    // A key that reaches its action while work on the card runs (a save, a load) does nothing.
    messageboxtest::clearShownBoxes();
    std::atomic<bool> keysDone{false};
    QTimer::singleShot(0, &w, [&] {
        for (const char* name : {"actionMoveToFront", "actionMoveUp", "actionDeleteSongs", "actionSave",
                                 "actionReload", "actionUndo"})
            trigger(name);
        keysDone = true;
    });
    QCOMPARE(runInBackground(&w, QStringLiteral("t"), QStringLiteral("l"), [&keysDone](TaskProgress&) {
                 while (!keysDone)
                     QThread::msleep(5);
                 return 0;
             }),
             0);
    QVERIFY(messageboxtest::shownBoxes().isEmpty());
    QCOMPARE(column(left(w), 1), (QStringList{"a.mp3", "b.mp3", "c.mp3"}));
    QCOMPARE(right(w)->rowCount(), 0);

    // Afterwards the keys work again.
    trigger("actionMoveToFront");
    QCOMPARE(column(right(w), 1), QStringList{"b.mp3"});
}

QTEST_MAIN(MainWindowKeysTest)
#include "test_mainwindow_keys.moc"
