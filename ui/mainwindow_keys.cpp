// Keyboard use of the main window: the keys of the commands (shown in the tooltips), moving the
// selected songs with the keyboard, undoing changes of the lists before a save, the Tab order and
// the names and descriptions that screen readers announce.
#include "ui/mainwindow.h"

#include "ui/backgroundtask.h"
#include "ui/folderlistwidget.h"
#include "ui/musicfiletablewidget.h"
#include "ui/musiclistform.h"
#include "ui/tablehistory.h"
#include "ui_mainwindow.h"

#include <QAction>
#include <QCheckBox>
#include <QDebug>
#include <QKeySequence>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

namespace {

// Renders a shortcut in Qt's portable form, so the text reads the same on each platform and in
// each language, for example "Ctrl+Up" or "Del". Tooltips, table help and the forms' delete text
// all take their key names from here.
QString keyText(const QKeySequence& key)
{
    return key.toString(QKeySequence::PortableText);
}

// "text (key)" for a tooltip.
QString withKey(const QString& text, const QKeySequence& key)
{
    return QStringLiteral("%1 (%2)").arg(text, keyText(key));
}

// Copies both strings into the widget and doesn't test the pointer, so a caller that may have no
// widget must check first, as setupKeyboard() does for the arrange button.
void describe(QWidget* widget, const QString& name, const QString& description)
{
    widget->setAccessibleName(name);
    widget->setAccessibleDescription(description);
}

} // namespace

// The action belongs to the window and runs the slot, a member function without arguments, when
// the key is pressed. setupFolderList() uses it too, for Backspace.
QAction* MainWindow::addKey(const QString& objectName, const QKeySequence& key, void (MainWindow::*slot)())
{
    auto* action = new QAction(this);
    action->setObjectName(objectName);
    action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    // While a save or a load runs the window takes no input; its keys wait for the end too.
    connect(action, &QAction::triggered, this, [this, slot] {
        // Tested when the key is pressed, not when the action is made. A key pressed during a task
        // is dropped, not queued, so it has to be pressed again afterwards.
        if (!backgroundTaskRunning())
            (this->*slot)();
    });
    // A shortcut works only once its action is added to a widget; being a child of the window is
    // not enough.
    addAction(action);
    return action;
}

// Runs after the undo button, the leftovers check box and the widgets of setupFolderList() have
// been created, because it describes the first two and puts them all in the Tab order. Within it,
// tooltips come before descriptions, which copy their text.
void MainWindow::setupKeyboard()
{
    // Created before the undo key is registered, so on_keyUndo() can use it without a null test.
    _tableHistory = new TableHistory(leftTable(), rightTable(), 100, this);

    // Each key is defined once and used for both the action and the help texts, so changing it
    // here keeps the two in step.
    const QKeySequence keyDelete(Qt::Key_Delete);
    const QKeySequence keyUp(Qt::CTRL | Qt::Key_Up), keyDown(Qt::CTRL | Qt::Key_Down);
    const QKeySequence keyTop(Qt::CTRL | Qt::Key_Home), keyBottom(Qt::CTRL | Qt::Key_End);
    const QKeySequence keyFront(Qt::CTRL | Qt::Key_Right), keyBack(Qt::CTRL | Qt::Key_Left);
    const QKeySequence keySave(Qt::CTRL | Qt::Key_S), keyReload(Qt::Key_F5), keyUndo(Qt::CTRL | Qt::Key_Z);

    addKey(QStringLiteral("actionDeleteSongs"), keyDelete, &MainWindow::on_keyDeleteSongs);
    addKey(QStringLiteral("actionMoveUp"), keyUp, &MainWindow::on_keyMoveUp);
    addKey(QStringLiteral("actionMoveDown"), keyDown, &MainWindow::on_keyMoveDown);
    addKey(QStringLiteral("actionMoveTop"), keyTop, &MainWindow::on_keyMoveTop);
    addKey(QStringLiteral("actionMoveBottom"), keyBottom, &MainWindow::on_keyMoveBottom);
    addKey(QStringLiteral("actionMoveToFront"), keyFront, &MainWindow::on_keyMoveToFront);
    addKey(QStringLiteral("actionMoveBack"), keyBack, &MainWindow::on_keyMoveBack);
    addKey(QStringLiteral("actionSave"), keySave, &MainWindow::on_keySave);
    addKey(QStringLiteral("actionReload"), keyReload, &MainWindow::on_keyReload);
    addKey(QStringLiteral("actionUndo"), keyUndo, &MainWindow::on_keyUndo);

    for (MusicFileTableWidget* table : {leftTable(), rightTable()}) {
        // Reached with Tab like every other control; Tab leaves the table instead of walking its cells.
        table->setFocusPolicy(Qt::StrongFocus);
        table->setTabKeyNavigation(false);
    }

    // Tooltips name the keys.
    _saveToolTip = withKey(tr("把两个列表的顺序保存到U盘"), keySave);
    ui->btnSave->setToolTip(_saveToolTip);
    ui->btnReload->setToolTip(withKey(tr("重新读取U盘上的歌曲，放弃未保存的改动"), keyReload));
    ui->btn_SelectDir->setToolTip(tr("选择U盘或SD卡上的一个目录"));
    ui->btnAddSeqNum->setToolTip(tr("在每个文件名前加上它的序号"));
    ui->btnDelSeqNum->setToolTip(tr("去掉文件名前的序号"));
    ui->btn_SortByName->setToolTip(tr("两个列表各自按文件名排序"));
    ui->btnAbout->setToolTip(tr("关于本软件"));
    // One arg() call with eight texts fills the markers in a single pass: %1 becomes "Ctrl+Up", %7
    // "Del" and %8 "Ctrl+Z". The order of the arguments must match the numbers in the translated
    // text.
    const QString tableKeys = tr("%1 / %2：选中的歌曲上移 / 下移一行\n"
                                 "%3 / %4：移到最前 / 最后\n"
                                 "%5：移到前置列表，%6：移回当前U盘歌曲\n"
                                 "%7：删除选中的歌曲\n"
                                 "%8：撤销上一次改动")
                                  .arg(keyText(keyUp), keyText(keyDown), keyText(keyTop), keyText(keyBottom),
                                       keyText(keyFront), keyText(keyBack), keyText(keyDelete), keyText(keyUndo));
    leftTable()->setToolTip(tableKeys);
    rightTable()->setToolTip(tableKeys);
    for (MusicListForm* form : {ui->musicListFormLeft, ui->musicListFormRight})
        form->setDeleteKeyText(keyText(keyDelete));

    // Names and descriptions for screen readers.
    describe(ui->edit_SelectedDir, tr("歌曲目录"), tr("当前读取的U盘或SD卡目录"));
    // The description is a copy of the tooltip as it stands now; a later setToolTip() doesn't
    // change what is announced.
    describe(ui->btn_SelectDir, tr("选择目录"), ui->btn_SelectDir->toolTip());
    describe(ui->btnReload, tr("重新读取"), ui->btnReload->toolTip());
    describe(ui->btnAddSeqNum, tr("文件名加序号"), ui->btnAddSeqNum->toolTip());
    describe(ui->btnDelSeqNum, tr("去掉序号"), ui->btnDelSeqNum->toolTip());
    describe(ui->btn_SortByName, tr("按文件名排序"), ui->btn_SortByName->toolTip());
    // This button is looked up by its object name and may be absent. Renaming it elsewhere would
    // silently drop its description here and its place in the Tab order below.
    if (auto* arrange = findChild<QToolButton*>(QStringLiteral("btnArrangeMenu")))
        describe(arrange, tr("更多排序方式"), tr("按拼音、标签、时间、随机或倒序排列歌曲"));
    describe(ui->btnSave, tr("保存"), ui->btnSave->toolTip());
    describe(_btnUndo, tr("撤销保存"), _btnUndo->toolTip());
    describe(_checkDeleteLeftovers, tr("保存时删除这些文件"), tr("保存时也删除列表下面提到的不是歌曲的文件"));
    describe(leftTable(), tr("当前U盘歌曲"), tr("目录中的歌曲，按播放顺序排列。") + QLatin1Char('\n') + tableKeys);
    describe(rightTable(), tr("前置列表"), tr("这些歌曲排在当前U盘歌曲之前播放。") + QLatin1Char('\n') + tableKeys);
    describe(ui->lableNoMusicTips, tr("没有找到任何歌曲文件!"), tr("目录中没有歌曲或视频文件"));
    describe(ui->label_2, tr("使用提示"), tr("用鼠标拖动或用键盘调整顺序，然后保存"));
    describe(ui->btnAbout, tr("关于"), ui->btnAbout->toolTip());
    describe(ui->label_newVerTips, tr("新版本提示"), tr("有新版本时显示下载链接"));

    // Tab goes through the controls in reading order: tool row, the left list with its buttons,
    // the front list with its buttons, then the bottom row.
    QList<QWidget*> order{ui->edit_SelectedDir, ui->btn_SelectDir, ui->btnReload, ui->btnAddSeqNum,
                          ui->btnDelSeqNum, ui->btn_SortByName};
    if (auto* arrange = findChild<QToolButton*>(QStringLiteral("btnArrangeMenu")))
        order << arrange;
    order << _btnUndo << ui->btnSave;
    order << _btnParentFolder << _folderList;
    order << ui->musicListFormLeft->tabOrderWidgets();
    order << _checkDeleteLeftovers;
    order << ui->musicListFormRight->tabOrderWidgets();
    order << ui->btnAbout << ui->label_newVerTips;
    // The keyboard flag also makes the label accept focus, so it is set before the label is linked
    // into the Tab chain.
    ui->label_newVerTips->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // Links neighbours in pairs: A, B, C gives (A, B), then (B, C). Each call builds on the one
    // before, so the pairs must be set from first to last.
    for (int i = 0; i + 1 < order.size(); ++i)
        setTabOrder(order.at(i), order.at(i + 1));
}

// Chooses the table a key acts on. Focus wins, even if that table has no selection; otherwise a
// selection decides, the left table first. With focus on a button and rows selected in both
// tables, the left one is used. Returns null if neither applies.
MusicFileTableWidget* MainWindow::activeTable() const
{
    MusicFileTableWidget* left = leftTable();
    MusicFileTableWidget* right = rightTable();
    if (right->hasFocus())
        return right;
    if (left->hasFocus())
        return left;
    if (!left->getSelectedRows().isEmpty())
        return left;
    if (!right->getSelectedRows().isEmpty())
        return right;
    return nullptr;
}

// Any table other than the right one, null included, maps to the left form, so callers check for
// null first.
MusicListForm* MainWindow::formOf(const MusicFileTableWidget* table) const
{
    return table == rightTable() ? ui->musicListFormRight : ui->musicListFormLeft;
}

void MainWindow::focusMovedRows(MusicFileTableWidget* table, int firstRow)
{
    // The move methods' result is passed in unchecked; a row outside the table, such as -1, leaves
    // focus and view alone.
    if (firstRow < 0 || firstRow >= table->rowCount())
        return;
    table->setFocus(Qt::ShortcutFocusReason);
    // The current cell follows the block without changing the selection.
    table->selectionModel()->setCurrentIndex(table->model()->index(firstRow, MusicFileTableWidget::ColFileName),
                                             QItemSelectionModel::NoUpdate);
    // The whole moved block in view.
    const QList<int> selected = table->getSelectedRows();
    // With firstRow 4 and rows 4, 5 and 6 selected, rows 4 to 6 are shown. Without a selection it
    // is just row 4, and max() keeps the range from ending before it starts.
    table->showRows(firstRow, selected.isEmpty() ? firstRow : std::max(firstRow, selected.last()));
}

void MainWindow::moveActiveSelection(int step, bool toEnd)
{
    MusicFileTableWidget* table = activeTable();
    if (!table)
        return;
    int first;
    // toEnd counts only when step is 0. The target is then an insert position: in a table of 10
    // rows the bottom is 10, one past the last row, and the top is 0.
    if (step != 0)
        first = table->moveSelectedRowsBy(step);
    else
        first = table->moveSelectedRowsTo(toEnd ? table->rowCount() : 0);
    focusMovedRows(table, first);
}

void MainWindow::on_keyMoveUp() { moveActiveSelection(-1, false); }
void MainWindow::on_keyMoveDown() { moveActiveSelection(+1, false); }
void MainWindow::on_keyMoveTop() { moveActiveSelection(0, false); }
void MainWindow::on_keyMoveBottom() { moveActiveSelection(0, true); }

void MainWindow::on_keyMoveToFront()
{
    // Into the front list, at its end: they play right before the songs that stay.
    if (activeTable() != leftTable())
        return;
    // The true argument appends: front A, B and left C, D with D selected give front A, B, D.
    // Focus follows the songs into the front list, so pressing the key again does nothing, while
    // the key for moving back returns them.
    focusMovedRows(rightTable(), rightTable()->takeSelectedRowsFrom(leftTable(), true));
}

void MainWindow::on_keyMoveBack()
{
    // Back to the top of the left list, so that the playing order stays as it was.
    if (activeTable() != rightTable())
        return;
    focusMovedRows(leftTable(), leftTable()->takeSelectedRowsFrom(rightTable(), false));
}

void MainWindow::on_keyDeleteSongs()
{
    MusicFileTableWidget* table = activeTable();
    if (!table || table->getSelectedRows().isEmpty())
        return;
    // Uses the same handler as the form's own delete button, so both ways behave alike. The
    // history is recorded after it returns, when the table has its new rows.
    formOf(table)->on_btnDeleteFile_clicked();
    recordTableChange();
}

void MainWindow::on_keySave()
{
    // click() takes the same path as the mouse but does nothing on a disabled button, so in that
    // case the user is told the reason instead.
    if (ui->btnSave->isEnabled())
        ui->btnSave->click();
    else
        tellWhySaveIsBlocked();
}

void MainWindow::on_keyReload()
{
    // The click leads to on_btnReload_clicked(), which asks before rereading. While the button is
    // disabled the key does nothing.
    if (ui->btnReload->isEnabled())
        ui->btnReload->click();
}

void MainWindow::on_keyUndo()
{
    // False means nothing was taken back, so the tables and their highlights stay as they are.
    if (!_tableHistory->undo())
        return;
    qDebug() << "MainWindow::on_keyUndo(): the lists are back as before the last change.";
    rightTable()->clearDropHighlight();
    leftTable()->clearDropHighlight();
}

void MainWindow::recordTableChange()
{
    // The history exists only after setupKeyboard(); changes made earlier are not recorded.
    if (_tableHistory)
        _tableHistory->recordNow();
}

// clearLoadedFolder() and reloadFileFromUDisk() call this after changing the tables, so that undo
// doesn't reach back into the lists of the folder shown before. Keep it after the tables are
// filled.
void MainWindow::resetTableHistory()
{
    if (_tableHistory)
        _tableHistory->reset();
}
