// Whether the loaded folder can be saved, and if not, why and what to do: told in Save's tooltip,
// on Ctrl+S and, for a read-only image or device, as soon as it is loaded.
#include "ui/mainwindow.h"

#include "ui_support/messageboxes.h"
#include "library/volumelocation.h"
#include "platform/block_identity.h"
#include "platform/partition_table.h"
#include "ui_mainwindow.h"

#include <QFileInfo>
#include <QPushButton>

#include <unistd.h>

namespace {

// The image file or block device the folder lies on; empty when unknown.
QString volumeOf(const MusicFileMgr& mgr)
{
    VolumeLocation location;
    if (parseVolumeLocation(mgr.baseDir(), location))
        return location.volume;
    return mgr.diskInfo().device;
}

// An image file that this user cannot write, also one named with a partition ("disk.img@2"). (A
// block device is left out: a desktop user writes it through udisks2, whatever its node's
// permissions say.)
bool isReadOnlyImage(const QString& volume)
{
    std::string path = QFile::encodeName(volume).toStdString();
    std::string disk;
    unsigned partition = 0;
    if (platform::splitPartitionSuffix(path, disk, partition))
        path = disk;
    return QFileInfo(QFile::decodeName(path.c_str())).isFile() && ::access(path.c_str(), W_OK) != 0;
}

} // namespace

QString MainWindow::saveBlockedText() const
{
    if (_musicFileMgr.baseDir().isEmpty())
        return QString();
    const QString volume = volumeOf(_musicFileMgr);
    if (_musicFileMgr.isReadOnly()) {
        const QString check = _musicFileMgr.diskInfo().isExfat() ? QStringLiteral("fsck.exfat -y %1")
                                                                  : QStringLiteral("fsck.fat -a %1");
        QString text = tr("此卡的目录有损坏，保存可能使损坏扩大，所以只能查看，不能保存。")
            + QStringLiteral("\n\n")
            + tr("处理方法：先把卡上的文件复制到电脑上备份，再用系统的磁盘工具检查并修复此卡，"
                 "或在卸载后运行：%1。修复后重新读取。")
                  .arg(check.arg(volume.isEmpty() ? tr("（U盘的设备名）") : volume));
        const QStringList damage = _musicFileMgr.damageNotes();
        if (!damage.isEmpty())
            text += QStringLiteral("\n\n") + tr("检查结果：") + QStringLiteral("\n") + damage.join(QLatin1Char('\n'));
        return text;
    }
    if (isReadOnlyImage(volume))
        return tr("映像文件“%1”是只读的，不能保存。").arg(volume) + QStringLiteral("\n\n")
            + tr("处理方法：给这个文件加上写权限（例如 chmod u+w），或把它复制到可写的地方，然后重新读取。");
    if (!volume.isEmpty() && platform::isReadOnlyBlockDevice(QFile::encodeName(volume).toStdString()))
        return tr("设备“%1”是只读的（例如SD卡的写保护开关打开了），不能保存。").arg(volume) + QStringLiteral("\n\n")
            + tr("处理方法：拔出U盘或SD卡，关掉写保护开关后重新插入，然后重新读取。");
    return QString();
}

void MainWindow::showSaveState()
{
    const QString blocked = saveBlockedText();
    ui->btnSave->setEnabled(!_musicFileMgr.baseDir().isEmpty() && blocked.isEmpty());
    ui->btnSave->setToolTip(blocked.isEmpty() ? _saveToolTip : blocked);
}

void MainWindow::tellWhySaveIsBlocked()
{
    const QString blocked = saveBlockedText();
    if (!blocked.isEmpty())
        showWarningBox(tr("不能保存"), blocked, tr("确定"), this);
}
