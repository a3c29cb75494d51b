#pragma once
#include <QString>

// What is known of one volume. An empty rootPath means "no drive".
// For an image file or block device rootPath reads "IMAGE::/".
struct DiskInfo {
    QString rootPath;
    QString volumeName;
    quint32 serialNumber = 0;
    QString fileSystemName;

    bool isFat32() const { return fileSystemName == QLatin1String("FAT32"); }
};
