// The loaded folder's sub-folders above the songs: shown in on-disk order, arranged like the
// songs and saved with them in one save; opened with Enter or a double-click, and the way back
// to the parent folder.
#include "ui/mainwindow.h"

#include "ui_support/messageboxes.h"
#include "library/songdetails.h"
#include "library/volumelocation.h"
#include "ui/folderlistwidget.h"
#include "ui_mainwindow.h"

#include <QDebug>
#include <QDir>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>

void MainWindow::setupFolderList()
{
    _labelFolders = new QLabel(tr("子文件夹（按U盘上的顺序，车载音响按这个顺序播放各文件夹）："), this);
    _labelFolders->setObjectName(QStringLiteral("labelFolders"));
    _labelFolders->setWordWrap(true);
    _btnParentFolder = new QPushButton(tr("上一级目录"), this);
    _btnParentFolder->setObjectName(QStringLiteral("btnParentFolder"));
    _btnParentFolder->setToolTip(tr("打开上一级目录 (%1)").arg(QKeySequence(Qt::Key_Backspace).toString()));
    _btnParentFolder->setAccessibleName(tr("上一级目录"));
    _btnParentFolder->setAccessibleDescription(_btnParentFolder->toolTip());
    connect(_btnParentFolder, &QPushButton::clicked, this, &MainWindow::openParentFolder);

    _folderList = new FolderListWidget(this);
    _folderList->setObjectName(QStringLiteral("listFolders"));
    _folderList->setMaximumHeight(140);
    const QString keys = tr("%1 / %2：选中的文件夹上移 / 下移一行\n"
                            "%3 / %4：移到最前 / 最后\n"
                            "%5 或双击：打开文件夹，%6：上一级目录\n"
                            "%7：撤销上一次改动")
                             .arg(QKeySequence(Qt::CTRL | Qt::Key_Up).toString(),
                                  QKeySequence(Qt::CTRL | Qt::Key_Down).toString(),
                                  QKeySequence(Qt::CTRL | Qt::Key_Home).toString(),
                                  QKeySequence(Qt::CTRL | Qt::Key_End).toString(),
                                  QKeySequence(Qt::Key_Return).toString(), QKeySequence(Qt::Key_Backspace).toString(),
                                  QKeySequence(Qt::CTRL | Qt::Key_Z).toString());
    _folderList->setToolTip(keys);
    _folderList->setAccessibleName(tr("子文件夹"));
    _folderList->setAccessibleDescription(tr("目录中的子文件夹，按播放顺序排列。") + QLatin1Char('\n') + keys);
    connect(_folderList, &FolderListWidget::openRequested, this, &MainWindow::openSubFolder);
    // Backspace goes up from anywhere in the window (a text field being edited keeps it).
    addKey(QStringLiteral("actionParentFolder"), QKeySequence(Qt::Key_Backspace), &MainWindow::openParentFolder);

    // A folder whose songs all sit in sub-folders says where they are.
    _labelSubFolderHint = new QLabel(tr("这个目录里没有歌曲，歌曲在子文件夹里：双击上面的一个子文件夹（或选中后按回车）打开它。"),
                                     this);
    _labelSubFolderHint->setObjectName(QStringLiteral("labelSubFolderHint"));
    _labelSubFolderHint->setWordWrap(true);
    _labelSubFolderHint->setStyleSheet(QStringLiteral("color:#0a4c8c;"));

    auto* header = new QHBoxLayout;
    header->addWidget(_labelFolders, 1);
    header->addWidget(_btnParentFolder);
    auto* column = new QVBoxLayout;
    column->addLayout(header);
    column->addWidget(_folderList);
    column->addWidget(_labelSubFolderHint);
    ui->verticalLayout_4->insertLayout(0, column);
    showFolders();
}

void MainWindow::showFolders()
{
    const QString baseDir = _musicFileMgr.baseDir();
    QStringList names;
    QHash<QString, QDateTime> times;
    QString error;
    if (!baseDir.isEmpty()) {
        QList<FolderEntryName> entries;
        if (listFolderEntries(baseDir, entries, error)) {
            QList<SongFileRecord> records;
            SongDetailsList details;
            subFolderRecords(entries, records, details);
            for (const SongFileRecord& record : records) {
                names << record.fileName;
                times.insert(record.fileName, detailsOf(details, record).modified);
            }
        } else {
            qDebug() << "MainWindow::showFolders(): cannot list the sub-folders:" << error;
        }
    }
    _folderList->setFolders(names, times);
    // A folder whose sub-folders cannot be listed shows none and says why; the save then keeps
    // their order.
    if (!error.isEmpty())
        _labelFolders->setText(tr("无法读取子文件夹：%1").arg(error));
    else if (names.isEmpty())
        _labelFolders->setText(tr("这个目录没有子文件夹。"));
    else
        _labelFolders->setText(tr("子文件夹（按U盘上的顺序，车载音响按这个顺序播放各文件夹）："));
    _folderList->setVisible(!names.isEmpty());
    // No songs here but sub-folders: the hint, and the first sub-folder ready to open with Enter.
    const bool songsBelow = !baseDir.isEmpty() && _musicFileMgr.fileList().isEmpty() && !names.isEmpty();
    _labelSubFolderHint->setVisible(songsBelow);
    if (songsBelow) {
        _folderList->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
        _folderList->setFocus(Qt::OtherFocusReason);
    }
    _labelFolders->setVisible(!baseDir.isEmpty());
    _btnParentFolder->setVisible(!baseDir.isEmpty());
    _btnParentFolder->setEnabled(!parentFolder().isEmpty());
}

void MainWindow::arrangeFolders(const SongArrangement& arrangement)
{
    switch (arrangement.order) {
    case SongOrder::Name:
    case SongOrder::Natural:
    case SongOrder::Pinyin:
    case SongOrder::Newest:
    case SongOrder::Oldest:
    case SongOrder::Reverse:
        break;
    default:
        return;   // orders by tags or chance are the songs' own
    }
    // A folder's date is its entry's last write, as a song's is.
    QList<SongFileRecord> records;
    SongDetailsList times;
    for (const QString& name : _folderList->folders()) {
        SongFileRecord record;
        record.setFileName(name);
        record.setOldIndex(records.size());
        records.append(record);
        SongDetails folder;
        folder.modified = _folderList->modifiedOf(name);
        times.append(folder);
    }
    arrangeSongs(records, arrangement, times);
    QStringList names;
    for (const SongFileRecord& record : records)
        names << record.fileName;
    _folderList->arrange(names);
}

QStringList MainWindow::folderOrderToSave() const
{
    return _folderList->isRearranged() ? _folderList->folders() : QStringList();
}

QString MainWindow::parentFolder() const
{
    const QString baseDir = _musicFileMgr.baseDir();
    VolumeLocation location;
    if (parseVolumeLocation(baseDir, location)) {
        if (location.folder.isEmpty())
            return QString();
        const int slash = location.folder.lastIndexOf(QLatin1Char('/'));
        location.folder = slash < 0 ? QString() : location.folder.left(slash);
        return volumeLocationText(location);
    }
    // A mounted folder: not above the mount point.
    const QString path = QDir::cleanPath(baseDir);
    const QString mountPoint = QDir::cleanPath(_musicFileMgr.location().mountPoint);
    if (path.isEmpty() || mountPoint.isEmpty() || path == mountPoint || !path.startsWith(mountPoint + QLatin1Char('/')))
        return QString();
    return path.left(path.lastIndexOf(QLatin1Char('/')));
}

bool MainWindow::leaveFolderAsked()
{
    if (!hasUnsavedArrangement())
        return true;
    const QMessageBox::StandardButton answer
        = showSaveChangesBox(tr("提示"), tr("这个目录的新顺序还没有保存到U盘。要先保存吗？"), tr("保存到U盘"),
                             tr("不保存"), tr("取消"), this);
    if (answer == QMessageBox::Cancel)
        return false;
    return answer != QMessageBox::Save || saveArrangement(leftoversToDelete());
}

void MainWindow::openSubFolder(const QString& name)
{
    if (_musicFileMgr.baseDir().isEmpty() || name.isEmpty() || !leaveFolderAsked())
        return;
    // The save may have mounted the stick elsewhere: the sub-folder is taken under where it is now.
    const QString dir = joinPath(_musicFileMgr.baseDir(), name);
    qDebug() << "MainWindow::openSubFolder():" << dir;
    loadFileFromDir(_musicFileMgr.diskInfo(), dir);
}

void MainWindow::openParentFolder()
{
    const QString parent = parentFolder();
    if (parent.isEmpty() || !leaveFolderAsked())
        return;
    const QString child = _musicFileMgr.baseDir();
    // Asked again after a save: the stick may be mounted elsewhere now.
    const QString dir = parentFolder();
    qDebug() << "MainWindow::openParentFolder():" << dir;
    if (dir.isEmpty() || loadFileFromDir(_musicFileMgr.diskInfo(), dir) != 0)
        return;
    // The folder we came from stays chosen.
    const QString cameFrom = QDir::cleanPath(child).section(QLatin1Char('/'), -1);
    const QList<QListWidgetItem*> items = _folderList->findItems(cameFrom, Qt::MatchExactly);
    if (!items.isEmpty()) {
        _folderList->setCurrentItem(items.first());
        _folderList->setFocus(Qt::OtherFocusReason);
    }
}
