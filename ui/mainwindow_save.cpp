// Save command of the main window: the two lists (front list first) become the folder's new order.
#include "ui/mainwindow.h"

#include "app/messageboxes.h"
#include "library/savelist.h"
#include "ui/musicfiletablewidget.h"
#include "ui/musiclistform.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QDebug>

namespace {

// The wait cursor for as long as the volume is held.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

} // namespace

void MainWindow::on_btnSave_clicked()
{
    qDebug() << "MainWindow::on_btnSave_clicked(): begin...";
    if (_musicFileMgr.baseDir().isEmpty()) {
        qDebug() << "MainWindow::on_btnSave_clicked(): U disk has not been loaded.";
        showInfoBox(tr("请先读取U盘！"), tr("还没有读取U盘，请先读取U盘！"), tr("确定"), this);
        return;
    }
    // The files beside the songs that the check box under the left table asks to delete.
    const QStringList leftovers = leftoversToDelete();
    QString question = tr("确定要将歌曲顺序保存到U盘吗? ");
    if (!leftovers.isEmpty())
        question += QStringLiteral("\n\n") + tr("同时删除 %1 个不是歌曲的文件（“._”文件、.DS_Store 等）。").arg(leftovers.size());
    if (showQuestionBox(tr("提示"), question, tr("保存到U盘"), tr("取消"), this) != QMessageBox::Yes) {
        qDebug() << "MainWindow::on_btnSave_clicked(): user canceled.";
        return;
    }

    QList<SongFileRecord> rows;
    rightTable()->getFileList(rows);
    leftTable()->getFileList(rows);
    MusicFileMgr saveList;
    const bool hasSongs = buildSaveList(_musicFileMgr.fileList(), rows, saveList);
    if (!hasSongs && leftovers.isEmpty())
        return;   // the folder has no songs: nothing to save

    qDebug() << "MainWindow::on_btnSave_clicked(): saveToDisk begin...";
    saveList.setBaseDir(_musicFileMgr.baseDir());
    saveList.setLeftoversToDelete(leftovers);
    int result;
    {
        BusyCursor busy;
        // Without songs there is no order to save: only the files beside them are deleted.
        result = hasSongs ? saveList.saveToDisk() : saveList.deleteLeftovers();
    }
    qDebug() << "MainWindow::on_btnSave_clicked(): saveToDisk end.";

    if (result != 0) {
        qDebug() << "MainWindow::on_btnSave_clicked(): saveToDisk failed!!!";
        showWarningBox(tr("保存失败"), tr("保存失败！"), tr("确定"), this);
    } else {
        qDebug() << "MainWindow::on_btnSave_clicked(): saveToDisk OK.";
        showInfoBox(tr("保存成功"), tr("U盘文件顺序保存成功！"), tr("确定"), this);
        reloadFileFromUDisk();
        qDebug() << "MainWindow::on_btnSave_clicked(): reloadFileFromUDisk OK.";
    }
    qDebug() << "MainWindow::on_btnSave_clicked(): end.";
}
