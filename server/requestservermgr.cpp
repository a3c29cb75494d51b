#include "server/requestservermgr.h"

#include "server/clientversion.h"
#include "server/kvrsettings.h"
#include "server/machineuid.h"
#include "server/urlencode.h"

#include <httplib.h>

#include <QByteArray>
#include <QDebug>
#include <QMutexLocker>
#include <QSysInfo>
#include <QUuid>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const char kCheckNewVerPath[] = "/KVR/check_new_ver?client_ver=%1&OS_ver=%2&OS_uid=%3";
const char kGetAdsPath[] = "/KVR/get_ads?OS_uid=%1";

// Byte strings go into the log bare, as they are.
QString bare(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size()));
}

}  // namespace

RequestServerMgr& RequestServerMgr::instance()
{
    // Deliberately never destroyed: the GUI thread may read results until the very end.
    static RequestServerMgr* const manager = new RequestServerMgr;
    return *manager;
}

void RequestServerMgr::setServerHost(const QString& host, int port)
{
    _serverHost = host;
    _serverPort = port;
    qDebug() << "RequestServerMgr::setServerHost(): " << host << ":" << port;
}

RequestServerMgr::Exchange RequestServerMgr::exchange(const std::string& encodedPath)
{
    Exchange result;
    {
        QMutexLocker lock(&_mutex);
        if (_requestsAborted)
            return result;
    }
    httplib::Client client(_serverHost.toLocal8Bit().toStdString(), _serverPort);
    client.set_url_encode(false);  // the path is already encoded
    client.set_socket_options([this](socket_t socket) { trackRequestSocket(socket); });
    const httplib::Result response = client.Get(encodedPath.c_str());
    untrackRequestSocket();
    if (response) {
        result.responded = true;
        result.status = response->status;
        result.body = response->body;
    }
    return result;
}

void RequestServerMgr::trackRequestSocket(int socket)
{
    QMutexLocker lock(&_mutex);
    if (_requestsAborted) {
        // A shut-down socket fails its connect at once instead of waiting for the time-out.
        ::shutdown(socket, SHUT_RDWR);
        return;
    }
    if (_requestSocket >= 0)
        ::close(_requestSocket);  // the library moved on to the host's next address
    // Our own descriptor of the same socket: its number cannot be reused behind our back.
    _requestSocket = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
}

void RequestServerMgr::untrackRequestSocket()
{
    QMutexLocker lock(&_mutex);
    if (_requestSocket >= 0)
        ::close(_requestSocket);
    _requestSocket = -1;
}

void RequestServerMgr::abortRequests()
{
    QMutexLocker lock(&_mutex);
    _requestsAborted = true;
    if (_requestSocket >= 0)
        ::shutdown(_requestSocket, SHUT_RDWR);
}

void RequestServerMgr::resumeRequests()
{
    QMutexLocker lock(&_mutex);
    _requestsAborted = false;
}

bool RequestServerMgr::checkNewVersion()
{
    {
        QMutexLocker lock(&_mutex);
        _newVerState = Checking;
        _newVerResponse = KVRCheckNewVersionResponse();
    }
    qDebug() << "QSysInfo::prettyProductName():" << QSysInfo::prettyProductName();
    const QString path = QString::fromLatin1(kCheckNewVerPath)
                             .arg(QString::fromLatin1(kClientVersion),
                                  QSysInfo::prettyProductName(), genMachineUID());
    const std::string encoded = encodeRequestPath(path.toUtf8().toStdString());
    qDebug().noquote() << "RequestServerMgr::reqCheckNewVersion(): url:" << bare(encoded);

    const Exchange response = exchange(encoded);

    QMutexLocker lock(&_mutex);
    _newVerState = Failed;
    if (!response.responded) {
        qDebug() << "RequestServerMgr::checkNewVersion():no response!";
        return false;
    }
    if (response.status != 200) {
        qDebug() << "RequestServerMgr::checkNewVersion(): response->status:" << response.status;
        qDebug().noquote() << "RequestServerMgr::checkNewVersion(): response->body:"
                           << bare(response.body);
        return false;
    }
    qDebug().noquote() << "RequestServerMgr::checkNewVersion(): response:" << bare(response.body);
    if (_newVerResponse.deserialize(response.body) != 0) {
        qDebug() << "RequestServerMgr::checkNewVersion(): parseJson err. ";
        return false;
    }
    _newVerState = Done;
    if (_newVerResponse.errorMsg.err_code != 0) {
        qDebug() << "RequestServerMgr::checkNewVersion():err_code="
                 << _newVerResponse.errorMsg.err_code;
        return false;
    }
    qDebug().noquote() << "RequestServerMgr::checkNewVersion(): new_ver="
                       << bare(_newVerResponse.new_ver);
    qDebug().noquote() << "RequestServerMgr::checkNewVersion(): download_link="
                       << bare(_newVerResponse.download_link);
    _newVerResponse.download_link =
        toServerUrl(QString::fromStdString(_newVerResponse.download_link)).toStdString();
    qDebug().noquote() << "RequestServerMgr::checkNewVersion(): _limit_mini_ver="
                       << bare(_newVerResponse.limit_mini_ver);
    kvr_settings::write(QString::fromLatin1(kvr_settings::kLimitMiniVer),
                        QString::fromStdString(_newVerResponse.limit_mini_ver));
    return true;
}

bool RequestServerMgr::getAds()
{
    const QString path = QString::fromLatin1(kGetAdsPath).arg(genMachineUID());
    const Exchange response = exchange(encodeRequestPath(path.toUtf8().toStdString()));
    if (!response.responded) {
        qDebug() << "RequestServerMgr::reqGetAds():no response!";
        return false;
    }
    if (response.status != 200) {
        qDebug() << "RequestServerMgr::getAds(): response->status:" << response.status;
        qDebug().noquote() << "RequestServerMgr::getAds(): response->body:" << bare(response.body);
        return false;
    }
    qDebug().noquote() << "RequestServerMgr::getAds(): response:" << bare(response.body);
    KVRGetAdsResponse ads;
    if (ads.deserialize(response.body) != 0) {
        qDebug() << "RequestServerMgr::getAds(): parseJson err. ";
        return false;
    }

    QMutexLocker lock(&_mutex);
    _adsTargetUrl = QString::fromStdString(ads.target_url);
    qDebug() << "RequestServerMgr::getAds(): ads url:" << _adsTargetUrl;
    const QByteArray base64(ads.img_data.c_str());  // up to the first NUL
    if (!base64.isEmpty()) {
        _adsImage = QImage::fromData(QByteArray::fromBase64(base64));
        qDebug() << "RequestServerMgr::getAds(): size:" << _adsImage.size();
    }
    return true;
}

QString RequestServerMgr::genMachineUID()
{
    const QString uidName = QString::fromLatin1(kvr_settings::kUid);
    const QString stored = kvr_settings::read(uidName);
    qDebug() << "RequestServerMgr::genMachineUID(): UID in reg:" << stored;
    if (!stored.isEmpty())
        return stored;
    QString uid = appSpecificMachineUid(QSysInfo::machineUniqueId());
    if (uid.isEmpty())
        uid = QUuid::createUuid().toString();
    kvr_settings::write(uidName, uid);
    qDebug() << "RequestServerMgr::genMachineUID(): write UID to reg:" << uid;
    return uid;
}

NewVerState RequestServerMgr::getNewVerState()
{
    QMutexLocker lock(&_mutex);
    return _newVerState;
}

KVRCheckNewVersionResponse RequestServerMgr::getNewVerResponse()
{
    QMutexLocker lock(&_mutex);
    return _newVerResponse;
}

QPixmap RequestServerMgr::getAdsPixmap()
{
    QImage image;
    {
        QMutexLocker lock(&_mutex);
        image = _adsImage;
    }
    return QPixmap::fromImage(image);
}

QString RequestServerMgr::getAdsTargetUrl()
{
    QMutexLocker lock(&_mutex);
    return _adsTargetUrl;
}

QString RequestServerMgr::getServerAddress() const
{
    return QStringLiteral("%1:%2").arg(_serverHost, QString::number(_serverPort));
}

QString RequestServerMgr::toServerUrl(const QString& link) const
{
    if (link.isEmpty())
        return QString();
    if (link.startsWith(QLatin1String("http:")) || link.startsWith(QLatin1String("https:"))
        || link.startsWith(QLatin1String("ftp:")))
        return link;
    if (link.startsWith(QLatin1Char('/')))
        return QStringLiteral("http://") + getServerAddress() + link;
    return QStringLiteral("http://") + getServerAddress() + QLatin1Char('/') + link;
}
