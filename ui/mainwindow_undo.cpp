// Undo of the last save, and the files beside the songs that the save can delete (AppleDouble
// files, .DS_Store, Thumbs.db, desktop.ini): the undo button next to save, the line under the
// left table that counts those files, and its check box.
#include "ui/mainwindow.h"

#include "ui_support/messageboxes.h"
#include "library/savehistory.h"
#include "platform/user_rights.h"
#include "ui/musiclistform.h"
#include "ui_mainwindow.h"


#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QDebug>
#include <QLabel>
#include <QPushButton>


namespace {

// The box layout below root that holds widget directly, or nullptr.
QBoxLayout* boxLayoutHolding(QLayout* root, QWidget* widget)
{
    // Ends the recursion: itemAt(i)->layout() is null for items that hold a widget or a spacer, so
    // those calls return here.
    if (!root)
        return nullptr;
    // indexOf gives -1 unless the widget sits directly in this layout. Other kinds, such as a
    // grid, are searched through but not returned, because the callers insert at an index of a box
    // layout. Layouts set on child widgets are not entered.
    if (auto* box = qobject_cast<QBoxLayout*>(root); box && box->indexOf(widget) >= 0)
        return box;
    for (int i = 0; i < root->count(); ++i) {
        if (QBoxLayout* found = boxLayoutHolding(root->itemAt(i)->layout(), widget))
            return found;
    }
    return nullptr;
}

} // namespace

// Needs the widgets of ui to exist already, and must run before showUndoAndLeftovers and
// leftoversToDelete, which use the members created here without a null check.
void MainWindow::setupUndoAndCleanup()
{
    QLayout* root = ui->centralwidget->layout();

    _btnUndo = new QPushButton(tr("撤销保存"), this);
    _btnUndo->setObjectName(QStringLiteral("btnUndo"));
    _btnUndo->setToolTip(tr("把U盘恢复到上一次保存之前的样子"));
    _btnUndo->setMinimumHeight(ui->btnSave->minimumHeight());
    // Inserting at the save button's own index puts the undo button just before it and moves save
    // one place on.
    if (QBoxLayout* row = boxLayoutHolding(root, ui->btnSave))
        row->insertWidget(row->indexOf(ui->btnSave), _btnUndo);
    connect(_btnUndo, &QPushButton::clicked, this, &MainWindow::onUndoClicked);

    _labelLeftovers = new QLabel(this);
    _labelLeftovers->setObjectName(QStringLiteral("labelLeftovers"));
    _labelLeftovers->setWordWrap(true);
    _checkDeleteLeftovers = new QCheckBox(tr("保存时删除这些文件"), this);
    _checkDeleteLeftovers->setObjectName(QStringLiteral("checkDeleteLeftovers"));
    auto* line = new QHBoxLayout;
    line->addWidget(_labelLeftovers, 1);
    line->addWidget(_checkDeleteLeftovers);
    // Index + 1 is the place right after the left list, so the line with label and check box
    // appears directly beneath it.
    if (QBoxLayout* column = boxLayoutHolding(root, ui->musicListFormLeft))
        column->insertLayout(column->indexOf(ui->musicListFormLeft) + 1, line);
    showUndoAndLeftovers();
}

// Brings the undo button and the leftovers line in step with the current base directory. An empty
// one disables the button and counts as 0 leftovers.
void MainWindow::showUndoAndLeftovers()
{
    const QString baseDir = _musicFileMgr.baseDir();
    _btnUndo->setEnabled(!baseDir.isEmpty() && hasUndoableSave(baseDir));

    const int leftovers = baseDir.isEmpty() ? 0 : _musicFileMgr.leftovers().size();
    _labelLeftovers->setText(tr("另有 %1 个不是歌曲的文件（苹果电脑留下的“._”文件、.DS_Store、Thumbs.db、"
                                "desktop.ini），车载音响会把它们当作无法播放的歌曲列出，上面的列表不显示它们。")
                                 .arg(leftovers));
    _labelLeftovers->setVisible(leftovers > 0);
    _checkDeleteLeftovers->setVisible(leftovers > 0);
    // The tick is set anew at each call: a tick the user removed comes back while files are
    // counted. A count of 0 clears it, so the hidden box cannot ask for a deletion.
    _checkDeleteLeftovers->setChecked(leftovers > 0);
}

// The check box alone carries the user's choice. An empty list means nothing is to be deleted,
// either because no base directory is set, the box is not ticked or there are no such files.
QStringList MainWindow::leftoversToDelete() const
{
    if (_musicFileMgr.baseDir().isEmpty() || !_checkDeleteLeftovers->isChecked())
        return QStringList();
    return _musicFileMgr.leftovers();
}

void MainWindow::tellRecoveredSaves()
{
    const QStringList notes = _musicFileMgr.recoveryNotes();
    if (notes.isEmpty())
        return;
    qDebug() << "MainWindow::tellRecoveredSaves():" << notes;
    showInfoBox(tr("提示"),
                tr("上一次保存没有完成（程序被关闭或U盘被拔出），已先把U盘恢复到那次保存之前的样子：")
                    + QStringLiteral("\n\n") + notes.join(QLatin1Char('\n')),
                tr("确定"), this);
}

// Works in two stages: nextUndo tells whether an undo is possible and fills entry for the
// question, then undoLastSave runs only after the user agreed. Each other outcome returns before
// that call.
void MainWindow::onUndoClicked()
{
    qDebug() << "MainWindow::onUndoClicked(): begin...";
    const QString baseDir = _musicFileMgr.baseDir();
    if (baseDir.isEmpty())
        return;
    SaveHistoryEntry entry;
    QString error;
    switch (nextUndo(baseDir, entry, error)) {
    case UndoState::Possible:
        break;
    case UndoState::NothingToUndo:
        showInfoBox(tr("提示"), tr("这张U盘没有可以撤销的保存。"), tr("确定"), this);
        // The button was enabled by an earlier check that no longer holds, so its state is worked
        // out again.
        showUndoAndLeftovers();
        return;
    case UndoState::ChangedSince:
        showWarningBox(tr("无法撤销"),
                       tr("上一次保存之后U盘又被改动过（又保存过，或复制过文件），撤销会丢掉这些改动，所以没有撤销，"
                          "U盘上什么都没有写。")
                           + QStringLiteral("\n\n") + error,
                       tr("确定"), this);
        return;
    case UndoState::Failed:
        showWarningBox(tr("无法撤销"), tr("读取保存记录或U盘失败：") + error, tr("确定"), this);
        return;
    }

    const QString when = entry.time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    QString question = tr("确定要撤销这次保存，把U盘恢复到它之前的样子吗？") + QStringLiteral("\n\n") + when
        + QStringLiteral("  ") + entry.summary;
    // The extra note concerns only a mounted stick in a process without administrator rights. It
    // informs the user but does not stop the undo.
    if (_musicFileMgr.location().isMounted() && !platform::runsWithAdministratorRights()) {
#ifdef Q_OS_WIN
        question += QStringLiteral("\n\n") + tr("撤销时要锁定U盘，这需要管理员权限：请以“以管理员身份运行”启动本程序。");
#else
        question += QStringLiteral("\n\n") + tr("撤销时U盘会先被卸载，系统可能会要求输入管理员密码。");
#endif
    }
    if (showQuestionBox(tr("撤销保存"), question, tr("撤销"), tr("取消"), this)
        != QMessageBox::Yes) {
        qDebug() << "MainWindow::onUndoClicked(): user canceled.";
        return;
    }

    bool undone;
    {
        // The wait cursor is taken off before the message boxes below open, otherwise it would
        // cover them too. Each setOverrideCursor needs its own restoreOverrideCursor.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        QString baseDirNow;
        // baseDirNow is compared and taken over whether the undo succeeded or not, and before the
        // reload at the end of this method.
        undone = undoLastSave(baseDir, entry, error, &baseDirNow);
        QApplication::restoreOverrideCursor();
        // A mounted stick is unmounted for the undo and may come back somewhere else.
        if (baseDirNow != baseDir)
            _musicFileMgr.setBaseDir(baseDirNow);
    }
    if (!undone) {
        qDebug() << "MainWindow::onUndoClicked(): undo failed:" << error;
        showWarningBox(tr("撤销失败"), tr("撤销失败：") + error, tr("确定"), this);
    } else {
        qDebug() << "MainWindow::onUndoClicked(): undone:" << entry.summary;
        showInfoBox(tr("撤销成功"), tr("已撤销这次保存：") + QStringLiteral("\n\n") + entry.summary, tr("确定"),
                    this);
    }
    // The card may have changed either way: the tables show it as it is now.
    if (reloadFileFromUDisk() != 0)
        showWarningBox(tr("读取失败"), tr("读取U盘、SD卡失败!"), tr("确定"), this);
    qDebug() << "MainWindow::onUndoClicked(): end.";
}
