/*
 * Decodes a JPEG with libjpeg while keeping the work bounded. decodeJpeg first walks the segments
 * with countJpegScans, which decodes nothing, and then lets runDecoder drive the library. libjpeg
 * calls back into onError and onProgress; both record a Stop reason in the shared Decoder and
 * longjmp to the setjmp in runDecoder, which frees the decoder and returns false. decodeJpeg then
 * turns the reason into the refusal text. The image, the row buffer and the text live in
 * decodeJpeg, so a jump skips none of their destructors.
 */
#include "server/adsjpeg.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

// Skips each segment by its length and goes byte by byte only through scan data. Bytes after the
// end marker are ignored, and a file that has an end marker but no scan gives 0, not -1.
int countJpegScans(const QByteArray& bytes, int stopAfter)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const size_t size = static_cast<size_t>(bytes.size());
    if (size < 2 || data[0] != 0xFF || data[1] != 0xD8)
        return -1;
    int scans = 0;
    size_t at = 2;
    while (at < size) {
        if (data[at] != 0xFF)
            return -1;
        while (at < size && data[at] == 0xFF)  // fill bytes
            ++at;
        if (at >= size)
            return -1;
        const unsigned char marker = data[at++];
        if (marker == 0xD9)  // end of image
            return scans;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))  // no length
            continue;
        if (at + 2 > size)
            return -1;
        // The big-endian length counts its own two bytes, hence the minimum of 2: 00 0C moves on
        // by 12 from here.
        const size_t length = (static_cast<size_t>(data[at]) << 8) | data[at + 1];
        if (length < 2 || at + length > size)
            return -1;
        at += length;
        if (marker != 0xDA)
            continue;
        // With stopAfter 100 the 101st scan returns 101, enough for the caller to see the excess
        // without walking the rest.
        if (++scans > stopAfter)
            return scans;
        // The scan's entropy-coded data runs to the next marker that is neither a stuffed zero
        // nor a restart marker.
        while (at + 1 < size) {
            // In FF FF DA the first FF is stepped over as fill, so the loop stops at the FF
            // directly before DA.
            if (data[at] == 0xFF && data[at + 1] != 0x00 && !(data[at + 1] >= 0xD0 && data[at + 1] <= 0xD7)
                && data[at + 1] != 0xFF)
                break;
            ++at;
        }
        if (at + 1 >= size)
            return -1;
    }
    return -1;
}

namespace {

using Clock = std::chrono::steady_clock;

enum class Stop { None, Error, Scans, Time, Abandoned };

// The decoder's state as libjpeg's callbacks see it. Its first member is libjpeg's own, so that
// a pointer to either is a pointer to both.
struct Decoder {
    jpeg_error_mgr errors;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    const JpegBounds* bounds = nullptr;
    Clock::time_point deadline;
    Stop stop = Stop::None;
    char message[JMSG_LENGTH_MAX] = {};
};

Decoder& decoderOf(j_common_ptr info)
{
    return *reinterpret_cast<Decoder*>(info->err);
}

// libjpeg requires that error_exit does not return. The text is formatted into the Decoder, which
// outlives the jump, and control goes back to runDecoder.
[[noreturn]] void onError(j_common_ptr info)
{
    Decoder& d = decoderOf(info);
    (*info->err->format_message)(info, d.message);
    d.stop = Stop::Error;
    std::longjmp(d.jump, 1);
}

// Warnings (corrupt data, a bogus progression) are not written anywhere; the bounds decide.
void onMessage(j_common_ptr, int) {}

// Called by libjpeg often while it reads (at least once per row of blocks of every scan).
void onProgress(j_common_ptr info)
{
    Decoder& d = decoderOf(info);
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > d.bounds->maxScans)
        d.stop = Stop::Scans;
    else if (Clock::now() > d.deadline)
        d.stop = Stop::Time;
    else if (d.bounds->abandoned && d.bounds->abandoned())
        d.stop = Stop::Abandoned;
    if (d.stop != Stop::None)
        std::longjmp(d.jump, 1);
}

// Adobe's CMYK JPEGs store the inks inverted; either way the picture is shown as RGB.
void cmykToRgb(const unsigned char* cmyk, QRgb* out, int width, bool inverted)
{
    for (int x = 0; x < width; ++x, cmyk += 4) {
        int c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
        // After this step 255 means no ink. Uninverted c = 0 and k = 55 become 255 and 200, so red
        // is 255 * 200 / 255 = 200.
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        out[x] = qRgb(c * k / 255, m * k / 255, y * k / 255);
    }
}

// The libjpeg steps; nothing with a destructor is made between setjmp and a possible longjmp.
bool runDecoder(jpeg_decompress_struct& info, Decoder& d, const QByteArray& bytes, QImage& image,
                QByteArray& cmykRow, QString& why)
{
    // Set before the first libjpeg call, since those calls may end in onError. After a jump,
    // execution resumes here with a nonzero value and drops any half-filled image.
    if (setjmp(d.jump)) {
        jpeg_destroy_decompress(&info);
        image = QImage();
        return false;
    }
    jpeg_create_decompress(&info);
    // Has to follow jpeg_create_decompress, which clears the struct but keeps err.
    info.progress = &d.progress;
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    const QSize limit = d.bounds->limit;
    // Checked while only the header has been read, before jpeg_start_decompress allocates buffers
    // for the picture.
    if (info.image_width == 0 || info.image_height == 0 || info.image_width > unsigned(limit.width())
        || info.image_height > unsigned(limit.height())) {
        why = QStringLiteral("declares %1x%2, more than %3x%4")
                  .arg(info.image_width)
                  .arg(info.image_height)
                  .arg(limit.width())
                  .arg(limit.height());
        jpeg_destroy_decompress(&info);
        return false;
    }
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    const bool gray = info.jpeg_color_space == JCS_GRAYSCALE;
    // libjpeg does not convert CMYK to RGB, so such rows come out as CMYK (YCCK included) and
    // cmykToRgb finishes them. BGRX is the byte order of Format_RGB32 on little-endian machines.
    info.out_color_space = cmyk ? JCS_CMYK : gray ? JCS_GRAYSCALE : JCS_EXT_BGRX;
    jpeg_start_decompress(&info);  // a progressive picture's scans are all read here
    const int width = static_cast<int>(info.output_width);
    const int height = static_cast<int>(info.output_height);
    image = QImage(width, height, gray ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    if (cmyk)
        cmykRow.resize(width * 4);
    if (image.isNull() || (cmyk && cmykRow.size() != width * 4)) {
        why = QStringLiteral("no memory for %1x%2").arg(width).arg(height);
        jpeg_destroy_decompress(&info);
        image = QImage();
        return false;
    }
    while (info.output_scanline < info.output_height) {
        const int y = static_cast<int>(info.output_scanline);
        JSAMPROW row = cmyk ? reinterpret_cast<JSAMPROW>(cmykRow.data()) : image.scanLine(y);
        if (jpeg_read_scanlines(&info, &row, 1) != 1)
            break;
        if (cmyk)
            cmykToRgb(row, reinterpret_cast<QRgb*>(image.scanLine(y)), width, info.saw_Adobe_marker);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

QImage decodeJpeg(const QByteArray& bytes, const JpegBounds& bounds, QString* refusal)
{
    const int scans = countJpegScans(bytes, bounds.maxScans);
    if (scans < 0) {
        *refusal = QStringLiteral("not a whole JPEG file");
        return QImage();
    }
    if (scans > bounds.maxScans) {
        *refusal = QStringLiteral("more than %1 scans").arg(bounds.maxScans);
        return QImage();
    }
    jpeg_decompress_struct info{};
    Decoder d;
    d.bounds = &bounds;
    d.deadline = Clock::now() + bounds.timeLimit;
    // Makes err point to the start of d, which decoderOf relies on. The handlers are replaced
    // afterwards because jpeg_std_error fills in its own.
    info.err = jpeg_std_error(&d.errors);
    d.errors.error_exit = onError;
    d.errors.emit_message = onMessage;
    d.progress.progress_monitor = onProgress;
    QImage image;
    QByteArray cmykRow;
    QString why;
    if (runDecoder(info, d, bytes, image, cmykRow, why))
        return image;
    switch (d.stop) {
    case Stop::Error:
        why = QStringLiteral("does not decode: %1").arg(QString::fromLocal8Bit(d.message));
        break;
    case Stop::Scans:
        why = QStringLiteral("more than %1 scans").arg(bounds.maxScans);
        break;
    case Stop::Time:
        why = QStringLiteral("decoding took longer than %1 ms").arg(bounds.timeLimit.count());
        break;
    case Stop::Abandoned:
        why = QStringLiteral("decoding abandoned");
        break;
    // runDecoder has already written the reason itself: a size outside the limit, or no memory.
    case Stop::None:
        break;
    }
    *refusal = why;
    return QImage();
}
