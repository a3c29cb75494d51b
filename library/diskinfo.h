#pragma once
#include <QString>

// What is known of one volume. An empty rootPath means "no drive".
// For an image file or an unmounted block device rootPath reads "IMAGE::/"; for a mounted file
// system it is the mount point.
struct DiskInfo {
    QString rootPath;
    QString volumeName;
    quint32 serialNumber = 0;
    QString fileSystemName;
    QString device;      // the block device ("/dev/sdb1"), or the image file; empty when unknown
    QString mountPoint;  // where the system has it mounted; empty when it is not mounted
    quint64 size = 0;    // bytes; 0 when unknown

    bool isFat32() const { return fileSystemName == QLatin1String("FAT32"); }
    bool isExfat() const { return fileSystemName == QLatin1String("exFAT"); }
    // A volume whose folders can be arranged and saved: FAT32 or exFAT.
    bool isArrangeable() const { return isFat32() || isExfat(); }
};
