/*
 * Joins one song table with buttons that delete, locate and play, and enables them by the number
 * of selected rows. Locating and playing share one path: the selected row's hidden old index picks
 * a record from the music file manager, whose base directory and file name give the location.
 * Without a manager that path ends quietly. Deleting only takes rows out of the table and then
 * emits the table's change signal, while the files themselves wait for the save.
 */
#include "ui/musiclistform.h"

#include "ui_support/messageboxes.h"
#include "library/musicfilemgr.h"
#include "ui/fileactions.h"
#include "ui/musicfiletablewidget.h"
#include "ui_musiclistform.h"

#include <QDebug>
#include <QTableWidgetItem>

MusicListForm::MusicListForm(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::MusicListForm)
{
    // No connect call for the button clicks stands here: setupUi links slots named
    // on_<object>_<signal> by name. Renaming a button or its slot would break that link without a
    // compile error.
    ui->setupUi(this);
    // The selection signal has not fired yet, so the state for an empty selection is set by hand.
    ui->btnDeleteFile->setEnabled(false);
    ui->btnLocateFileInExplor->setEnabled(false);
    ui->btnPlayMusic->setEnabled(false);
    connect(ui->tblFileSeq, &QTableWidget::itemSelectionChanged, this, &MusicListForm::on_SelectionChanged);

    ui->btnLocateFileInExplor->setToolTip(tr("在文件管理器中显示选中的文件"));
    ui->btnPlayMusic->setToolTip(tr("用系统的播放器播放选中的文件"));
    setDeleteKeyText(QString());
    ui->btnLocateFileInExplor->setAccessibleName(tr("定位到文件"));
    ui->btnLocateFileInExplor->setAccessibleDescription(ui->btnLocateFileInExplor->toolTip());
    ui->btnPlayMusic->setAccessibleName(tr("播放"));
    ui->btnPlayMusic->setAccessibleDescription(ui->btnPlayMusic->toolTip());
    ui->btnDeleteFile->setAccessibleName(tr("删除选中的文件"));
}

void MusicListForm::setDeleteKeyText(const QString& key)
{
    const QString text = tr("从列表中删除选中的歌曲，保存时删除文件");
    // With the key "Del" the tip ends in " (Del)"; an empty key leaves the plain text. The
    // two-argument arg fills both places at once, so a percent sign in either string is not
    // replaced again.
    ui->btnDeleteFile->setToolTip(key.isEmpty() ? text : QStringLiteral("%1 (%2)").arg(text, key));
    ui->btnDeleteFile->setAccessibleDescription(ui->btnDeleteFile->toolTip());
}

QList<QWidget*> MusicListForm::tabOrderWidgets() const
{
    return {ui->tblFileSeq, ui->btnDeleteFile, ui->btnLocateFileInExplor, ui->btnPlayMusic};
}

MusicListForm::~MusicListForm()
{
    // Frees only the struct of pointers; the widgets are children of this form and go with it.
    delete ui;
}

MusicFileTableWidget* MusicListForm::getTableWidget() const
{
    return ui->tblFileSeq;
}

void MusicListForm::on_SelectionChanged()
{
    // Counts distinct rows, so several selected cells of one row are still 1.
    const int n = ui->tblFileSeq->getSelectedRows().size();
    ui->btnDeleteFile->setEnabled(n > 0);
    ui->btnLocateFileInExplor->setEnabled(n == 1);
    ui->btnPlayMusic->setEnabled(n == 1);
}

// Leaves location untouched when it returns false.
bool MusicListForm::selectedFile(SongFileLocation& location) const
{
    if (!_musicFileMgr)
        return false;
    const QList<int> rows = ui->tblFileSeq->getSelectedRows();
    if (rows.isEmpty())
        return false;
    // The row number is no use as an index once songs were moved: a song dragged to row 0 with old
    // index 7 is still record 7 of fileList.
    const QTableWidgetItem* item = ui->tblFileSeq->item(rows.first(), MusicFileTableWidget::ColOldIndex);
    bool ok = false;
    const int oldIndex = item ? item->text().toInt(&ok, 10) : -1;
    const QList<SongFileRecord>& records = _musicFileMgr->fileList();
    // A missing cell or text that is no number leaves ok false; the range test keeps at() within
    // the list.
    if (!ok || oldIndex < 0 || oldIndex >= records.size())
        return false;
    location = songFileLocation(_musicFileMgr->baseDir(), records.at(oldIndex).fileName);
    return true;
}

void MusicListForm::on_btnLocateFileInExplor_clicked()
{
    SongFileLocation location;
    if (!selectedFile(location))
        return;
    // When nothing answers, the user is told instead of left waiting.
    revealInFileManager(location, this, [this](const QString& why) {
        showWarningBox(tr("定位失败"), tr("没有文件管理器能显示这个文件。") + QLatin1Char('\n') + tr("原因：%1").arg(why),
                       tr("确定"), this);
    });
}

void MusicListForm::on_btnPlayMusic_clicked()
{
    SongFileLocation location;
    if (!selectedFile(location))
        return;
    const auto tell = [this](const QString& why) {
        showWarningBox(tr("播放失败"), tr("没有程序能播放这个文件。") + QLatin1Char('\n') + tr("原因：%1").arg(why),
                       tr("确定"), this);
    };
    QString error;
    // The same lambda serves both ways of reporting: it is handed over as a callback and called
    // here when the result is false.
    if (!openWithDefaultHandler(location, this, tell, error)) {
        qDebug() << "MusicListForm::on_btnPlayMusic_clicked(): cannot play:" << error;
        tell(error);
    }
}

void MusicListForm::on_btnDeleteFile_clicked()
{
    qDebug() << "MusicListForm::on_btnDeleteFile_clicked(): begin...";
    MusicFileTableWidget* table = ui->tblFileSeq;
    const QList<int> rows = table->getSelectedRows();
    // The songs by name, so that the user sees what goes; a long list is cut to fit the screen.
    const int shown = 10;
    QString names;
    for (int i = 0; i < rows.size() && i < shown; ++i) {
        const QTableWidgetItem* name = table->item(rows.at(i), MusicFileTableWidget::ColFileName);
        names += QStringLiteral("\n• ") + (name ? name->text() : QString());
    }
    // With 13 rows selected, ten names are followed by a line that counts the other 3.
    if (rows.size() > shown)
        names += QStringLiteral("\n") + tr("……另有 %1 首").arg(rows.size() - shown);
    const QString question = tr("确定删除选中的音乐吗？") + names + QStringLiteral("\n\n")
        + tr("歌曲文件在保存到U盘时才会被删除，保存之前按 Ctrl+Z 可以撤销。");
    // An empty selection changes nothing and emits nothing, even after a yes.
    if (showQuestionBox(tr("删除文件"), question, tr("确定删除"), tr("取消"), nullptr) == QMessageBox::Yes
        && !rows.isEmpty()) {
        // Reads the selection again by itself; rows served only the question and the test above.
        table->deleteSelectedFiles();
        // A change of the list like a drop: the window numbers the rows again.
        emit table->signalItemDraged();
    }
    qDebug() << "MusicListForm::on_btnDeleteFile_clicked(): end.";
}
