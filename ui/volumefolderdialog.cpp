/*
 * Shows the folders of one volume as a tree that is read one level at a time. Each item carries
 * its folder path and a mark that its children were read; expanding an item triggers the reading,
 * and the mark keeps it from happening twice. The constructor uses the same reading to walk down
 * to the start folder. The result is built from the current item's stored path, so the shown texts
 * are not needed for it.
 */
#include "ui/volumefolderdialog.h"

#include "library/volumeops.h"
#include "library/volumelocation.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <string>
#include <vector>

namespace {
const int kFolderRole = Qt::UserRole;      // the item's folder, '/'-separated
const int kFilledRole = Qt::UserRole + 1;  // the item's children have been read
} // namespace

VolumeFolderDialog::VolumeFolderDialog(const QString& volume, const QString& startFolder, QWidget* parent)
    : QDialog(parent)
    , _volume(volume)
    , _tree(new QTreeWidget(this))
    , _error(new QLabel(this))
{
    setObjectName(QStringLiteral("VolumeFolderDialog"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    resize(520, 420);
    _tree->setObjectName(QStringLiteral("treeFolders"));
    _tree->setHeaderHidden(true);
    _tree->setAccessibleName(tr("目录"));
    _tree->setAccessibleDescription(tr("卷上的目录；用方向键选择，回车确定"));
    _error->setObjectName(QStringLiteral("labelError"));
    _error->setWordWrap(true);
    _error->hide();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("取消"));
    buttons->button(QDialogButtonBox::Ok)->setAccessibleName(tr("确定"));
    buttons->button(QDialogButtonBox::Ok)->setAccessibleDescription(tr("打开选中的目录"));
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(tr("取消"));
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleDescription(tr("不换目录"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(_tree);
    layout->addWidget(_error);
    layout->addWidget(buttons);

    // The root shows the volume's location text, but its stored folder is empty; child paths are
    // built from that.
    auto* root = new QTreeWidgetItem(_tree, {volumeLocationText(VolumeLocation{volume, QString()})});
    root->setData(0, kFolderRole, QString());
    connect(_tree, &QTreeWidget::itemExpanded, this, &VolumeFolderDialog::fillChildren);

    // Open the branches down to the start folder and select it (as far as it exists).
    fillChildren(root);
    root->setExpanded(true);
    QTreeWidgetItem* current = root;
    // Skipping empty parts makes "/Music//Rock/" give the same two steps as "Music/Rock".
    const QStringList parts = startFolder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        QTreeWidgetItem* next = nullptr;
        for (int i = 0; i < current->childCount(); ++i) {
            // FAT names ignore case, so a start folder "music/ROCK" finds "Music" and then "Rock".
            if (current->child(i)->text(0).compare(part, Qt::CaseInsensitive) == 0) {
                next = current->child(i);
                break;
            }
        }
        // If "Music/Rock/Live" is wanted but "Live" is missing, the walk ends and "Rock" becomes
        // the selection.
        if (!next)
            break;
        fillChildren(next);
        next->setExpanded(true);
        current = next;
    }
    _tree->setCurrentItem(current);
}

QString VolumeFolderDialog::folderOf(const QTreeWidgetItem* item) const
{
    return item->data(0, kFolderRole).toString();
}

void VolumeFolderDialog::fillChildren(QTreeWidgetItem* item)
{
    if (item->data(0, kFilledRole).toBool())
        return;
    // Set before reading, so a folder that could not be read is not tried again on the next
    // expansion. Reading twice would also add every child a second time.
    item->setData(0, kFilledRole, true);
    const VolumeLocation location{_volume, folderOf(item)};
    std::vector<volume::FolderItem> entries;
    std::string error;
    // On failure the item stays in the tree and can still be chosen; it only loses its expand
    // arrow, and the reason appears below the tree.
    if (!volumeops::listFolder(volumePathForFat(location), folderPathForFat(location), entries, error)) {
        _error->setText(tr("无法读取目录：") + QString::fromStdString(error));
        _error->show();
        item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
        return;
    }
    bool any = false;
    for (const volume::FolderItem& entry : entries) {
        if (!entry.isFolder)
            continue;
        const QString name = QString::fromStdU16String(entry.name);
        // These entries point to the folder itself and its parent; as branches they would let the
        // tree be opened without end.
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        auto* child = new QTreeWidgetItem(item, {name});
        const QString parent = folderOf(item);
        // Paths have no leading slash: under the root "Music" stays "Music", and its child becomes
        // "Music/Rock".
        child->setData(0, kFolderRole, parent.isEmpty() ? name : parent + QLatin1Char('/') + name);
        // The child's own folders are not read yet, so the arrow is shown on trust. Expanding it
        // calls this method, which removes the arrow if no subfolder turns up.
        child->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        any = true;
    }
    if (!any)
        item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
}

QString VolumeFolderDialog::selectedLocation() const
{
    // No current item gives an empty text, while the root gives the volume's location text, so the
    // two can be told apart.
    const QTreeWidgetItem* item = _tree->currentItem();
    if (!item)
        return QString();
    return volumeLocationText(VolumeLocation{_volume, folderOf(item)});
}

// Blocks in exec() until the user decides. The location is read while the dialog, and with it the
// tree, still exists.
QString VolumeFolderDialog::getFolder(QWidget* parent, const QString& caption, const QString& volume,
                                      const QString& startFolder)
{
    VolumeFolderDialog dialog(volume, startFolder, parent);
    dialog.setWindowTitle(caption);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.selectedLocation();
}
