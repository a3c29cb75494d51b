// Save command of the main window: the two lists (front list first) become the folder's new order.
#include "ui/mainwindow.h"

#include "ui_support/messageboxes.h"
#include "library/savelist.h"
#include "platform/user_rights.h"
#include "ui/backgroundtask.h"
#include "ui/musicfiletablewidget.h"
#include "ui/musiclistform.h"
#include "ui_mainwindow.h"


#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>

#include <algorithm>


namespace {

// The wait cursor for as long as the volume is held.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// The rows as arranged, the front list first: what a save makes the folder's order.
QList<SongFileRecord> arrangedRows(const MusicFileTableWidget* front, const MusicFileTableWidget* rest)
{
    QList<SongFileRecord> rows;
    front->getFileList(rows);
    rest->getFileList(rows);
    return rows;
}

QString trSave(const char* text)
{
    return QCoreApplication::translate("MainWindow", text);
}

// What a save of saveList does, for the details of its question: the songs it deletes, the files
// it renames, whether the playing order changes, and the other files it deletes.
QString saveDetailsText(const MusicFileMgr& saveList, const QStringList& leftovers)
{
    QStringList deleted, renamed;
    bool reordered = false;
    int lastKept = -1;
    for (const SongFileRecord& r : saveList.fileList()) {
        if (r.deleted) {
            deleted << QStringLiteral("• ") + r.fileName;
            continue;
        }
        if (r.newFileName != r.fileName)
            renamed << QStringLiteral("• %1 -> %2").arg(r.fileName, r.newFileName);
        if (r.oldIndex < lastKept)
            reordered = true;
        lastKept = r.oldIndex;
    }
    QStringList parts;
    parts << (reordered ? trSave(QT_TRANSLATE_NOOP("MainWindow", "歌曲的播放顺序会改变。")) : trSave(QT_TRANSLATE_NOOP("MainWindow", "歌曲的播放顺序不变。")));
    if (!deleted.isEmpty())
        parts << trSave(QT_TRANSLATE_NOOP("MainWindow", "删除 %1 首歌曲：")).arg(deleted.size()) + QLatin1Char('\n') + deleted.join(QLatin1Char('\n'));
    if (!renamed.isEmpty())
        parts << trSave(QT_TRANSLATE_NOOP("MainWindow", "改名 %1 个文件：")).arg(renamed.size()) + QLatin1Char('\n') + renamed.join(QLatin1Char('\n'));
    if (!leftovers.isEmpty()) {
        QStringList names;
        for (const QString& name : leftovers)
            names << QStringLiteral("• ") + name;
        parts << trSave(QT_TRANSLATE_NOOP("MainWindow", "删除 %1 个不是歌曲的文件：")).arg(leftovers.size()) + QLatin1Char('\n')
                + names.join(QLatin1Char('\n'));
    }
    if (deleted.isEmpty() && renamed.isEmpty() && leftovers.isEmpty())
        parts << trSave(QT_TRANSLATE_NOOP("MainWindow", "不删除、不改名任何文件。"));
    return parts.join(QStringLiteral("\n\n"));
}

} // namespace

QString MainWindow::undoneText(const QList<MusicFileMgr::SaveProblem>& problems)
{
    if (problems.isEmpty())
        return QString();
    // A long list is cut: the box must fit the screen.
    const int shown = 10;
    QString text = QStringLiteral("\n\n") + tr("以下操作未能完成：");
    for (int i = 0; i < problems.size() && i < shown; ++i) {
        const MusicFileMgr::SaveProblem& p = problems[i];
        const QString why = p.gone ? tr("读取U盘之后它已被删除或改动") : p.reason;
        text += QStringLiteral("\n• ")
            + (p.newFileName.isEmpty() ? tr("未删除“%1”：%2").arg(p.fileName, why)
                                       : tr("未将“%1”改名为“%2”：%3").arg(p.fileName, p.newFileName, why));
    }
    if (problems.size() > shown)
        text += QStringLiteral("\n") + tr("……另有 %1 项").arg(problems.size() - shown);
    return text;
}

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
    MusicFileMgr preview;
    if (!buildSaveList(_musicFileMgr.fileList(), arrangedRows(rightTable(), leftTable()), preview)
        && leftovers.isEmpty() && folderOrderToSave().isEmpty()) {
        qDebug() << "MainWindow::on_btnSave_clicked(): the folder has no songs, nothing to save.";
        showInfoBox(tr("提示"), tr("这个目录中没有歌曲，没有需要保存的内容。"), tr("确定"), this);
        return;
    }
    const bool mounted = _musicFileMgr.location().isMounted();
    QString question = tr("确定要将歌曲顺序保存到U盘吗? ");
    if (!leftovers.isEmpty())
        question += QStringLiteral("\n\n") + tr("同时删除 %1 个不是歌曲的文件（“._”文件、.DS_Store 等）。").arg(leftovers.size());
    if (mounted && !platform::runsWithAdministratorRights()) {
#ifdef Q_OS_WIN
        question += QStringLiteral("\n\n") + tr("保存时要锁定U盘，这需要管理员权限：请以“以管理员身份运行”启动本程序。");
#else
        question += QStringLiteral("\n\n") + tr("保存时U盘会先被卸载，系统可能会要求输入管理员密码。");
#endif
    }
    question += QStringLiteral("\n\n") + tr("保存会做什么，见详细信息。");
    if (showQuestionBox(tr("提示"), question, tr("保存到U盘"), tr("取消"), this, saveDetailsText(preview, leftovers))
        != QMessageBox::Yes) {
        qDebug() << "MainWindow::on_btnSave_clicked(): user canceled.";
        return;
    }
    saveArrangement(leftovers);
    qDebug() << "MainWindow::on_btnSave_clicked(): end.";
}

bool MainWindow::hasUnsavedArrangement() const
{
    if (_musicFileMgr.baseDir().isEmpty())
        return false;
    if (!folderOrderToSave().isEmpty())
        return true;
    const QList<SongFileRecord> rows = arrangedRows(rightTable(), leftTable());
    const QList<SongFileRecord>& loaded = _musicFileMgr.fileList();
    if (rows.size() != loaded.size())
        return true;
    for (int i = 0; i < rows.size(); ++i) {
        if (rows[i].oldIndex != i || rows[i].newFileName != loaded[i].fileName)
            return true;
    }
    return false;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (hasUnsavedArrangement()) {
        const QMessageBox::StandardButton answer
            = showSaveChangesBox(tr("提示"), tr("歌曲的新顺序还没有保存到U盘。要保存吗？"), tr("保存到U盘"),
                                 tr("不保存"), tr("取消"), this);
        if (answer == QMessageBox::Cancel || (answer == QMessageBox::Save && !saveArrangement(leftoversToDelete()))) {
            event->ignore();
            return;
        }
    }
    QMainWindow::closeEvent(event);
}

bool MainWindow::saveArrangement(const QStringList& leftovers)
{
    const bool mounted = _musicFileMgr.location().isMounted();
    MusicFileMgr saveList;
    const int result = saveTables(saveList, leftovers);
    if (result < 0)
        return true;   // the folder has no songs: nothing to save

    // A mounted stick may have been mounted again elsewhere: the folder is read from there.
    if (mounted && saveList.baseDir() != _musicFileMgr.baseDir()) {
        _musicFileMgr.setBaseDir(saveList.baseDir());
        ui->edit_SelectedDir->setText(saveList.baseDir());
    }
    if (result != 0) {
        qDebug() << "MainWindow::on_btnSave_clicked(): saveToDisk failed!!!";
        if (mounted && saveList.volumeInUse()) {
            showWarningBox(tr("保存失败"),
                           tr("U盘正在被其他程序使用，无法卸载，U盘上的文件没有任何改变。请关闭正在使用U盘上文件或文件夹的"
                              "程序（播放器、文件管理器、终端窗口等），然后重新保存。"),
                           tr("确定"), this);
        } else {
            showWarningBox(tr("保存失败"), tr("保存失败！") + QLatin1Char('\n') + failureCauseText(saveList), tr("确定"),
                           this);
        }
        if (mounted && !saveList.newMountPoint().isEmpty())
            reloadFileFromUDisk();
        return false;
    } else {
        qDebug() << "MainWindow::on_btnSave_clicked(): saveToDisk OK.";
        const QList<MusicFileMgr::SaveProblem> problems = saveList.saveProblemList();
        // A file beside the songs that the user asked to delete and that stayed is a part of the
        // save that failed: the box says so instead of "saved".
        const bool leftoverStayed = std::any_of(problems.begin(), problems.end(), [&](const MusicFileMgr::SaveProblem& p) {
            return p.newFileName.isEmpty() && leftovers.contains(p.fileName);
        });
        QString text = leftoverStayed ? tr("歌曲顺序已保存到U盘，但有些文件没有删除。") : tr("U盘文件顺序保存成功！");
        if (!saveList.newMountPoint().isEmpty())
            text += QStringLiteral("\n") + tr("U盘已重新挂载到：%1").arg(saveList.newMountPoint());
        if (!saveList.saveNotes().isEmpty())
            text += QStringLiteral("\n") + tr("U盘没有剩余空间存放文件夹目录的副本，所以目录是在原处改写的：保存途中拔出U盘时，"
                                               "只有本程序能在这台电脑上把它恢复。");
        if (leftoverStayed)
            showWarningBox(tr("保存未全部完成"), text + undoneText(problems), tr("确定"), this);
        else
            showInfoBox(tr("保存成功"), text + undoneText(problems), tr("确定"), this);
        reloadFileFromUDisk();
        qDebug() << "MainWindow::on_btnSave_clicked(): reloadFileFromUDisk OK.";
    }
    return true;
}

int MainWindow::saveTables(MusicFileMgr& saveList, const QStringList& leftovers)
{
    // The sub-folders are arranged in the same save, before the files.
    const QStringList folderOrder = folderOrderToSave();
    const bool hasOrder = buildSaveList(_musicFileMgr.fileList(), arrangedRows(rightTable(), leftTable()), saveList)
                          || !folderOrder.isEmpty();
    if (!hasOrder && leftovers.isEmpty())
        return -1;

    qDebug() << "MainWindow::on_btnSave_clicked(): saveToDisk begin...";
    saveList.takeFolderOf(_musicFileMgr);
    saveList.setLeftoversToDelete(leftovers);
    saveList.setFolderOrder(folderOrder);
    int result = 1;
    {
        // The save runs beside the window, which keeps painting; the tables stay as they are
        // until it is done.
        BusyCursor busy;
        result = runInBackground(this, tr("保存"), tr("正在保存到U盘..."), [&saveList, hasOrder](TaskProgress& progress) {
            saveList.setProgressCallback([&progress](int done, int total) { progress.report(done, total); });
            // Without songs or sub-folders to arrange there is no order to save: only the files
            // beside them are deleted.
            return hasOrder ? saveList.saveToDisk() : saveList.deleteLeftovers();
        });
        saveList.setProgressCallback(nullptr);
    }
    qDebug() << "MainWindow::on_btnSave_clicked(): saveToDisk end.";
    return result;
}
