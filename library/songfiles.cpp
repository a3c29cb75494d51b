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
    // The engine's folding (ASCII letters only), made in the copy's own buffer: a save folds
    // every name of the folder.
    QString folded = name;
    fat::foldAsciiCaseInPlace(reinterpret_cast<char16_t*>(folded.data()), static_cast<size_t>(folded.size()));
    return folded;
}
