#pragma once
// Decoding of the advertisement image that the server sends. Only plain raster formats are
// decoded, and only after the size the image declares has been checked, so that a small file
// declaring a huge picture costs neither memory nor time.
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <chrono>
#include <functional>

// The formats an advertisement may have (QImageReader's names).
extern const char* const kAdsImageFormats[4];

// A JPEG's work is bounded apart from its size: a progressive one may repeat scans, each a
// pass over the whole picture. Real encoders write about ten.
constexpr int kMaxAdsJpegScans = 100;
constexpr std::chrono::milliseconds kAdsJpegTimeLimit{3000};

// The image in `bytes` when it is PNG, JPEG, GIF or BMP and declares a size of at most `limit`
// in either direction (a JPEG also within the bounds above, its decoding ended as soon as
// `abandoned` says so); otherwise a null image and, in `refusal`, why.
QImage decodeAdsImage(const QByteArray& bytes, const QSize& limit, QString* refusal,
                      const std::function<bool()>& abandoned = {});
