/*
 * Reads album, artist, title, disc and track through TagLib, from a path or from a file inside an
 * unmounted volume. For a volume, a stream class turns TagLib's reads and seeks into reads of the
 * folder reader at a position it keeps itself. Both ways end in the same conversion, which gives
 * empty tags when TagLib has no valid file.
 */
#include "library/tagreading.h"

#include <QFile>

#include <taglib/fileref.h>
#include <taglib/tiostream.h>
#include <taglib/tpropertymap.h>

#include <algorithm>
#include <string>

namespace {

// A read-only TagLib stream over one file of an unmounted volume. Reads go to the volume as
// TagLib asks for them; a failed read ends the stream's data there.
class VolumeFileStream : public TagLib::IOStream {
public:
    // The reader and the file are held by reference and must outlive the stream. The encoded name
    // is a member because name() returns a pointer into it.
    VolumeFileStream(volumeops::FolderReader& reader, const volumeops::FolderReader::File& file, const QString& name)
        : _reader(reader)
        , _file(file)
        , _name(QFile::encodeName(name))
    {
    }

    TagLib::FileName name() const override { return _name.constData(); }

    TagLib::ByteVector readBlock(unsigned long length) override
    {
        const long size = static_cast<long>(_file.size);
        if (_position >= size || length == 0)
            return TagLib::ByteVector();
        // Cut at the end of the file: at position 900 of 1000 bytes, a request for 1024 becomes
        // 100. The check above keeps the subtraction positive.
        const unsigned long wanted = std::min<unsigned long>(length, static_cast<unsigned long>(size - _position));
        TagLib::ByteVector bytes(static_cast<unsigned int>(wanted), '\0');
        size_t got = 0;
        std::string error;
        if (!_reader.read(_file, static_cast<uint64_t>(_position), reinterpret_cast<uint8_t*>(bytes.data()), wanted,
                          got, error))
            got = 0;
        bytes.resize(static_cast<unsigned int>(got));
        // Moves by the bytes delivered, not those requested, so after a short read the next one
        // starts at the first missing byte.
        _position += static_cast<long>(got);
        _bytesRead += got;
        return bytes;
    }

    void writeBlock(const TagLib::ByteVector&) override {}
    void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
    void removeBlock(unsigned long, unsigned long) override {}
    bool readOnly() const override { return true; }
    bool isOpen() const override { return true; }

    void seek(long offset, Position p) override
    {
        long base = 0;
        if (p == Current)
            base = _position;
        else if (p == End)
            base = static_cast<long>(_file.size);
        // From the end of a 1000-byte file, offset -128 gives 872. A result before the start
        // becomes 0; one past the end is kept, and readBlock then returns nothing.
        _position = std::max(0L, base + offset);
    }

    long tell() const override { return _position; }
    long length() override { return static_cast<long>(_file.size); }
    void truncate(long) override {}

    uint64_t bytesRead() const { return _bytesRead; }

private:
    volumeops::FolderReader& _reader;
    const volumeops::FolderReader::File& _file;
    QByteArray _name;
    long _position = 0;
    uint64_t _bytesRead = 0;
};

QString text(const TagLib::PropertyMap& properties, const char* key)
{
    const auto it = properties.find(key);
    if (it == properties.end() || it->second.isEmpty())
        return QString();
    // A property can hold several values; the first one counts. to8Bit(true) yields UTF-8, which
    // fromStdString expects.
    return QString::fromStdString(it->second.front().to8Bit(true)).trimmed();
}

// "3" and "3/12" give 3; anything else 0.
int number(const TagLib::PropertyMap& properties, const char* key)
{
    const QString value = text(properties, key);
    bool ok = false;
    // toInt refuses text with trailing letters, so "3a" ends as 0, as do a missing tag and a
    // negative number.
    const int n = value.section(QLatin1Char('/'), 0, 0).trimmed().toInt(&ok);
    return ok && n > 0 ? n : 0;
}

SongTags tagsOf(const TagLib::FileRef& ref)
{
    SongTags tags;
    if (ref.isNull() || !ref.file() || !ref.file()->isValid())
        return tags;
    const TagLib::PropertyMap properties = ref.file()->properties();
    tags.album = text(properties, "ALBUM");
    tags.artist = text(properties, "ARTIST");
    tags.title = text(properties, "TITLE");
    tags.disc = number(properties, "DISCNUMBER");
    tags.track = number(properties, "TRACKNUMBER");
    return tags;
}

} // namespace

SongTags readTagsFromPath(const QString& path)
{
    // Kept in a variable so that the pointer passed to TagLib stays valid during the call.
    const QByteArray encoded = QFile::encodeName(path);
    TagLib::FileRef ref(encoded.constData(), false);
    return tagsOf(ref);
}

SongTags readTagsFromVolume(volumeops::FolderReader& reader, const volumeops::FolderReader::File& file,
                            const QString& name, uint64_t* bytesRead)
{
    VolumeFileStream stream(reader, file, name);
    SongTags tags;
    {
        // False skips the audio properties, which are not needed here and would cost more reads.
        // TagLib does not take over the stream, so the inner scope ends the FileRef while the
        // stream still exists.
        TagLib::FileRef ref(&stream, false);
        tags = tagsOf(ref);
    }
    if (bytesRead)
        *bytesRead = stream.bytesRead();
    return tags;
}
