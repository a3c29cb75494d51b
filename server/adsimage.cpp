/*
 * Turns image bytes from the server into a QImage, or into a null image with the reason in
 * refusal. The format is recognised from the content first. JPEG then goes to decodeJpeg with
 * bounds on scans and time, while PNG, GIF and BMP go through a QImageReader held to the
 * recognised format. Either way the declared size is compared with the limit before any pixels are
 * decoded.
 */
#include "server/adsimage.h"

#include "server/adsjpeg.h"

#include <QBuffer>
#include <QImageReader>

const char* const kAdsImageFormats[4] = {"png", "jpeg", "gif", "bmp"};

QImage decodeAdsImage(const QByteArray& bytes, const QSize& limit, QString* refusal,
                      const std::function<bool()>& abandoned)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // Recognised from the bytes alone, then read only by the handler of that format.
    const QByteArray format = QImageReader::imageFormat(&buffer);
    bool allowed = false;
    for (const char* name : kAdsImageFormats)
        allowed = allowed || format == name;
    if (!allowed) {
        *refusal = QStringLiteral("not a PNG, JPEG, GIF or BMP image (%1)")
                       .arg(QString::fromLatin1(format.isEmpty() ? QByteArray("unknown") : format));
        return QImage();
    }
    if (format == "jpeg") {
        JpegBounds bounds;
        bounds.limit = limit;
        bounds.maxScans = kMaxAdsJpegScans;
        bounds.timeLimit = kAdsJpegTimeLimit;
        bounds.abandoned = abandoned;
        return decodeJpeg(bytes, bounds, refusal);
    }
    buffer.seek(0);
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(false);
    const QSize declared = reader.size();
    if (!declared.isValid() || declared.isEmpty()) {
        *refusal = QStringLiteral("no readable size");
        return QImage();
    }
    // A size equal to the limit passes: under 800x600, 800x600 is read and 801x10 is refused.
    if (declared.width() > limit.width() || declared.height() > limit.height()) {
        *refusal = QStringLiteral("declares %1x%2, more than %3x%4")
                       .arg(declared.width())
                       .arg(declared.height())
                       .arg(limit.width())
                       .arg(limit.height());
        return QImage();
    }
    // For an animated GIF this single read gives the first frame.
    QImage image = reader.read();
    if (image.isNull()) {
        *refusal = QStringLiteral("does not decode: %1").arg(reader.errorString());
        return QImage();
    }
    // The declared size is only a claim, so the decoded picture is measured again before the
    // caller gets it.
    if (image.width() > limit.width() || image.height() > limit.height()) {
        *refusal = QStringLiteral("decoded larger than it declared");
        return QImage();
    }
    return image;
}
