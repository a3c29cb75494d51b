// The sort command's menu: arrangements of the two song lists beyond the sort by name.
#include "ui/mainwindow.h"

#include "ui_support/messageboxes.h"
#include "library/songdetails.h"
#include "ui/musicfiletablewidget.h"
#include "ui/musiclistform.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QDebug>
#include <QInputDialog>
#include <QMenu>
#include <QProgressDialog>
#include <QToolButton>

// Builds the menu of sort orders next to the sort-by-name button and carries out the chosen one. A
// sort action passes its order to on_arrangeMenuTriggered, which asks for a seed when shuffling
// and then calls arrangeTables. That reads tags or times if the order depends on them, sorts the
// two song lists separately and passes the same arrangement to the sub-folders. Its closing signal
// runs the drop handler, which renumbers both lists and records the change for undo.
void MainWindow::setupArrangeMenu()
{
    auto* button = new QToolButton(ui->widgetToolButtons);
    button->setObjectName(QStringLiteral("btnArrangeMenu"));
    button->setText(tr("更多排序方式"));
    button->setToolTip(tr("更多排序方式"));
    button->setPopupMode(QToolButton::InstantPopup);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* menu = new QMenu(button);
    menu->setObjectName(QStringLiteral("menuArrange"));
    const struct {
        SongOrder order;
        const char* key;
        QString text;
    } entries[] = {
        {SongOrder::Natural, "natural", tr("按文件名自然排序（数字按大小）")},
        {SongOrder::Pinyin, "pinyin", tr("按拼音排序")},
        {SongOrder::Tags, "tags", tr("按专辑曲目排序（标签）")},
        {SongOrder::Artist, "artist", tr("按歌手、专辑排序（标签）")},
        {SongOrder::Newest, "date", tr("按修改时间排序（最新在前）")},
        {SongOrder::Oldest, "date_old", tr("按修改时间排序（最早在前）")},
        {SongOrder::Shuffle, "shuffle", tr("随机排序...")},
        {SongOrder::Reverse, "reverse", tr("倒序")},
    };
    // The key ends the action's object name, and arrangeTables finds the shuffle entry by
    // "actionArrange_shuffle", so renaming that key would stop its text from being updated.
    for (const auto& entry : entries) {
        QAction* action = menu->addAction(entry.text);
        action->setObjectName(QStringLiteral("actionArrange_") + QLatin1String(entry.key));
        const SongOrder order = entry.order;
        connect(action, &QAction::triggered, this, [this, order] { on_arrangeMenuTriggered(order); });
    }
    menu->addSeparator();
    QAction* fromPlaylist = menu->addAction(tr("按播放列表排序..."));
    fromPlaylist->setObjectName(QStringLiteral("actionArrange_playlist"));
    connect(fromPlaylist, &QAction::triggered, this, &MainWindow::on_arrangeFromPlaylist);
    QAction* savePlaylist = menu->addAction(tr("保存为播放列表..."));
    savePlaylist->setObjectName(QStringLiteral("actionSavePlaylist"));
    connect(savePlaylist, &QAction::triggered, this, &MainWindow::on_savePlaylist);
    button->setMenu(menu);
    // With the sort button at index 3 the new one goes in at 4; were it not in this layout,
    // indexOf's -1 would make that 0, the front.
    ui->horizontalLayout->insertWidget(ui->horizontalLayout->indexOf(ui->btn_SortByName) + 1, button);
}

void MainWindow::on_arrangeMenuTriggered(SongOrder order)
{
    SongArrangement arrangement;
    arrangement.order = order;
    if (order == SongOrder::Shuffle) {
        // A new seed is offered; typing an earlier one repeats that order.
        bool ok = false;
        const QString text = QInputDialog::getText(this, tr("随机排序"),
                                                   tr("随机编号（输入以前用过的编号可得到同样的顺序）："),
                                                   QLineEdit::Normal, QString::number(newShuffleSeed()), &ok);
        if (!ok)
            return;
        QString error;
        // The typed text goes through the general parser: " 42 " becomes "shuffle:42". Text it
        // rejects ends the command before a list is touched.
        if (!parseSongArrangement(QStringLiteral("shuffle:") + text.trimmed(), arrangement, error)) {
            showWarningBox(tr("随机排序"), tr("随机编号只能由数字组成。"), tr("确定"), this);
            return;
        }
    }
    arrangeTables(arrangement);
}

bool MainWindow::arrangeTables(const SongArrangement& arrangement)
{
    qDebug() << "MainWindow::arrangeTables(): begin..." << static_cast<int>(arrangement.order);
    const int rows = rightTable()->rowCount() + leftTable()->rowCount();
    SongDetailsList details;
    const bool needsTags = arrangementNeedsTags(arrangement.order);
    // With both lists empty nothing is read and no dialog appears, yet the method still runs to
    // its end, so the sub-folders get the arrangement too.
    if (rows > 0 && (needsTags || arrangementNeedsTimes(arrangement.order))) {
        // The loaded folder's records are read, not the rows in the tables, so the progress range
        // also counts songs that were taken out of the lists.
        const QList<SongFileRecord>& loaded = _musicFileMgr.fileList();
        // Shuffle reads the singers only to keep one singer's songs apart: the box speaks of the shuffle.
        const QString what = arrangement.order == SongOrder::Shuffle ? tr("正在随机排序，尽量不让同一歌手的歌曲相邻...")
            : needsTags                                              ? tr("正在读取歌曲标签...")
                                                                     : tr("正在读取文件时间...");
        QProgressDialog progress(what, tr("取消"), 0, loaded.size(), this);
        progress.setWindowTitle(tr("排序"));
        progress.setWindowModality(Qt::WindowModal);
        progress.setMinimumDuration(300);
        QString error;
        // The callback lets pending events through so that a click on cancel registers, and its
        // false return then tells the reader to stop.
        const bool read = readSongDetails(_musicFileMgr.baseDir(), loaded, needsTags, details,
                                          [&progress](int done, int) {
                                              progress.setValue(done);
                                              QApplication::processEvents();
                                              return !progress.wasCanceled();
                                          },
                                          error);
        // Taken before reset(), which clears the dialog's cancel flag; asked afterwards, a
        // cancelled run would look like a failure and raise the warning box.
        const bool cancelled = progress.wasCanceled();
        progress.reset();
        if (!read) {
            qDebug() << "MainWindow::arrangeTables(): reading the songs failed:" << error;
            if (!cancelled)
                showWarningBox(tr("排序"), tr("无法读取歌曲信息：%1").arg(error), tr("确定"), this);
            return false;
        }
    }
    // The right list is the front one, so it goes first and its size becomes the other's offset:
    // 12 songs there give the left list offset 12, in step with the drop handler, which numbers
    // that list from 13.
    int offset = 0;
    for (MusicFileTableWidget* table : {rightTable(), leftTable()}) {
        QList<SongFileRecord> records;
        table->getFileList(records);
        arrangeSongs(records, arrangement, details);
        table->setFileList(records, offset);
        offset += records.size();
    }
    if (arrangement.order == SongOrder::Shuffle) {
        // The seed stays in view, so the order can be made again.
        qDebug() << "MainWindow::arrangeTables(): shuffle seed:" << arrangement.seed;
        if (auto* action = findChild<QAction*>(QStringLiteral("actionArrange_shuffle")))
            action->setText(tr("随机排序...（上次的随机编号：%1）").arg(arrangement.seed));
    }
    arrangeFolders(arrangement);
    // The tables changed as after a drop.
    emit leftTable()->signalItemDraged();
    qDebug() << "MainWindow::arrangeTables(): end.";
    return true;
}
