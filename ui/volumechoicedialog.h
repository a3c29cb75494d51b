#pragma once
// The first step of the folder choice when no image or unmounted device is in use: the FAT32
// volumes found (mounted or not), another folder of the computer, or an image file.
#include "library/diskinfo.h"

#include <QDialog>
#include <QList>

class QListWidget;

class VolumeChoiceDialog : public QDialog {
    Q_OBJECT

public:
    enum class Choice { None, Volume, OtherFolder, ImageFile };

    VolumeChoiceDialog(const QList<DiskInfo>& volumes, QWidget* parent = nullptr);

    QListWidget* list() const { return _list; }
    Choice choice() const { return _choice; }
    // The chosen volume (Choice::Volume).
    DiskInfo volume() const;

    // One line for a volume: label, then where it is ("/media/anna/CARSTICK", or the device and
    // that it is not mounted).
    static QString describe(const DiskInfo& info);

public slots:
    void chooseVolume();
    void chooseOtherFolder();
    void chooseImageFile();

private:
    QList<DiskInfo> _volumes;
    QListWidget* _list;
    Choice _choice = Choice::None;
};
