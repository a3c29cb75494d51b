/*
 * Turns playlist text into file names and puts a song list into their order. readPlaylist loads
 * the bytes and hands them to parsePlaylist, which decodes them, tells PLS from plain line lists
 * and passes each location to addLocation. arrangeByPlaylist then matches entries to songs by
 * folded file name alone, so the folders in a location play no part. Its counts and lists go to
 * playlistMatchSummary for one line of text, and m3u8Playlist writes names out in a form
 * parsePlaylist reads.
 */
#include "library/playlist.h"

#include "library/musicfilemgr.h"
#include "platform/codepage.h"

#include <QFile>
#include <QHash>
#include <QTextCodec>
#include <QUrl>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Far beyond any playlist of a stick's songs; a larger file is not read into memory.
constexpr qint64 kMaxPlaylistBytes = 16 * 1024 * 1024;

QString decodePlaylistText(const QByteArray& bytes, const QString& legacyCodePage)
{
    QTextCodec* utf8 = QTextCodec::codecForMib(106);
    QTextCodec::ConverterState state;   // drops a byte order mark
    const QString text = utf8->toUnicode(bytes.constData(), bytes.size(), &state);
    // One invalid sequence sends the whole text to the older encodings, e.g. a lone byte E9
    // followed by "." from a Latin-1 list.
    if (state.invalidChars == 0)
        return text;
    QTextCodec* local = QTextCodec::codecForLocale();
    // A UTF-8 locale would fail on the same bytes again, so the given code page is used then.
    if (local && local->mibEnum() != 106)
        return local->toUnicode(bytes);
    const std::string raw(bytes.constData(), static_cast<size_t>(bytes.size()));
    return QString::fromStdU16String(platform::decodeCodePage(raw, legacyCodePage.toStdString()));
}

// "http://host/x.mp3", "file:///x.mp3": a scheme of two or more characters and a colon (a
// Windows drive letter is one character).
bool isUrl(const QString& location)
{
    const int colon = location.indexOf(QLatin1Char(':'));
    // "C:\Music\a.mp3" has its colon at 1 and stays a path. No colon gives -1, which also keeps
    // at(0) off an empty string.
    if (colon < 2 || !location.at(0).isLetter() || location.at(0).unicode() > 0x7F)
        return false;
    for (int i = 1; i < colon; ++i) {
        const QChar c = location.at(i);
        if (c.unicode() > 0x7F || !(c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('-')
                                    || c == QLatin1Char('.')))
            return false;
    }
    return true;
}

// Adds one location: a local path's or file: URL's last part names a file; other URLs are left out.
void addLocation(Playlist& playlist, QString location)
{
    while (!location.isEmpty() && location.back().isSpace())
        location.chop(1);
    if (location.trimmed().isEmpty())
        return;
    QString path = location;
    if (isUrl(location)) {
        const QUrl url(location);
        if (!url.isLocalFile())
            return;
        path = url.toLocalFile();
    }
    // Both separators count on every system. Without one, cut is -1 and mid(0) keeps the whole
    // text.
    const int cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const QString fileName = path.mid(cut + 1);
    if (fileName.isEmpty())
        return;   // a folder, not a file
    playlist.entries.append(PlaylistEntry{location, fileName});
}

// PLS: "FileN=location" lines of the [playlist] section, ordered by N.
void parsePls(const QStringList& lines, Playlist& playlist)
{
    std::vector<std::pair<qulonglong, QString>> files;
    for (const QString& line : lines) {
        if (!line.startsWith(QLatin1String("file"), Qt::CaseInsensitive))
            continue;
        const int equals = line.indexOf(QLatin1Char('='));
        bool number = false;
        // "File12=x.mp3" has its "=" at 6, so mid(4, 2) gives "12". A line without "=" may still
        // yield a number here and is turned away by the equals > 4 test.
        const qulonglong n = line.mid(4, equals - 4).trimmed().toULongLong(&number);
        if (equals > 4 && number)
            files.emplace_back(n, line.mid(equals + 1));
    }
    // Compared as numbers, File10 comes after File2; entries with equal numbers keep their order
    // in the text.
    std::stable_sort(files.begin(), files.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& file : files)
        addLocation(playlist, file.second);
}

} // namespace

Playlist parsePlaylist(const QByteArray& bytes, const QString& legacyCodePage)
{
    QString text = decodePlaylistText(bytes, legacyCodePage);
    // A mark left in by the decoding would stick to the first line, and neither "[playlist]" nor a
    // leading "#" would be recognised.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    Playlist playlist;
    // The first line that is not blank decides the format for the whole text.
    const auto first = std::find_if(lines.cbegin(), lines.cend(), [](const QString& l) { return !l.trimmed().isEmpty(); });
    if (first != lines.cend() && first->trimmed().compare(QLatin1String("[playlist]"), Qt::CaseInsensitive) == 0) {
        parsePls(lines, playlist);
        return playlist;
    }
    for (const QString& line : lines) {
        if (!line.trimmed().startsWith(QLatin1Char('#')))
            addLocation(playlist, line);
    }
    return playlist;
}

bool readPlaylist(const QString& path, const QString& legacyCodePage, Playlist& playlist, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read \"%1\": %2").arg(path, file.errorString());
        return false;
    }
    if (file.size() > kMaxPlaylistBytes) {
        error = QStringLiteral("\"%1\" is too large for a playlist (%2 bytes)").arg(path).arg(file.size());
        return false;
    }
    // The bound holds memory down even when the file grows after the size check.
    const QByteArray bytes = file.read(kMaxPlaylistBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        error = QStringLiteral("cannot read \"%1\": %2").arg(path, file.errorString());
        return false;
    }
    playlist = parsePlaylist(bytes, legacyCodePage);
    return true;
}

// The result holds every record exactly once: matched songs in playlist order, then the rest in
// their old order. Songs a, b, c with the entries c, a, c become c, a, b, with 2 of 3 matched and
// the second c in repeated.
PlaylistMatch arrangeByPlaylist(QList<SongFileRecord>& records, const Playlist& playlist)
{
    // Songs by folded name, each name's songs in list order; next[name] is the first not taken.
    QHash<QString, QList<int>> byName;
    for (int i = 0; i < records.size(); ++i)
        byName[foldedName(records[i].fileName)].append(i);
    QHash<QString, int> next;
    QList<bool> taken;
    taken.reserve(records.size());
    for (int i = 0; i < records.size(); ++i)
        taken.append(false);

    PlaylistMatch match;
    QList<SongFileRecord> arranged;
    for (const PlaylistEntry& entry : playlist.entries) {
        ++match.entries;
        const QString key = foldedName(entry.fileName);
        const auto songs = byName.constFind(key);
        if (songs == byName.cend()) {
            if (!match.notFound.contains(entry.fileName))
                match.notFound.append(entry.fileName);
            continue;
        }
        // A name's first use starts at 0. Two songs whose folded names are equal are taken by two
        // entries in turn; only a third entry counts as repeated.
        int& at = next[key];
        if (at >= songs->size()) {
            match.repeated.append(entry.fileName);
            continue;
        }
        const int index = songs->at(at++);
        taken[index] = true;
        arranged.append(records[index]);
        ++match.matched;
    }
    for (int i = 0; i < records.size(); ++i) {
        if (!taken[i])
            arranged.append(records[i]);
    }
    records = arranged;
    return match;
}

QString playlistMatchSummary(const PlaylistMatch& match)
{
    QString line = QStringLiteral("%1 of %2 playlist entries matched").arg(match.matched).arg(match.entries);
    if (!match.notFound.isEmpty())
        line += QStringLiteral("; not found: ") + match.notFound.join(QStringLiteral(", "));
    if (!match.repeated.isEmpty())
        line += QStringLiteral("; listed twice: ") + match.repeated.join(QStringLiteral(", "));
    return line;
}

QByteArray m3u8Playlist(const QStringList& names)
{
    QByteArray text("#EXTM3U\n");
    for (const QString& name : names)
        text += name.toUtf8() + '\n';
    return text;
}
