/*
 * Builds the response bodies and replies with which tests strain a client: compressed data that
 * grows enormously, pictures whose headers claim any size, and bodies that are very long or very
 * slow. The declared-size pictures mostly start as a tiny valid image, whose size fields are then
 * overwritten in place. Compressed data goes through one deflate loop that pulls its input piece
 * by piece. The streamed replies hold a callback that makes the next piece on demand and keeps its
 * position in a shared counter. A helper that cannot build its data throws, so a test does not go
 * on with a wrong input.
 */
#include "tests/server/hostile_answers.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <zlib.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

namespace hostile {

namespace {

// Deflates what `next` gives (false: no more) into a gzip stream.
template <typename Source>
std::string deflateGzip(Source next)
{
    // The 15 is the largest window, and adding 16 makes zlib write a gzip header and trailer
    // instead of its own.
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out;
    std::string in;
    char buffer[1 << 16];
    bool more = true;
    while (more) {
        // The source gets an empty string each time, and its last piece may hold data too: false
        // means that nothing follows it, not that it is empty.
        in.clear();
        more = next(in);
        z.next_in = reinterpret_cast<Bytef*>(&in[0]);
        z.avail_in = static_cast<uInt>(in.size());
        // A completely filled buffer may mean that more output is waiting, so deflate is called
        // again until it leaves room. With Z_FINISH this also writes out the end of the stream.
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, more ? Z_NO_FLUSH : Z_FINISH);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return out;
}

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format))
        throw std::runtime_error("cannot write a test image");
    return bytes;
}

// Stores `value` in `bytes` at `offset`, `width` bytes, big- or little-endian.
void put(QByteArray& bytes, int offset, quint32 value, int width, bool bigEndian)
{
    // Checked before anything is written, so an unexpected image layout ends in an error and not
    // in a write past the array.
    if (offset < 0 || offset + width > bytes.size())
        throw std::runtime_error("header field outside the test image");
    for (int i = 0; i < width; ++i) {
        // For 0x0102 in two bytes, big-endian shifts by 8 and then 0, storing 01 02; little-endian
        // shifts by 0 and then 8, storing 02 01.
        const int shift = 8 * (bigEndian ? width - 1 - i : i);
        bytes[offset + i] = static_cast<char>((value >> shift) & 0xff);
    }
}

QImage smallImage()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::green);
    return image;
}

}  // namespace

std::string gzip(const std::string& data)
{
    bool given = false;
    // The single call hands over all data and returns false, so it is compressed in one final
    // step; empty data still gives a valid stream.
    return deflateGzip([&](std::string& in) {
        if (!given)
            in = data;
        given = true;
        return false;
    });
}

std::string gzipBomb(size_t inflatedBytes)
{
    const size_t piece = 1 << 20;
    size_t left = inflatedBytes;
    return deflateGzip([&](std::string& in) {
        // For 2.5 MiB the pieces are 1, 1 and 0.5 MiB, and the last one leaves 0 and returns
        // false. At most one piece of input is in memory, however large the total.
        const size_t n = std::min(piece, left);
        in.assign(n, '\0');
        left -= n;
        return left > 0;
    });
}

QByteArray pngDeclaring(QSize size)
{
    QByteArray png = encoded(smallImage(), "PNG");
    // Signature (8), IHDR length (4) and type (4), then width and height; the chunk's CRC
    // covers type and data (17 bytes) and follows them.
    put(png, 16, size.width(), 4, true);
    put(png, 20, size.height(), 4, true);
    // Computed after both sizes are in place, since a decoder would reject the header if its
    // checksum did not match. The 17 bytes from offset 12 end at 29, where the checksum is stored.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.constData() + 12), 17);
    put(png, 29, static_cast<quint32>(crc), 4, true);
    return png;
}

QByteArray jpegDeclaring(QSize size)
{
    QByteArray jpeg = encoded(smallImage(), "JPEG");
    // The frame header: marker FFC0, length (2), precision (1), height (2), width (2).
    const int sof = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    if (sof < 0)
        throw std::runtime_error("no baseline frame header");
    // The marker, length and precision take 2 + 2 + 1 = 5 bytes. Height comes before width here,
    // and each has 16 bits, so sizes must stay within 65535.
    put(jpeg, sof + 5, size.height(), 2, true);
    put(jpeg, sof + 7, size.width(), 2, true);
    return jpeg;
}

QByteArray progressiveJpeg(QSize size, int repeats)
{
    QImage flat(size, QImage::Format_RGB32);
    flat.fill(qRgb(40, 90, 160));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    if (!writer.write(flat))
        throw std::runtime_error("cannot write a progressive JPEG");
    // In entropy-coded data FF is always followed by 00 or a restart marker, so the last FF DA
    // is the last scan's marker; the file ends with FF D9.
    const int lastScan = bytes.lastIndexOf(QByteArray("\xFF\xDA", 2));
    if (lastScan < 0 || !bytes.endsWith(QByteArray("\xFF\xD9", 2)))
        throw std::runtime_error("no progressive scans");
    // The copy runs from the last scan's marker up to, but not including, the two bytes that end
    // the file. Those are added once after all repeats, so with 0 repeats the result is the
    // original picture.
    const QByteArray scan = bytes.mid(lastScan, bytes.size() - 2 - lastScan);
    QByteArray out = bytes.left(bytes.size() - 2);
    out.reserve(out.size() + scan.size() * repeats + 2);
    for (int i = 0; i < repeats; ++i)
        out += scan;
    return out + QByteArray("\xFF\xD9", 2);
}

QByteArray gifDeclaring(QSize size)
{
    // A 1x1 picture on a logical screen of `size`.
    static const unsigned char gif[] = {
        'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff,
        0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3b};
    // The length is passed explicitly because the data contains zero bytes, at which a plain C
    // string would end.
    QByteArray bytes(reinterpret_cast<const char*>(gif), sizeof gif);
    put(bytes, 6, size.width(), 2, false);
    put(bytes, 8, size.height(), 2, false);
    return bytes;
}

QByteArray bmpDeclaring(QSize size)
{
    QByteArray bmp = encoded(smallImage(), "BMP");
    // File header (14), then the info header's size (4), width (4) and height (4).
    put(bmp, 18, size.width(), 4, false);
    put(bmp, 22, size.height(), 4, false);
    return bmp;
}

// Only %1 and %2 are replaced; the percent signs after 100 are followed by a quote and stay as
// they are.
QByteArray svgDeclaring(QSize size)
{
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\">"
                          "<rect width=\"100%\" height=\"100%\" fill=\"red\"/></svg>")
        .arg(size.width())
        .arg(size.height())
        .toUtf8();
}

// Here the header tells the truth: the pixels really exist, so the whole image is held in memory
// while it is encoded.
QByteArray realPng(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::blue);
    return encoded(image, "PNG");
}

// Base64 needs no escaping in JSON. The target is inserted as it is, so it must contain no quote
// or backslash.
std::string adsAnswer(const QByteArray& image, const std::string& target)
{
    return R"({"img_data":")" + image.toBase64().toStdString() + R"(","target_url":")" + target
           + "\"}";
}

HttpTestServer::Reply streamedJsonArray(size_t totalBytes, bool declareLength)
{
    HttpTestServer::Reply reply;
    // Shared, because the counter must outlive this function and stay the same one if the callback
    // is copied.
    auto sent = std::make_shared<size_t>(0);
    const size_t piece = 64 * 1024;
    reply.stream = [sent, totalBytes, piece](std::string& out) {
        // A total of 0 means without end: the callback then never returns false.
        if (totalBytes != 0 && *sent >= totalBytes)
            return false;
        size_t n = piece;
        if (totalBytes != 0)
            n = std::min(piece, totalBytes - *sent);
        out.reserve(n);
        if (*sent == 0)
            out += '[';
        // Two characters are added at a time, which can overshoot by one. The resize cuts that
        // off, so the pieces add up to exactly totalBytes.
        while (out.size() < n)
            out += "0,";
        out.resize(n);
        *sent += n;
        return true;
    };
    if (declareLength)
        reply.declaredLength = totalBytes;
    return reply;
}

HttpTestServer::Reply slowDrip(const std::string& body, int intervalMs)
{
    HttpTestServer::Reply reply;
    auto next = std::make_shared<size_t>(0);
    reply.stream = [next, body, intervalMs](std::string& out) {
        if (*next >= body.size())
            return false;
        // The wait comes before every byte, the first included, so 100 bytes at 50 ms take at
        // least 5 seconds. It blocks the thread that runs the callback.
        std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
        out = body.substr((*next)++, 1);
        return true;
    };
    return reply;
}

}  // namespace hostile
