// The song table and the song list form: filling and reading back, drops within and between
// tables, the drop mark, the per-file buttons.
#include "ui_support/messageboxes.h"
#include "library/musicfilemgr.h"
#include "support/fat_image.h"
#include "ui/fileactions.h"
#include "ui/musicfiletablewidget.h"
#include "ui/musiclistform.h"
#include "ui_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

using uitest::column;
using uitest::records;

namespace {

// Gives numbered names, so names(3, "s") is s0.mp3, s1.mp3, s2.mp3. With n = 0 the list is empty,
// which serves for the empty target table.
QStringList names(int n, const QString& prefix)
{
    QStringList list;
    for (int i = 0; i < n; ++i)
        list << QStringLiteral("%1%2.mp3").arg(prefix).arg(i);
    return list;
}

// Replaces the selection by the rows from first to last, both included, over the full width with
// the hidden columns.
void selectRows(MusicFileTableWidget* table, int first, int last)
{
    table->clearSelection();
    table->setRangeSelected(QTableWidgetSelectionRange(first, 0, last, table->columnCount() - 1), true);
}

} // namespace

// A drag is played without the mouse through the table's own steps, in the order a real one takes:
// on_cellPressed, the selection, trackDragOver for the row under the pointer, then dropRowsFrom on
// the target with the source as argument. The old index in hidden column 3 identifies a row
// wherever it goes, so most checks of the order read that column.
class SongTableTest : public QObject {
    Q_OBJECT

private slots:
    void init() { messageboxtest::startAnswering(); }
    void cleanup() { messageboxtest::stopAnswering(); }

    void fillAndReadBack();
    void dropWithinTable_data();
    void dropWithinTable();
    void dropBetweenTables_data();
    void dropBetweenTables();
    void dropMarkFollowsPointer();
    void deleteSelectedKeepsNumbers();
    void formButtonsFollowSelection();
    void formDeleteAsksFirst_data();
    void formDeleteAsksFirst();
    void formLocateAndPlayUseOldIndex();
    void formPlayFromImageCopiesOut();
    void formTellsWhenNothingOpensTheFile_data();
    void formTellsWhenNothingOpensTheFile();
    void newListIsShownFromItsTop();
};

// Goes from records to cells and back, with edits made in the cells in between, which must show up
// in the records read.
void SongTableTest::fillAndReadBack()
{
    MusicFileTableWidget table;
    QCOMPARE(table.columnCount(), 4);
    QCOMPARE(table.horizontalHeaderItem(0)->text(), QStringLiteral("顺序"));
    QCOMPARE(table.horizontalHeaderItem(1)->text(), QStringLiteral("文件名"));
    QCOMPARE(table.horizontalHeaderItem(2)->text(), QStringLiteral("   时长   "));
    QCOMPARE(table.horizontalHeaderItem(3)->text(), QStringLiteral("old index"));
    QVERIFY(table.isColumnHidden(2) && table.isColumnHidden(3));
    QVERIFY(!table.isColumnHidden(0) && !table.isColumnHidden(1));
    QCOMPARE(table.dragDropMode(), QAbstractItemView::DragDrop);
    QCOMPARE(table.selectionBehavior(), QAbstractItemView::SelectRows);

    QList<SongFileRecord> in = records({"a.mp3", "b.mp3", "c.mp3"});
    // 7 differs from the row's position, so the check of column 3 shows that the record's index is
    // used and not the row number.
    in[1].setOldIndex(7);
    // The second argument is the number before the first one: 4 gives 5, 6, 7.
    table.setFileList(in, 4);
    QCOMPARE(column(&table, 0), (QStringList{"5", "6", "7"}));
    QCOMPARE(column(&table, 1), (QStringList{"a.mp3", "b.mp3", "c.mp3"}));
    QCOMPARE(column(&table, 2), (QStringList{"00:00:00", "00:00:00", "00:00:00"}));
    QCOMPARE(column(&table, 3), (QStringList{"0", "7", "2"}));
    // The number column is made by the table itself and cannot be edited by the user.
    QVERIFY(!(table.item(0, 0)->flags() & Qt::ItemIsEditable));
    QVERIFY(table.item(0, 0)->font().bold());
    QCOMPARE(table.item(0, 0)->textAlignment(), int(Qt::AlignHCenter | Qt::AlignVCenter));

    // A second fill replaces the rows.
    table.setFileList(records({"x.mp3"}), 0);
    QCOMPARE(column(&table, 1), QStringList{"x.mp3"});

    table.setFileList(in, 0);
    // One edit to a name and one to an old index, in different rows, to see how each is read back.
    table.item(2, 1)->setText(QStringLiteral("01-c.mp3"));
    table.item(1, 3)->setText(QStringLiteral("junk"));
    QList<SongFileRecord> out;
    out.append(SongFileRecord());   // rows are appended behind what the list holds
    // The result counts the 3 rows added, while the list has 4 entries with the one it held
    // before. Row r therefore lands at out[r + 1].
    QCOMPARE(table.getFileList(out), 3);
    QCOMPARE(out.size(), 4);
    QCOMPARE(out[3].fileName, QStringLiteral("01-c.mp3"));
    // An edited name goes into both name fields; the old index is what still ties the record to
    // the loaded file.
    QCOMPARE(out[3].newFileName, QStringLiteral("01-c.mp3"));
    QCOMPARE(out[3].oldIndex, 2);
    QCOMPARE(out[2].oldIndex, 0);   // not a number
    QCOMPARE(out[1].duration, QStringLiteral("00:00:00"));
}

// Five rows with old indexes 0 to 4. "press" is the row where the drag began, "hover" the row
// under the pointer at the drop, with -1 for the space below the last row.
void SongTableTest::dropWithinTable_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("press");
    QTest::addColumn<int>("hover");
    QTest::addColumn<QStringList>("order");   // old indexes after the drop

    // The press on row 2 lies above the hover on row 4, so the move goes down and the rows land
    // below it: taking out 2 and 3 leaves 0, 1, 4, and they follow the 4.
    QTest::newRow("down onto row 4: below it") << 2 << 3 << 2 << 4 << QStringList{"0", "1", "4", "2", "3"};
    QTest::newRow("up onto row 0: above it") << 2 << 3 << 2 << 0 << QStringList{"2", "3", "0", "1", "4"};
    QTest::newRow("below the last row: appended") << 1 << 2 << 1 << -1 << QStringList{"0", "3", "4", "1", "2"};
    // Dropping a block onto one of its own rows must change nothing, although the pointer moved
    // down from the pressed row.
    QTest::newRow("onto one of themselves") << 2 << 3 << 2 << 3 << QStringList{"0", "1", "2", "3", "4"};
    // Pressed on the lower row of the block. The move goes up, so the block lands above row 1 and
    // keeps its inner order: 0, then 3 and 4, then 1 and 2.
    QTest::newRow("up onto row 1") << 3 << 4 << 4 << 1 << QStringList{"0", "3", "4", "1", "2"};
}

void SongTableTest::dropWithinTable()
{
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(int, press);
    QFETCH(int, hover);
    QFETCH(QStringList, order);

    MusicFileTableWidget table;
    table.setObjectName(QStringLiteral("tblFileSeq"));
    table.setFileList(records(names(5, "s")), 0);
    QSignalSpy dragged(&table, &MusicFileTableWidget::signalItemDraged);
    // The pressed row is what the direction of the move is judged by, so it has to be set before
    // the drag is tracked.
    table.on_cellPressed(press, 1);
    selectRows(&table, first, last);
    table.trackDragOver(hover, &table);
    QCOMPARE(table.getSelectedRows().size(), last - first + 1);   // a drag within keeps the selection
    table.dropRowsFrom(&table);

    // One signal for the whole drop, not one for each row moved.
    QCOMPARE(dragged.count(), 1);
    QCOMPARE(table.rowCount(), 5);
    QCOMPARE(column(&table, 3), order);
    // Every row still carries its own name with its old index.
    for (int row = 0; row < 5; ++row)
        QCOMPARE(table.item(row, 1)->text(), QStringLiteral("s%1.mp3").arg(table.item(row, 3)->text()));
    // The moved rows are selected, contiguous, in their old relative order.
    const QList<int> selected = table.getSelectedRows();
    QCOMPARE(selected.size(), last - first + 1);
    for (int k = 0; k < selected.size(); ++k) {
        // The block may start anywhere, but its rows must follow one another, and the k-th of them
        // must be the one from old row first + k.
        QCOMPARE(selected[k], selected[0] + k);
        QCOMPARE(table.item(selected[k], 3)->text(), QString::number(first + k));
    }
    // No drop mark stays behind, neither in the cells' backgrounds nor in the remembered row.
    QVERIFY(!uitest::hasDropMark(&table));
    QCOMPARE(table.highlightRow(), -1);
}

// Between tables the direction of the pointer says nothing, so the place depends on the target
// row: above it, except for the last row, where the rows go after it. Otherwise a drop on a row
// could not reach the end.
void SongTableTest::dropBetweenTables_data()
{
    QTest::addColumn<int>("targetRows");
    QTest::addColumn<int>("hover");
    QTest::addColumn<QStringList>("targetOrder");
    QTest::addColumn<bool>("markAtTop");

    // Left rows 1 and 3 (old indexes 1, 3) go into the right table (old indexes 10, 11, 12).
    QTest::newRow("onto the last row: after it") << 3 << 2 << QStringList{"10", "11", "12", "1", "3"} << false;
    QTest::newRow("onto another row: above it") << 3 << 1 << QStringList{"10", "1", "3", "11", "12"} << true;
    QTest::newRow("onto row 0: above it") << 3 << 0 << QStringList{"1", "3", "10", "11", "12"} << true;
    // markAtTop does not matter where hover is -1, as there is no row to carry a mark and the
    // check is skipped.
    QTest::newRow("below the last row: appended") << 3 << -1 << QStringList{"10", "11", "12", "1", "3"} << true;
    QTest::newRow("into an empty table") << 0 << -1 << QStringList{"1", "3"} << true;
    // The single row is first and last at once: the rows go after it, as for a last row, but the
    // mark is drawn on its upper edge, as for a first one.
    QTest::newRow("one-row table: mark on top, rows below") << 1 << 0 << QStringList{"10", "1", "3"} << true;
}

void SongTableTest::dropBetweenTables()
{
    QFETCH(int, targetRows);
    QFETCH(int, hover);
    QFETCH(QStringList, targetOrder);
    QFETCH(bool, markAtTop);

    MusicFileTableWidget left;
    MusicFileTableWidget right;
    left.setObjectName(QStringLiteral("left"));
    right.setObjectName(QStringLiteral("right"));
    left.setFileList(records(names(5, "s")), 0);
    // Indexes from 10 on keep the target's rows apart from the 0 to 4 of the source when the
    // merged order is read.
    QList<SongFileRecord> rightRecords = records(names(targetRows, "t"));
    for (int i = 0; i < rightRecords.size(); ++i)
        rightRecords[i].setOldIndex(10 + i);
    right.setFileList(rightRecords, 0);
    right.on_cellPressed(0, 0);   // an old press in the target must not count as a move downwards
    QSignalSpy leftSignal(&left, &MusicFileTableWidget::signalItemDraged);
    QSignalSpy rightSignal(&right, &MusicFileTableWidget::signalItemDraged);

    left.on_cellPressed(1, 1);
    // Rows 1 and 3 with a gap between them: the selection need not be contiguous, but the rows
    // arrive side by side.
    left.setRangeSelected(QTableWidgetSelectionRange(1, 0, 1, 3), true);
    left.setRangeSelected(QTableWidgetSelectionRange(3, 0, 3, 3), true);
    left.trackDragOver(-1, &left);            // the pointer leaves the source over no row
    right.trackDragOver(hover, &left);
    // A drag from another table wipes out the earlier press in the target, so the rule for moves
    // within one table cannot apply.
    QCOMPARE(right.pressRow(), -1);
    if (hover >= 0) {
        // The mark is a textured background brush. The texture's first or last pixel row is red
        // and marks the edge where the rows are to land; the opposite edge has the highlight
        // colour.
        const QBrush mark = right.item(hover, 0)->background();
        QCOMPARE(mark.style(), Qt::TexturePattern);
        const QImage image = mark.textureImage();
        const int redRow = markAtTop ? 0 : image.height() - 1;
        const int blueRow = markAtTop ? image.height() - 1 : 0;
        QCOMPARE(image.pixel(5, redRow), qRgb(255, 0, 0));
        QCOMPARE(image.pixel(5, blueRow), qRgb(193, 210, 240));
    }
    right.dropRowsFrom(&left);

    QCOMPARE(rightSignal.count(), 1);
    QCOMPARE(leftSignal.count(), 0);   // the target emits, not the source
    QCOMPARE(column(&right, 3), targetOrder);
    // The rows have left the source, and those that stay keep their order.
    QCOMPARE(column(&left, 3), (QStringList{"0", "2", "4"}));
    QCOMPARE(column(&left, 1), (QStringList{"s0.mp3", "s2.mp3", "s4.mp3"}));
    // The rows that moved up into the gaps must not inherit the selection.
    QCOMPARE(left.getSelectedRows().size(), 0);
    const QList<int> selected = right.getSelectedRows();
    QCOMPARE(selected.size(), 2);
    QCOMPARE(right.item(selected[0], 1)->text(), QStringLiteral("s1.mp3"));
    QCOMPARE(right.item(selected[1], 1)->text(), QStringLiteral("s3.mp3"));
    QVERIFY(!uitest::hasDropMark(&left));
    QVERIFY(!uitest::hasDropMark(&right));
    // The moved rows keep their look (the bold number column) and hidden columns.
    QVERIFY(right.item(selected[0], 0)->font().bold());
    QCOMPARE(right.item(selected[0], 2)->text(), QStringLiteral("00:00:00"));
}

namespace {
// The table's own handler of a drag leaving it.
struct DragLeaving : MusicFileTableWidget {
    using MusicFileTableWidget::dragLeaveEvent;
};
} // namespace

// Follows the mark through a drag: one row at a time, none below the last row, and gone once the
// pointer leaves in either of the two ways.
void SongTableTest::dropMarkFollowsPointer()
{
    DragLeaving table;
    table.setFileList(records(names(4, "s")), 0);
    table.on_cellPressed(1, 1);
    selectRows(&table, 1, 1);
    int marked = 0;
    // Covers rows above and below the selected row 1, a return to row 2, the space below the rows,
    // and the selected row itself.
    for (int hover : {0, 2, 3, 2, -1, 1}) {
        table.trackDragOver(hover, &table);
        marked = 0;
        // Counting over the whole table shows that the mark was taken off the former row, not just
        // put on the new one.
        for (int row = 0; row < table.rowCount(); ++row)
            marked += table.item(row, 1)->background().style() == Qt::TexturePattern ? 1 : 0;
        QCOMPARE(marked, hover >= 0 ? 1 : 0);
        QCOMPARE(table.highlightRow(), hover);
    }
    // A drag that goes on to the other table takes its mark along. (Qt hands a drag's leave
    // only to the target of a real drag, so the table's handler is called as Qt calls it.)
    QDragLeaveEvent dragLeave;
    table.dragLeaveEvent(&dragLeave);
    QVERIFY(!uitest::hasDropMark(&table));
    QCOMPARE(table.highlightRow(), -1);
    // Sets a fresh mark, so that the plain leave event below has something to clear.
    table.trackDragOver(2, &table);
    QVERIFY(uitest::hasDropMark(&table));
    // Leaving the table clears the mark.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&table, &leave);
    QVERIFY(!uitest::hasDropMark(&table));
    QCOMPARE(table.highlightRow(), -1);
    // Row 1 was the last one marked in the loop; its cell must be back to plain white, not merely
    // without texture.
    QCOMPARE(table.item(1, 1)->background().color(), QColor(255, 255, 255));
}

// Deletes rows 1, 3 and 4 in one go. With a gap in the selection, removing one row shifts those
// behind it, and the wrong rows would go if the shift were not allowed for.
void SongTableTest::deleteSelectedKeepsNumbers()
{
    MusicFileTableWidget table;
    table.setFileList(records(names(5, "s")), 0);
    table.setRangeSelected(QTableWidgetSelectionRange(1, 0, 1, 3), true);
    table.setRangeSelected(QTableWidgetSelectionRange(3, 0, 4, 3), true);
    QSignalSpy dragged(&table, &MusicFileTableWidget::signalItemDraged);
    table.deleteSelectedFiles();
    QCOMPARE(column(&table, 1), (QStringList{"s0.mp3", "s2.mp3"}));
    QCOMPARE(column(&table, 0), (QStringList{"1", "3"}));   // gaps stay until the next renumbering
    // Deleting is not a drop, so the signal for moved rows must stay silent.
    QCOMPARE(dragged.count(), 0);
    // Here the argument is itself the first number, giving 7 and 8, unlike in setFileList, where 4
    // made the first row 5.
    table.updateItemSeqNum(7);
    QCOMPARE(column(&table, 0), (QStringList{"7", "8"}));
}

// Deleting works on one row or more, locating and playing on exactly one. The buttons must follow
// the selection, also when it vanishes with its rows.
void SongTableTest::formButtonsFollowSelection()
{
    MusicListForm form;
    MusicFileTableWidget* table = form.getTableWidget();
    QCOMPARE(table->objectName(), QStringLiteral("tblFileSeq"));
    auto* del = form.findChild<QPushButton*>(QStringLiteral("btnDeleteFile"));
    auto* locate = form.findChild<QPushButton*>(QStringLiteral("btnLocateFileInExplor"));
    auto* play = form.findChild<QPushButton*>(QStringLiteral("btnPlayMusic"));
    // Checked before the first use, as findChild gives null for a missing or renamed button.
    QVERIFY(del && locate && play);
    QCOMPARE(del->text(), QStringLiteral("删除选中的文件"));
    QCOMPARE(locate->text(), QStringLiteral("定位到文件"));
    QCOMPARE(play->text(), QStringLiteral("播放"));
    QCOMPARE(del->minimumHeight(), 30);   // as wide as its text needs (see the main window's test at 800×600)
    QCOMPARE(table->font().family(), QStringLiteral("华文楷体"));
    QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(table->verticalScrollMode(), QAbstractItemView::ScrollPerPixel);

    table->setFileList(records(names(3, "s")), 0);
    // first = -1 stands for no selection. The last case goes from two rows back to one, so the
    // buttons for a single file must come on again.
    const struct {
        int first, last;
        bool del, one;
    } cases[] = {{-1, -1, false, false}, {1, 1, true, true}, {0, 1, true, false}, {2, 2, true, true}};
    for (const auto& c : cases) {
        table->clearSelection();
        if (c.first >= 0)
            selectRows(table, c.first, c.last);
        QCOMPARE(del->isEnabled(), c.del);
        QCOMPARE(locate->isEnabled(), c.one);
        QCOMPARE(play->isEnabled(), c.one);
    }
    // Removing the selected rows disables the buttons again.
    selectRows(table, 0, 1);
    table->deleteSelectedFiles();
    QVERIFY(!del->isEnabled());
    QVERIFY(!locate->isEnabled());
}

// NoButton stands for a box closed without a choice, which must count as a refusal: the row stays.
void SongTableTest::formDeleteAsksFirst_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("left");
    QTest::newRow("确定删除") << int(QMessageBox::Yes) << QStringList{"s0.mp3", "s2.mp3"};
    QTest::newRow("取消") << int(QMessageBox::No) << QStringList{"s0.mp3", "s1.mp3", "s2.mp3"};
    QTest::newRow("closed") << int(QMessageBox::NoButton) << QStringList{"s0.mp3", "s1.mp3", "s2.mp3"};
}

// Confirming removes the row from the table; as the box itself says, the file on the card goes at
// the next save.
void SongTableTest::formDeleteAsksFirst()
{
    QFETCH(int, answer);
    QFETCH(QStringList, left);
    MusicListForm form;
    MusicFileTableWidget* table = form.getTableWidget();
    table->setFileList(records(names(3, "s")), 0);
    // Row 1 is s1.mp3, the name that the question has to list.
    selectRows(table, 1, 1);
    messageboxtest::queueAnswer(QMessageBox::StandardButton(answer));
    QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("btnDeleteFile")), Qt::LeftButton);
    const QList<messageboxtest::ShownBox> boxes = messageboxtest::shownBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].icon, QMessageBox::Question);
    QCOMPARE(boxes[0].title, QStringLiteral("删除文件"));
    QCOMPARE(boxes[0].text, QStringLiteral("确定删除选中的音乐吗？\n• s1.mp3\n\n"
                                           "歌曲文件在保存到U盘时才会被删除，保存之前按 Ctrl+Z 可以撤销。"));
    QVERIFY(boxes[0].buttonTexts.contains(QStringLiteral("确定删除")));
    QVERIFY(boxes[0].buttonTexts.contains(QStringLiteral("取消")));
    QVERIFY(!boxes[0].hasParent);
    QVERIFY(boxes[0].modal);
    QCOMPARE(column(table, 1), left);
}

// Uses the old index as the way from a table row back to the loaded file, and covers the cases
// without such a file: an index outside the list and a form without a manager.
void SongTableTest::formLocateAndPlayUseOldIndex()
{
    // A mounted folder: the row moved elsewhere and renamed in the table still opens the file
    // that was loaded at its old index.
    testsupport::TempDir dir;
    const QString base = QString::fromStdString(dir.path());
    // Empty files are enough here: the loading below still finds three songs.
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) {
        QFile f(base + "/" + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    MusicFileMgr mgr;
    mgr.setBaseDir(base);
    QCOMPARE(mgr.loadFromDir(), 0);
    QCOMPARE(mgr.fileList().size(), 3);

    MusicListForm form;
    form.setMusicFileMgr(&mgr);
    MusicFileTableWidget* table = form.getTableWidget();
    QList<SongFileRecord> rows = records({"01-x.mp3", "02-y.mp3"});
    // Taken from the manager and not written out, because the order in which a mounted folder
    // lists its files is not fixed.
    const QString expected = mgr.fileList().at(2).fileName;
    rows[0].setOldIndex(2);
    rows[1].setOldIndex(9);   // outside the loaded list: nothing happens
    table->setFileList(rows, 0);

    uitest::OpenCatcher catcher;
    selectRows(table, 0, 0);
    QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("btnPlayMusic")), Qt::LeftButton);
    // Opening goes through another program, so the path arrives some time after the click and has
    // to be waited for.
    QTRY_COMPARE(catcher.paths(), QStringList{base + "/" + expected});

    // Without a file manager on the session bus the containing folder is opened.
    QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("btnLocateFileInExplor")), Qt::LeftButton);
    QTRY_COMPARE(catcher.paths().size(), 2);
    QCOMPARE(catcher.paths()[1], QFileInfo(base).absoluteFilePath());

    selectRows(table, 1, 1);
    form.on_btnPlayMusic_clicked();
    form.on_btnLocateFileInExplor_clicked();
    // An absence cannot be waited for. The pause gives an opening started by mistake time to
    // arrive before the count is checked again.
    QTest::qWait(200);
    QCOMPARE(catcher.paths().size(), 2);

    // No manager: nothing happens.
    MusicListForm bare;
    bare.getTableWidget()->setFileList(records({"a.mp3"}), 0);
    selectRows(bare.getTableWidget(), 0, 0);
    bare.on_btnPlayMusic_clicked();
    QTest::qWait(200);
    QCOMPARE(catcher.paths().size(), 2);
    // The quiet cases are quiet for the user too: no message box was shown in the whole test.
    QVERIFY(messageboxtest::shownBoxes().isEmpty());
}

// Exit code 3 gets a message of its own, while 4 is reported with its number. -1 is a marker of
// this table and not an exit code.
void SongTableTest::formTellsWhenNothingOpensTheFile_data()
{
    QTest::addColumn<int>("exitCode");   // -1: no xdg-open at all
    QTest::addColumn<QString>("why");
    QTest::newRow("no program for it") << 3 << QStringLiteral("系统里没有设置打开“a.mp3”的程序。");
    QTest::newRow("the program failed") << 4 << QStringLiteral("打开“a.mp3”的程序报告失败（xdg-open 退出码 4）。");
    QTest::newRow("no xdg-open") << -1 << QStringLiteral("找不到用来打开文件的 xdg-open（软件包 xdg-utils）。");
}

// Plays and locates the same song while opening fails in the way the row asks for, and expects one
// warning with its reason for each action.
void SongTableTest::formTellsWhenNothingOpensTheFile()
{
    QFETCH(int, exitCode);
    QFETCH(QString, why);
    testsupport::TempDir dir;
    const QString base = QString::fromStdString(dir.path());
    QFile song(base + "/a.mp3");
    QVERIFY(song.open(QIODevice::WriteOnly));
    MusicFileMgr mgr;
    mgr.setBaseDir(base);
    QCOMPARE(mgr.loadFromDir(), 0);
    MusicListForm form;
    form.setMusicFileMgr(&mgr);
    form.getTableWidget()->setFileList(mgr.fileList(), 0);
    selectRows(form.getTableWidget(), 0, 0);

    // A pointer, because the row without xdg-open must not have a catcher at all; in the other
    // rows it lives until the test ends.
    std::unique_ptr<uitest::OpenCatcher> catcher;
    // Remembered for putting it back below, since the environment belongs to the whole process and
    // later tests need it.
    const QByteArray path = qgetenv("PATH");
    // The catcher answers with the row's exit code. Without one, PATH points at the song folder,
    // which holds a.mp3 and no program, so nothing can be started.
    if (exitCode >= 0)
        catcher = std::make_unique<uitest::OpenCatcher>(exitCode);
    else
        qputenv("PATH", QFile::encodeName(base));   // nothing to start
    form.on_btnPlayMusic_clicked();
    // Waits for the first box before the next action, which fixes the order of the two boxes for
    // the checks below.
    QTRY_COMPARE(messageboxtest::shownBoxes().size(), 1);
    form.on_btnLocateFileInExplor_clicked();   // no file manager answers, and the folder does not open
    QTRY_COMPARE(messageboxtest::shownBoxes().size(), 2);
    qputenv("PATH", path);

    const QList<messageboxtest::ShownBox> boxes = messageboxtest::shownBoxes();
    QCOMPARE(boxes[0].icon, QMessageBox::Warning);
    QCOMPARE(boxes[0].title, QStringLiteral("播放失败"));
    QCOMPARE(boxes[0].text, QStringLiteral("没有程序能播放这个文件。\n原因：") + why);
    QCOMPARE(boxes[1].title, QStringLiteral("定位失败"));
    // Just the start is compared, as the reason after it depends on the row.
    QVERIFY2(boxes[1].text.startsWith(QStringLiteral("没有文件管理器能显示这个文件。\n原因：")), qPrintable(boxes[1].text));
}

// A song inside an image has no path that a player could open, so playing must first copy it out
// to the host, under its own name.
void SongTableTest::formPlayFromImageCopiesOut()
{
    testsupport::TempDir dir;
    const std::string img = dir.file("card.img");
    QVERIFY(testsupport::makeFat32Image(img));
    testsupport::makeDir(img, "/Music");
    testsupport::putFile(img, "/Music/歌曲一.mp3", "first song");
    testsupport::putFile(img, "/Music/two.mp3", "second song");

    MusicFileMgr mgr;
    // The image file and the folder inside it are joined by "::".
    mgr.setBaseDir(QString::fromStdString(img) + "::/Music");
    QCOMPARE(mgr.loadFromDir(), 0);
    QCOMPARE(mgr.fileList().size(), 2);

    MusicListForm form;
    form.setMusicFileMgr(&mgr);
    form.getTableWidget()->setFileList(mgr.fileList(), 0);
    uitest::OpenCatcher catcher;
    selectRows(form.getTableWidget(), 0, 0);
    form.on_btnPlayMusic_clicked();
    QTRY_COMPARE(catcher.paths().size(), 1);
    const QString copy = catcher.paths()[0];
    QVERIFY(copy.startsWith(playCacheFolder() + "/"));
    // The name is kept, Chinese characters included, so the player shows the song's real name and
    // sees its extension.
    QCOMPARE(QFileInfo(copy).fileName(), mgr.fileList().at(0).fileName);
    QFile f(copy);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Comparing the content shows that the copy is the selected song and not the other one.
    QCOMPARE(f.readAll(), QByteArray("first song"));

    // Locate reveals the image file itself (here: its folder, as no file manager answers).
    form.on_btnLocateFileInExplor_clicked();
    QTRY_COMPARE(catcher.paths().size(), 2);
    QCOMPARE(catcher.paths()[1], QFileInfo(QString::fromStdString(dir.path())).absoluteFilePath());
}

void SongTableTest::newListIsShownFromItsTop()
{
    // A list scrolled to its end, then filled anew (a reload after a save): the view and its
    // scroll bar both stand at the top.
    MusicFileTableWidget table;
    table.resize(400, 200);
    // Shown for real, since scroll ranges and row positions follow from the laid-out view.
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    // 200 rows are far more than a height of 200 pixels can hold, so there is something to scroll.
    table.setFileList(records(names(200, "s")), 0);
    // Lets the event loop run, so that pending layout work is done before the scrolling.
    QTest::qWait(50);
    table.scrollToBottom();
    QTest::qWait(50);
    // Makes sure that the view really left the top; without that the checks after the second fill
    // would prove nothing.
    QVERIFY(table.verticalScrollBar()->value() > 0);
    QVERIFY(table.rowAt(0) > 0);
    table.setFileList(records(names(200, "t")), 0);
    QTest::qWait(50);
    // Asked in three ways because the scroll bar and the rows can disagree: the bar's value, the
    // row found at the upper edge, and the place of the first row's cell.
    QCOMPARE(table.verticalScrollBar()->value(), 0);
    QCOMPARE(table.rowAt(0), 0);
    QCOMPARE(table.visualItemRect(table.item(0, 1)).top(), 0);
}

QTEST_MAIN(SongTableTest)
#include "test_songtable.moc"
