#pragma once
// JPEG advertisements, decoded with bounded work: a progressive JPEG may repeat tiny scans
// without end, and each scan costs a pass over the whole picture. The scans are counted before
// decoding, and the decoding itself stops when it reaches more scans, runs out of time or is
// abandoned (the program is ending).
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <chrono>
#include <functional>

struct JpegBounds {
    QSize limit;                         // the largest picture taken, in either direction
    int maxScans = 0;                    // scans (SOS segments) of one picture
    std::chrono::milliseconds timeLimit{0};
    std::function<bool()> abandoned;     // asked while decoding: true ends it at once
};

// The number of scans (SOS markers) in a JPEG file's segment structure, counting stops after
// `stopAfter`; -1 when the structure is broken before the end of the image.
int countJpegScans(const QByteArray& bytes, int stopAfter);

// The picture in `bytes`, a JPEG file, within `bounds`; otherwise a null image and, in `refusal`,
// why.
QImage decodeJpeg(const QByteArray& bytes, const JpegBounds& bounds, QString* refusal);
