#include "library/volumelocation.h"

#include <QFile>

namespace {
const QString kSeparator = QStringLiteral("::/");
}

bool parseVolumeLocation(const QString& dir, VolumeLocation& location)
{
    // A FAT name cannot hold ':', so the last "::/" always ends the volume part.
    const int at = dir.lastIndexOf(kSeparator);
    if (at < 1)
        return false;
    QString folder = dir.mid(at + kSeparator.length());
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (folder.startsWith(QLatin1Char('/')))
        folder.remove(0, 1);
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    location.volume = dir.left(at);
    location.folder = folder;
    return true;
}

QString volumeLocationText(const VolumeLocation& location)
{
    return location.volume + kSeparator + location.folder;
}

std::string volumePathForFat(const VolumeLocation& location)
{
    return QFile::encodeName(location.volume).toStdString();
}

std::u16string folderPathForFat(const VolumeLocation& location)
{
    return location.folder.toStdU16String();
}
