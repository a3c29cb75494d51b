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
    // FAT12, FAT16 or FAT32.
    bool isFat() const { return isFatName(fileSystemName); }
    // A volume whose folders can be arranged and saved: FAT12, FAT16, FAT32 or exFAT.
    bool isArrangeable() const { return isArrangeableName(fileSystemName); }

    static bool isFatName(const QString& name)
    {
        return name == QLatin1String("FAT12") || name == QLatin1String("FAT16") || name == QLatin1String("FAT32");
    }
    static bool isArrangeableName(const QString& name) { return isFatName(name) || name == QLatin1String("exFAT"); }
};
