// Loading commands of the main window: choose a folder, read the drive again, and the operations
// they share with the start-up poll and the save.
#include "ui/mainwindow.h"

#include "ui_support/messageboxes.h"
#include "library/volumelocation.h"
#include "ui/backgroundtask.h"
#include "ui/musicfiletablewidget.h"
#include "ui/musiclistform.h"
#include "ui/volumechoicedialog.h"
#include "ui/volumefolderdialog.h"
#include "ui_mainwindow.h"

#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QStatusBar>

namespace {

// An image file, not a card: a path outside /dev.
bool isImagePath(const QString& volume)
{
    return !volume.isEmpty() && !volume.startsWith(QLatin1String("/dev/"));
}

} // namespace

QString MainWindow::failureCauseText(const MusicFileMgr& mgr)
{
    // A folder inside an image or device: the path named, and an image not called a USB stick.
    VolumeLocation location;
    if (parseVolumeLocation(mgr.baseDir(), location)) {
        const QString folder = QLatin1Char('/') + location.folder;
        switch (mgr.failure()) {
        case VolumeFailure::Missing:
            if (isImagePath(location.volume))
                return tr("原因：没有这个文件：%1（请检查路径是否写对）。").arg(location.volume);
            break;
        case VolumeFailure::InUse:
            if (isImagePath(location.volume))
                return tr("原因：映像文件“%1”正被其他程序使用或已被系统挂载。请关闭使用它的程序后再试。").arg(location.volume);
            break;
        case VolumeFailure::FolderGone:
            return isImagePath(location.volume)
                ? tr("原因：映像文件“%1”中没有文件夹“%2”。").arg(location.volume, folder)
                : tr("原因：设备“%1”上没有文件夹“%2”。").arg(location.volume, folder);
        default:
            break;
        }
    }
    return failureCauseText(mgr.failure(), mgr.failureDetail(), mgr.lastError());
}

QString MainWindow::loadFailureText(const MusicFileMgr& mgr)
{
    VolumeLocation location;
    const QString first = parseVolumeLocation(mgr.baseDir(), location) && isImagePath(location.volume)
        ? tr("读取映像文件失败！")
        : tr("读取U盘、SD卡失败!");
    return first + QLatin1Char('\n') + failureCauseText(mgr);
}

QString MainWindow::targetProblemText(const QString& target)
{
    VolumeLocation location;
    if (!parseVolumeLocation(target, location))
        location = VolumeLocation{target, QString()};
    QString detail;
    const VolumeFailure failure = diagnoseVolumeFailure(volumeLocationText(VolumeLocation{location.volume, QString()}),
                                                        detail);
    switch (failure) {
    case VolumeFailure::Missing:
        return tr("“%1”：没有这个文件或设备（请检查路径是否写对）。").arg(location.volume);
    case VolumeFailure::NotFat32:
        return detail.isEmpty() ? tr("“%1”：不是FAT或exFAT格式的映像文件或设备（无法识别其文件系统）。").arg(location.volume)
                                : tr("“%1”：不是FAT或exFAT格式的映像文件或设备，而是%2。").arg(location.volume, detail);
    case VolumeFailure::PermissionDenied:
    case VolumeFailure::InUse:
        return tr("“%1”：%2").arg(location.volume, failureCauseText(failure, detail, QString()));
    default:
        return tr("“%1”：无法读取。").arg(location.volume);
    }
}

QString MainWindow::failureCauseText(VolumeFailure failure, const QString& detail, const QString& lastError)
{
    switch (failure) {
    case VolumeFailure::Missing:
        return tr("原因：找不到该U盘、SD卡或镜像文件，它可能已被拔出或移走。");
    case VolumeFailure::InUse:
        return tr("原因：U盘正被其他程序使用或已被系统挂载。请关闭使用它的程序后再试。");
    case VolumeFailure::PermissionDenied:
        if (detail == QLatin1String("read-only"))
            return tr("原因：U盘或镜像文件是只读的（请检查写保护开关）。");
        if (detail.startsWith(QLatin1String("/dev/")))
            return tr("原因：没有写入%1的权限。需要管理员权限，或把当前用户加入 disk 组。").arg(detail);
        return tr("原因：没有写入%1的权限。需要该文件的写权限。").arg(detail);
    case VolumeFailure::NotFat32:
        return detail.isEmpty() ? tr("原因：该磁盘不是FAT32格式（无法识别其文件系统）。")
                                : tr("原因：该磁盘不是FAT32格式，而是%1。").arg(detail);
    case VolumeFailure::MountedElsewhere:
        // detail: the program, a space and the process id.
        return tr("原因：U盘还挂载在另一个挂载命名空间里（属于进程 %1（%2）：容器、沙盒中的程序或有自己挂载视图的系统服务）。"
                  "在这里卸载U盘后，那里的挂载仍然占用U盘（FUSE 挂载的驱动程序也仍在为它服务），所以U盘上没有写入任何内容。"
                  "请结束进程 %1 或在那里卸载U盘，然后重新保存。")
            .arg(detail.section(QLatin1Char(' '), -1), detail.section(QLatin1Char(' '), 0, -2));
    case VolumeFailure::CardChanged:
        return tr("原因：U盘已被更换，不是读取时的那一张。没有写入任何内容，请重新读取。");
    case VolumeFailure::FolderGone:
        return tr("原因：该目录已不在U盘上。请重新读取。");
    case VolumeFailure::SaveImpossible:
        return tr("原因：这样的安排无法完整保存，U盘上没有做任何改动。") + QLatin1Char('\n') + lastError;
    case VolumeFailure::None:
    case VolumeFailure::Other:
        break;
    }
    return tr("原因：%1").arg(lastError);
}

void MainWindow::clearLoadedFolder()
{
    _musicFileMgr.clear();
    leftTable()->setRowCount(0);
    rightTable()->setRowCount(0);
    ui->lableNoMusicTips->hide();
    ui->edit_SelectedDir->setText(tr("请选择歌曲所在的U盘或SD卡的目录..."));
    ui->btnReload->setEnabled(false);
    showSaveState();
    showUndoAndLeftovers();
    showFolders();
    resetTableHistory();
}

int MainWindow::loadFileFromDir(const DiskInfo& diskInfo, const QString& dir)
{
    qDebug() << "MainWindow::loadFileFromDir(): dir:" << dir;
    _musicFileMgr.setBaseDir(dir);
    _musicFileMgr.setDiskInfo(diskInfo);
    ui->edit_SelectedDir->setText(dir);
    // Which file system the folder lies on (FAT32 or exFAT), where it is known.
    ui->edit_SelectedDir->setToolTip(diskInfo.fileSystemName.isEmpty() ? QString()
                                                                        : tr("文件系统：%1").arg(diskInfo.fileSystemName));
    if (reloadFileFromUDisk() != 0) {
        showWarningBox(tr("读取失败"), loadFailureText(_musicFileMgr), tr("确定"), this);
        return 1;
    }
    // A read-only image or device is told now, before any arranging: it cannot be saved.
    if (!_musicFileMgr.isReadOnly())
        tellWhySaveIsBlocked();
    return 0;
}

int MainWindow::reloadFileFromUDisk()
{
    qDebug() << "MainWindow::reloadFileFromUDisk(): begin...";
    // A large folder on a slow card is read beside the window, which keeps painting.
    MusicFileMgr* mgr = &_musicFileMgr;
    if (runInBackground(this, tr("读取"), tr("正在读取U盘..."), [mgr](TaskProgress&) { return mgr->loadFromDir(); })
        != 0) {
        qDebug() << "MainWindow::reloadFileFromUDisk(): loadFromDir() failed.";
        // The lists go, the target stays: once the cause is gone (a program closed, the card put
        // back) Reload or F5 tries it again.
        const QString target = _musicFileMgr.baseDir();
        const DiskInfo disk = _musicFileMgr.diskInfo();
        clearLoadedFolder();
        if (!target.isEmpty()) {
            _musicFileMgr.setBaseDir(target);
            _musicFileMgr.setDiskInfo(disk);
            ui->edit_SelectedDir->setText(target);
            ui->btnReload->setEnabled(true);
        }
        return 1;
    }
    // Putting back an interrupted save may have mounted the stick somewhere else.
    ui->edit_SelectedDir->setText(_musicFileMgr.baseDir());
    const QList<SongFileRecord>& records = _musicFileMgr.fileList();
    qDebug() << "MainWindow::reloadFileFromUDisk(): nusic num:" << records.size();
    leftTable()->setFileList(records, 0);
    rightTable()->setRowCount(0);
    ui->lableNoMusicTips->setVisible(records.isEmpty());
    ui->btnReload->setEnabled(true);
    // A damaged card is shown with a line that says what is damaged; one that a save would
    // refuse can only be looked at.
    showSaveState();
    const QStringList damage = _musicFileMgr.damageNotes();
    if (damage.isEmpty())
        statusBar()->clearMessage();
    else
        statusBar()->showMessage((_musicFileMgr.isReadOnly() ? tr("此卡已损坏，只能查看，不能保存：") : tr("此卡有损坏："))
                                 + damage.join(QStringLiteral("; ")));
    showUndoAndLeftovers();
    showFolders();
    tellRecoveredSaves();
    resetTableHistory();
    qDebug() << "MainWindow::reloadFileFromUDisk(): end.";
    return 0;
}

QString MainWindow::askForFolder()
{
    const QString caption = tr("请选择U盘或SD卡目录");
    // A volume that the system has not mounted is browsed through the FAT engine; the volume is
    // the one in use, else the first one named on the command line.
    VolumeLocation volume;
    bool onVolume = parseVolumeLocation(_musicFileMgr.diskInfo().rootPath, volume);
    if (!onVolume && _musicFileMgr.diskInfo().rootPath.isEmpty() && !_startupTargets.isEmpty()) {
        onVolume = parseVolumeLocation(_startupTargets.first(), volume);
        if (!onVolume) {
            volume = VolumeLocation{_startupTargets.first(), QString()};
            onVolume = true;
        }
    }
    if (onVolume) {
        VolumeLocation current;
        const QString startFolder = parseVolumeLocation(_musicFileMgr.baseDir(), current)
                && current.volume == volume.volume ? current.folder : QString();
        return VolumeFolderDialog::getFolder(this, caption, volume.volume, startFolder);
    }

    // Otherwise: the FAT32 volumes found, another folder, or an image file.
    QList<DiskInfo> volumes;
    MusicFileMgr::findFat32Volumes(volumes);
    VolumeChoiceDialog choice(volumes, this);
    choice.setWindowTitle(caption);
    if (choice.exec() != QDialog::Accepted)
        return QString();
    QString startDir = _musicFileMgr.baseDir();
    switch (choice.choice()) {
    case VolumeChoiceDialog::Choice::Volume: {
        const DiskInfo info = choice.volume();
        if (info.mountPoint.isEmpty())
            return VolumeFolderDialog::getFolder(this, caption, info.device, QString());
        startDir = info.mountPoint;
        break;
    }
    case VolumeChoiceDialog::Choice::ImageFile: {
        QString image = QFileDialog::getOpenFileName(this, tr("请选择U盘或SD卡的映像文件"), QString(),
                                                     tr("映像文件 (*.img *.bin *.raw *.iso);;所有文件 (*)"));
        if (image.isEmpty())
            return QString();
        // A copy of a whole disk with several volumes: the user names the partition.
        const QList<PartitionVolume> partitions = partitionVolumes(image);
        if (!partitions.isEmpty()) {
            QStringList items;
            for (const PartitionVolume& p : partitions)
                items << tr("分区 %1：%2，%3 MiB").arg(p.number).arg(p.fileSystem).arg(p.size >> 20);
            bool chosen = false;
            const QString item = QInputDialog::getItem(this, caption, tr("此映像有多个分区，请选择一个："), items, 0,
                                                       false, &chosen);
            if (!chosen || items.indexOf(item) < 0)
                return QString();
            image = partitions[items.indexOf(item)].path;
        }
        return VolumeFolderDialog::getFolder(this, caption, image, QString());
    }
    case VolumeChoiceDialog::Choice::OtherFolder:
    case VolumeChoiceDialog::Choice::None:
        break;
    }
    const QString dir = QFileDialog::getExistingDirectory(this, caption, startDir, QFileDialog::ShowDirsOnly);
    return QDir::toNativeSeparators(dir);
}

void MainWindow::on_btn_SelectDir_clicked()
{
    const QString dir = askForFolder();
    if (dir.isEmpty())
        return;
    qDebug() << "MainWindow::on_btn_SelectDir_clicked():" << dir;
    clearLoadedFolder();

    // The folder must lie on a volume we know: a folder inside an image or device, or an
    // existing folder of a mounted file system.
    VolumeLocation location;
    QString root;
    if (parseVolumeLocation(dir, location)) {
        if (!location.volume.isEmpty())
            root = volumeLocationText(VolumeLocation{location.volume, QString()});
    } else if (QDir::isAbsolutePath(dir) && QFileInfo(dir).isDir()) {
        root = locateFolder(dir).mountPoint;
    }
    if (root.isEmpty()) {
        qDebug() << "MainWindow::on_btn_SelectDir_clicked(): invalid dir:" << dir;
        showWarningBox(tr("提示"), tr("目录不合法！请选择U盘或SD卡的目录。"), tr("确定"), this);
        return;
    }

    DiskInfo info;
    if (!MusicFileMgr::getDiskInfo(root, info)) {
        qDebug() << "MainWindow::on_btn_SelectDir_clicked(): cannot get disk info:" << root;
        QString detail;
        const VolumeFailure failure = diagnoseVolumeFailure(root, detail);
        const QString cause = failure == VolumeFailure::Other ? tr("原因：无法识别该磁盘上的文件系统。")
                                                              : failureCauseText(failure, detail, QString());
        showWarningBox(tr("提示"), tr("无法读取该磁盘的类型：") + root + QLatin1Char('\n') + cause, tr("确定"), this);
        return;
    }
    if (info.isArrangeable()) {
        _musicFileMgr.clear();
        loadFileFromDir(info, dir);
        return;
    }
    qDebug() << "MainWindow::on_btn_SelectDir_clicked(): the disk is not Fat32:" << root;
    showWarningBox(tr("提示"),
                   tr("该磁盘(%1)不是FAT32或exFAT格式的。请使用FAT32或exFAT格式的U盘、SD卡等移动存储设备。").arg(root)
                       + QLatin1Char('\n') + tr("原因：该磁盘不是FAT32格式，而是%1。").arg(info.fileSystemName),
                   tr("确定"), this);
}

void MainWindow::on_btnReload_clicked()
{
    qDebug() << "MainWindow::on_btnReload_clicked(): begin...";
    if (_musicFileMgr.baseDir().isEmpty())
        return;
    if (showQuestionBox(tr("提示"), tr("确定要重新读取U盘吗? "), tr("重新读取"), tr("取消"), this)
        == QMessageBox::Yes) {
        if (reloadFileFromUDisk() != 0)
            showWarningBox(tr("读取失败"), loadFailureText(_musicFileMgr), tr("确定"), this);
        qDebug() << "MainWindow::on_btnReload_clicked(): end.";
    } else {
        qDebug() << "MainWindow::on_btnReload_clicked(): user canceled.";
    }
}
