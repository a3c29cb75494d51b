/*
 * Lets the user pick one of the given volumes or ask for another source, and only remembers the
 * answer. Each choosing slot stores its kind of choice and accepts the dialog; the caller then
 * reads choice() and, for a volume, volume(). Cancelling goes through reject() and leaves the
 * choice at None.
 */
#include "ui/volumechoicedialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

VolumeChoiceDialog::VolumeChoiceDialog(const QList<DiskInfo>& volumes, QWidget* parent)
    : QDialog(parent)
    , _volumes(volumes)
    , _list(new QListWidget(this))
{
    setObjectName(QStringLiteral("VolumeChoiceDialog"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    resize(560, 360);
    _list->setObjectName(QStringLiteral("listVolumes"));
    // Rows are added in the order of _volumes and not sorted, so a row number is also the index
    // that volume() uses.
    for (const DiskInfo& info : volumes)
        _list->addItem(describe(info));
    if (!volumes.isEmpty())
        _list->setCurrentRow(0);

    auto* label = new QLabel(volumes.isEmpty() ? tr("没有找到FAT或exFAT格式的U盘或SD卡。") : tr("找到的FAT或exFAT格式的U盘、SD卡："), this);
    auto* open = new QPushButton(tr("打开"), this);
    open->setObjectName(QStringLiteral("btnOpenVolume"));
    // With no volumes there is no row to open, so the button is disabled and the default moves to
    // the image button further down.
    open->setEnabled(!volumes.isEmpty());
    open->setDefault(true);
    auto* other = new QPushButton(tr("其他目录..."), this);
    other->setObjectName(QStringLiteral("btnOtherFolder"));
    auto* image = new QPushButton(tr("映像文件..."), this);
    image->setObjectName(QStringLiteral("btnImageFile"));
    auto* cancel = new QPushButton(tr("取消"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    // Names and descriptions for screen readers.
    _list->setAccessibleName(tr("U盘和SD卡"));
    _list->setAccessibleDescription(tr("找到的FAT或exFAT格式的U盘、SD卡；用方向键选择，回车打开"));
    open->setAccessibleName(tr("打开"));
    open->setAccessibleDescription(tr("打开选中的U盘或SD卡"));
    other->setAccessibleName(tr("其他目录"));
    other->setAccessibleDescription(tr("选择另一个目录"));
    image->setAccessibleName(tr("映像文件"));
    image->setAccessibleDescription(tr("打开一个FAT或exFAT映像文件"));
    cancel->setAccessibleName(tr("取消"));
    cancel->setAccessibleDescription(tr("不换目录"));
    connect(open, &QPushButton::clicked, this, &VolumeChoiceDialog::chooseVolume);
    // Activating a row, for example by a double click, takes the same path as the open button.
    connect(_list, &QListWidget::itemActivated, this, &VolumeChoiceDialog::chooseVolume);
    connect(other, &QPushButton::clicked, this, &VolumeChoiceDialog::chooseOtherFolder);
    connect(image, &QPushButton::clicked, this, &VolumeChoiceDialog::chooseImageFile);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(other);
    buttons->addWidget(image);
    buttons->addStretch(1);
    buttons->addWidget(open);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(_list);
    layout->addLayout(buttons);
    // By keys: arrows and Enter open a volume; with none found, Enter goes to an image file.
    if (volumes.isEmpty()) {
        open->setDefault(false);
        image->setDefault(true);
        image->setFocus(Qt::OtherFocusReason);
    } else {
        _list->setFocus(Qt::OtherFocusReason);
    }
}

QString VolumeChoiceDialog::describe(const DiskInfo& info)
{
    const QString label = info.volumeName.isEmpty() ? tr("（无卷标）") : info.volumeName;
    const QString place = info.mountPoint.isEmpty() ? tr("%1（未挂载）").arg(info.device) : info.mountPoint;
    // All three texts go into one arg() call, so a label that contains %2 is not replaced again.
    // An unlabelled, unmounted /dev/sdb1 with exFAT reads "（无卷标）    /dev/sdb1（未挂载）    exFAT".
    return QStringLiteral("%1    %2    %3").arg(label, place, info.fileSystemName);
}

// Follows the list's current row, whatever choice() says, so it is meaningful only after
// Choice::Volume. Without a current row (-1) the result is a default DiskInfo.
DiskInfo VolumeChoiceDialog::volume() const
{
    const int row = _list->currentRow();
    return row >= 0 && row < _volumes.size() ? _volumes[row] : DiskInfo();
}

void VolumeChoiceDialog::chooseVolume()
{
    // Without a current row the dialog stays open and the choice is unchanged.
    if (_list->currentRow() < 0)
        return;
    // Set before accept(), because code reacting to the accepted dialog may read choice() at once.
    _choice = Choice::Volume;
    accept();
}

// Only records the wish for another folder; picking that folder is left to the caller, after this
// dialog has closed.
void VolumeChoiceDialog::chooseOtherFolder()
{
    _choice = Choice::OtherFolder;
    accept();
}

void VolumeChoiceDialog::chooseImageFile()
{
    _choice = Choice::ImageFile;
    accept();
}
