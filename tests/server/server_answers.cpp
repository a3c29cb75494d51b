/*
 * Runs one request of a manager against a fresh local server that gives the same status and body
 * to each GET, and builds base64 PNG images. Both public checks pass their request to one
 * template. Its server lives until that request returns, so the manager is left pointing at a port
 * that has closed.
 */
#include "tests/server/server_answers.h"

#include "server/requestservermgr.h"
#include "tests/server/http_test_server.h"

#include <QBuffer>
#include <QImage>

std::string pngBase64(int width, int height, Qt::GlobalColor color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png.toBase64().toStdString();
}

namespace {

template <typename Request>
bool against(RequestServerMgr& manager, int status, const std::string& body, Request request)
{
    HttpTestServer server([&](const std::string&) { return HttpTestServer::Reply{status, body}; });
    manager.setServerHost(QStringLiteral("127.0.0.1"), server.port());
    return request(manager);
}

}  // namespace

bool checkAgainst(RequestServerMgr& manager, int status, const std::string& body)
{
    return against(manager, status, body, [](RequestServerMgr& m) { return m.checkNewVersion(); });
}

bool getAdsAgainst(RequestServerMgr& manager, int status, const std::string& body)
{
    return against(manager, status, body, [](RequestServerMgr& m) { return m.getAds(); });
}
