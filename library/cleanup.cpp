/*
 * Picks out of a folder's listing the files that computers leave behind. Fixed names are matched
 * directly, while names starting with "._" are only candidates until their first four bytes prove
 * them AppleDouble. Those bytes come through the volume reader when the folder parses as a volume
 * location, and through ordinary file access otherwise.
 */
#include "library/cleanup.h"

#include "library/volumeops.h"
#include "library/volumelocation.h"

#include <QFile>
#include <QSet>

#include <string>

bool isLeftoverName(const QString& name)
{
    static const QStringList names = {QStringLiteral(".DS_Store"), QStringLiteral("Thumbs.db"),
                                      QStringLiteral("desktop.ini")};
    for (const QString& leftover : names)
        if (name.compare(leftover, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool mayBeAppleDouble(const QString& name)
{
    return name.size() > 2 && name.startsWith(QLatin1String("._"));
}

bool hasAppleDoubleMagic(const QByteArray& head)
{
    if (head.size() < 4)
        return false;
    const auto* b = reinterpret_cast<const uchar*>(head.constData());
    // Bytes 00 05 16 07 give 0x00051607 on a machine of either byte order. Going through uchar
    // keeps bytes above 0x7F from being sign-extended.
    const quint32 value = (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
    return value == kAppleDoubleMagic;
}

namespace {

// The first bytes of each named file of the folder dir; a file that cannot be read is left out.
bool readHeads(const QString& dir, const QStringList& names, QList<QByteArray>& heads, QString& error)
{
    const int headSize = 4;
    VolumeLocation location;
    if (!parseVolumeLocation(dir, location)) {
        for (const QString& name : names) {
            QFile file(joinPath(dir, name));
            // A file that does not open still adds an empty head: heads must stay in step with
            // names, and an empty head fails the magic test.
            heads.append(file.open(QIODevice::ReadOnly) ? file.read(headSize) : QByteArray());
        }
        return true;
    }
    volumeops::FolderReader reader(volumePathForFat(location), folderPathForFat(location));
    std::string why;
    // Failing here leaves heads empty, so the caller confirms no candidate.
    if (!reader.open(why)) {
        error = QString::fromStdString(why);
        return false;
    }
    for (const QString& name : names) {
        volumeops::FolderReader::File file;
        uint8_t head[headSize];
        size_t got = 0;
        if (reader.openFile(name.toStdU16String(), file, why) && reader.read(file, 0, head, headSize, got, why))
            heads.append(QByteArray(reinterpret_cast<const char*>(head), static_cast<int>(got)));
        else
            heads.append(QByteArray());
    }
    reader.close();
    return true;
}

} // namespace

bool findLeftovers(const QString& dir, const QList<FolderEntryName>& entries, QStringList& leftovers,
                   QString& error)
{
    leftovers.clear();
    QStringList candidates;
    for (const FolderEntryName& entry : entries) {
        if (!entry.isFolder && mayBeAppleDouble(entry.name))
            candidates.append(entry.name);
    }
    QList<QByteArray> heads;
    // The volume is not opened at all when no name calls for it.
    const bool read = candidates.isEmpty() || readHeads(dir, candidates, heads, error);
    QSet<QString> appleDouble;
    for (int i = 0; i < heads.size(); ++i) {
        if (hasAppleDoubleMagic(heads[i]))
            appleDouble.insert(candidates[i]);
    }
    for (const FolderEntryName& entry : entries) {
        // Walking the entries again keeps the folder's order, and fixed names are reported even
        // when the heads could not be read.
        if (!entry.isFolder && (isLeftoverName(entry.name) || appleDouble.contains(entry.name)))
            leftovers.append(entry.name);
    }
    return read;
}
