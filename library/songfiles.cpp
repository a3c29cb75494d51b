#include "library/musicfilemgr.h"
#include "fat/entry.h"

#include <QStringList>

namespace {

// Endings that make a file a song or video file, tried in this order.
const QStringList& songExtensions()
{
    static const QStringList list = {
        QStringLiteral(".mp3"), QStringLiteral(".wma"), QStringLiteral(".ape"), QStringLiteral(".flac"),
        QStringLiteral(".acc"), QStringLiteral(".aac"), QStringLiteral(".ac3"), QStringLiteral(".mmf"),
        QStringLiteral(".amr"), QStringLiteral(".m4a"), QStringLiteral(".m4r"), QStringLiteral(".ogg"),
        QStringLiteral(".wav"), QStringLiteral(".mp2"), QStringLiteral(".mp4"), QStringLiteral(".mkv"),
        QStringLiteral(".rmvb"), QStringLiteral(".avi"), QStringLiteral(".wmv")};
    return list;
}

} // namespace

bool isMusicFile(const QString& name)
{
    const QString lower = name.toLower();
    for (const QString& ext : songExtensions()) {
        if (lower.endsWith(ext))
            return true;
    }
    return false;
}

QString joinPath(const QString& dir, const QString& name)
{
    if (dir.endsWith(QLatin1Char('/')) || dir.endsWith(QLatin1Char('\\')))
        return dir + name;
    return dir + QLatin1Char('/') + name;
}

QString foldedName(const QString& name)
{
    return QString::fromStdU16String(fat::foldAsciiCase(name.toStdU16String()));
}
