// Build tool: makes the program's icons from its one drawing (an SVG picture): PNG files of the
// given square sizes, and the Windows icon file embedded as ":/KV/app.ico" (one 128x128 image,
// 32 bits per pixel, in BMP form with its AND mask).
//
// Usage: kavrin_makeicons SVG OUTDIR SIZE...   writes OUTDIR/<SIZE>x<SIZE>/apps/kavrin.png
//        kavrin_makeicons SVG --ico ICO        writes the Windows icon
#include <QByteArray>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

namespace {

QImage render(QSvgRenderer& svg, int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    svg.render(&painter);
    painter.end();
    return image;
}

// ICONDIR, one ICONDIRENTRY, then BITMAPINFOHEADER (height doubled for the mask), the BGRA rows
// bottom-up, and the AND mask rows bottom-up (set bits: transparent pixels).
QByteArray icoBytes(const QImage& picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    const int size = image.width();
    const int maskRowBytes = ((size + 31) / 32) * 4;
    QByteArray colour, mask;
    for (int y = size - 1; y >= 0; --y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        QByteArray bits(maskRowBytes, '\0');
        for (int x = 0; x < size; ++x) {
            const QRgb p = row[x];
            colour.append(char(qBlue(p))).append(char(qGreen(p))).append(char(qRed(p))).append(char(qAlpha(p)));
            if (qAlpha(p) == 0)
                bits[x / 8] = char(uchar(bits[x / 8]) | (0x80 >> (x % 8)));
        }
        mask.append(bits);
    }
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s.setByteOrder(QDataStream::LittleEndian);
    const quint32 imageBytes = 40 + colour.size() + mask.size();
    s << quint16(0) << quint16(1) << quint16(1);
    s << quint8(size >= 256 ? 0 : size) << quint8(size >= 256 ? 0 : size) << quint8(0) << quint8(0)
      << quint16(1) << quint16(32) << imageBytes << quint32(6 + 16);
    s << quint32(40) << qint32(size) << qint32(size * 2) << quint16(1) << quint16(32) << quint32(0)
      << quint32(colour.size() + mask.size()) << qint32(0) << qint32(0) << quint32(0) << quint32(0);
    s.writeRawData(colour.constData(), colour.size());
    s.writeRawData(mask.constData(), mask.size());
    return out;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

int fail(const QString& message)
{
    std::fprintf(stderr, "kavrin_makeicons: %s\n", message.toLocal8Bit().constData());
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return fail(QStringLiteral("usage: kavrin_makeicons SVG OUTDIR SIZE... | SVG --ico ICO"));
    QSvgRenderer svg(args[1]);
    if (!svg.isValid())
        return fail(QStringLiteral("cannot read the drawing ") + args[1]);

    if (args[2] == QLatin1String("--ico")) {
        if (!writeFile(args[3], icoBytes(render(svg, 128))))
            return fail(QStringLiteral("cannot write ") + args[3]);
        return 0;
    }
    for (int i = 3; i < args.size(); ++i) {
        bool ok = false;
        const int size = args[i].toInt(&ok);
        if (!ok || size < 1 || size > 1024)
            return fail(QStringLiteral("not a size: ") + args[i]);
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(args[2]).arg(size);
        if (!QDir().mkpath(dir) || !render(svg, size).save(dir + QStringLiteral("/kavrin.png"), "PNG"))
            return fail(QStringLiteral("cannot write the icon of size ") + args[i]);
    }
    return 0;
}
