#pragma once
// Folder choice inside a FAT32 image file or block device that the system has not mounted: a
// tree of the volume's folders, read through the FAT engine as branches are opened.
#include <QDialog>

class QTreeWidget;
class QTreeWidgetItem;
class QLabel;

class VolumeFolderDialog : public QDialog {
    Q_OBJECT

public:
    // volume: the image or device path; startFolder: '/'-separated folder to preselect.
    VolumeFolderDialog(const QString& volume, const QString& startFolder, QWidget* parent = nullptr);

    // The chosen folder as "VOLUME::/folder" ("VOLUME::/" for the root); empty when none is chosen.
    QString selectedLocation() const;

    QTreeWidget* tree() const { return _tree; }

    // Runs the dialog; the chosen folder, or an empty text when the user cancelled.
    static QString getFolder(QWidget* parent, const QString& caption, const QString& volume,
                             const QString& startFolder);

private:
    void fillChildren(QTreeWidgetItem* item);
    QString folderOf(const QTreeWidgetItem* item) const;

    QString _volume;
    QTreeWidget* _tree;
    QLabel* _error;
};
