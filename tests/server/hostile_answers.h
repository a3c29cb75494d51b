#pragma once
// Answers that an attacker on the network path could send instead of the vendor server: bombs,
// endless and oversized bodies, slow senders, images declaring huge sizes. Shared by the tests
// and the memory benchmark.
#include "tests/server/http_test_server.h"

#include <QByteArray>
#include <QSize>

#include <string>

namespace hostile {

// `data` compressed as a gzip stream.
std::string gzip(const std::string& data);
// A gzip stream that inflates to `inflatedBytes` zero bytes.
std::string gzipBomb(size_t inflatedBytes);

// Image files that are small but declare `size` (width, height) in their header.
QByteArray pngDeclaring(QSize size);
QByteArray jpegDeclaring(QSize size);
QByteArray gifDeclaring(QSize size);
QByteArray bmpDeclaring(QSize size);
QByteArray svgDeclaring(QSize size);
// A progressive JPEG of a flat picture of `size`, its last scan (a tiny one) repeated
// `repeats` more times: each repetition is a pass over the whole picture for a decoder.
QByteArray progressiveJpeg(QSize size, int repeats);
// A real, decodable PNG of `size`.
QByteArray realPng(QSize size);

// The advertisement answer carrying `image` and `target`.
std::string adsAnswer(const QByteArray& image, const std::string& target = "http://ads.example/");

// A body of `totalBytes` (0: endless) made of a JSON array of zeros, sent in pieces.
HttpTestServer::Reply streamedJsonArray(size_t totalBytes, bool declareLength);
// `body`, one byte every `intervalMs` milliseconds, chunked.
HttpTestServer::Reply slowDrip(const std::string& body, int intervalMs);

}  // namespace hostile
