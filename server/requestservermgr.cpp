/*
 * Carries the two server requests from building the path to publishing the result. Each request
 * puts the machine identifier into its path, runs one bounded exchange, and parses and decodes
 * into locals without the lock; _mutex is then taken briefly to store what the getters copy out.
 * Host, image limit, deadline and lookup are read without the lock, so they must be set before
 * requests start. An abort reaches both the exchange and the image decoding through the one shared
 * canceller.
 */
#include "server/requestservermgr.h"

#include "server/adsimage.h"
#include "server/clientversion.h"
#include "server/kvrsettings.h"
#include "server/machineuid.h"
#include "server/urlencode.h"

#include <QByteArray>
#include <QDebug>
#include <QMutexLocker>
#include <QSysInfo>
#include <QUuid>


namespace {

const char kCheckNewVerPath[] = "/KVR/check_new_ver?client_ver=%1&OS_ver=%2&OS_uid=%3";
const char kGetAdsPath[] = "/KVR/get_ads?OS_uid=%1";

// Byte strings go into the log bare, as they are.
QString bare(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size()));
}

// An answer's body for the log: its start only, and how long it was when cut.
QString loggedBody(const std::string& body)
{
    // The cut counts bytes, not characters: a body of 5000 bytes is logged as its first 4096
    // followed by "... (5000 bytes)".
    const size_t limit = RequestServerMgr::kMaxLoggedBodyBytes;
    if (body.size() <= limit)
        return bare(body);
    return bare(body.substr(0, limit))
           + QStringLiteral("... (%1 bytes)").arg(static_cast<qulonglong>(body.size()));
}

}  // namespace

// The first call creates the manager; the language runs that initialisation once even when several
// threads arrive together.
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

void RequestServerMgr::setAdsImageLimit(const QSize& limit)
{
    _adsImageLimit = limit;
}

void RequestServerMgr::setAttemptDeadline(std::chrono::milliseconds deadline)
{
    _attemptDeadline = deadline;
}

void RequestServerMgr::setHostLookup(HostLookup lookup)
{
    _hostLookup = std::move(lookup);
}

HttpAnswer RequestServerMgr::exchange(const std::string& encodedPath, size_t maxBodyBytes)
{
    HttpLimits limits;
    limits.maxHeaderBytes = kMaxAnswerHeaderBytes;
    limits.maxBodyBytes = maxBodyBytes;
    limits.deadline = _attemptDeadline;
    HttpAnswer answer = httpGet(_serverHost.toLocal8Bit().toStdString(), _serverPort, encodedPath,
                                limits, _canceller, _hostLookup);
    // The reason is logged here because callers see a refused answer as no response at all.
    if (answer.outcome == HttpAnswer::Refused)
        qDebug().noquote() << "RequestServerMgr::exchange(): answer refused:"
                           << bare(answer.refusal);
    return answer;
}

// Goes without _mutex, so it does not wait for a getter or for a result being stored.
void RequestServerMgr::abortRequests()
{
    _canceller.abort();
}

void RequestServerMgr::resumeRequests()
{
    _canceller.resume();
}

// Runs one attempt and leaves the state at Done or Failed. The state and the return value differ
// on purpose: an answer that parses but carries err_code 7 is stored and gives Done, yet the call
// returns false.
bool RequestServerMgr::checkNewVersion()
{
    {
        // State and answer are reset under one lock, so a reader that has seen Checking no longer
        // finds the previous attempt's answer behind it.
        QMutexLocker lock(&_mutex);
        _newVerState = Checking;
        _newVerResponse = KVRCheckNewVersionResponse();
    }
    qDebug() << "QSysInfo::prettyProductName():" << QSysInfo::prettyProductName();
    // The arg() taking three texts fills the placeholders in a single pass. Chained calls would
    // also replace a "%2" that happened to stand in a text already inserted.
    const QString path = QString::fromLatin1(kCheckNewVerPath)
                             .arg(QString::fromLatin1(kClientVersion),
                                  QSysInfo::prettyProductName(), genMachineUID());
    const std::string encoded = encodeRequestPath(path.toUtf8().toStdString());
    qDebug().noquote() << "RequestServerMgr::reqCheckNewVersion(): url:" << bare(encoded);

    const HttpAnswer answer = exchange(encoded, kMaxNewVerAnswerBytes);

    // Parsed into a message of its own, outside the lock: a failed attempt leaves the stored
    // answer at its defaults, and the getters never wait for the parsing.
    KVRCheckNewVersionResponse parsed;
    bool taken = false;
    if (answer.outcome != HttpAnswer::Answered) {
        qDebug() << "RequestServerMgr::checkNewVersion():no response!";
    } else if (answer.status != 200) {
        qDebug() << "RequestServerMgr::checkNewVersion(): response->status:" << answer.status;
        qDebug().noquote() << "RequestServerMgr::checkNewVersion(): response->body:"
                           << loggedBody(answer.body);
    } else {
        qDebug().noquote() << "RequestServerMgr::checkNewVersion(): response:"
                           << loggedBody(answer.body);
        taken = parsed.deserialize(answer.body) == 0;
        if (!taken)
            qDebug() << "RequestServerMgr::checkNewVersion(): parseJson err. ";
    }
    const bool accepted = taken && parsed.errorMsg.err_code == 0;
    if (taken && !accepted) {
        qDebug() << "RequestServerMgr::checkNewVersion():err_code=" << parsed.errorMsg.err_code;
    } else if (accepted) {
        qDebug().noquote() << "RequestServerMgr::checkNewVersion(): new_ver=" << bare(parsed.new_ver);
        qDebug().noquote() << "RequestServerMgr::checkNewVersion(): download_link="
                           << bare(parsed.download_link);
        // Made absolute before it is stored, so getNewVerResponse() hands out a complete address.
        // With a non-zero error code the link stays as it was sent.
        parsed.download_link =
            toServerUrl(QString::fromStdString(parsed.download_link)).toStdString();
        qDebug().noquote() << "RequestServerMgr::checkNewVersion(): _limit_mini_ver="
                           << bare(parsed.limit_mini_ver);
    }
    {
        QMutexLocker lock(&_mutex);
        _newVerState = taken ? Done : Failed;
        if (taken)
            _newVerResponse = parsed;
    }
    // Written after the lock is released, so the getters do not wait for the file; a reader can
    // therefore see Done before the new limit is in the store. An empty limit replaces the stored
    // one too, and a failed write does not change the result.
    if (accepted)
        kvr_settings::write(QString::fromLatin1(kvr_settings::kLimitMiniVer),
                            QString::fromStdString(parsed.limit_mini_ver));
    return accepted;
}

// Keeps no state of its own progress: members are assigned only at the end, so a failed or aborted
// attempt leaves the earlier picture and target in place.
bool RequestServerMgr::getAds()
{
    const QString path = QString::fromLatin1(kGetAdsPath).arg(genMachineUID());
    const HttpAnswer answer =
        exchange(encodeRequestPath(path.toUtf8().toStdString()), kMaxAdsAnswerBytes);
    if (answer.outcome != HttpAnswer::Answered) {
        qDebug() << "RequestServerMgr::reqGetAds():no response!";
        return false;
    }
    if (answer.status != 200) {
        qDebug() << "RequestServerMgr::getAds(): response->status:" << answer.status;
        qDebug().noquote() << "RequestServerMgr::getAds(): response->body:"
                           << loggedBody(answer.body);
        return false;
    }
    qDebug().noquote() << "RequestServerMgr::getAds(): response:" << loggedBody(answer.body);
    KVRGetAdsResponse ads;
    if (ads.deserialize(answer.body) != 0) {
        qDebug() << "RequestServerMgr::getAds(): parseJson err. ";
        return false;
    }

    // Decoded outside the lock; given up when the program is ending.
    const QString targetUrl = QString::fromStdString(ads.target_url);
    // A text that is empty or begins with a NUL counts as an answer without an image.
    const QByteArray base64(ads.img_data.c_str());  // up to the first NUL
    ads.img_data.clear();
    const bool hasImage = !base64.isEmpty();
    QImage image;
    if (hasImage) {
        if (_canceller.aborted())
            return false;
        QString refusal;
        image = decodeAdsImage(QByteArray::fromBase64(base64), _adsImageLimit, &refusal,
                               [this] { return _canceller.aborted(); });
        if (image.isNull())
            qDebug().noquote() << "RequestServerMgr::getAds(): image refused:" << refusal;
        // Tested again after decoding, so that an image cut short by an abort is not stored over
        // the earlier picture.
        if (_canceller.aborted())
            return false;
    }

    qDebug() << "RequestServerMgr::getAds(): ads url:" << targetUrl;
    if (hasImage)
        qDebug() << "RequestServerMgr::getAds(): size:" << image.size();
    QMutexLocker lock(&_mutex);
    _adsTargetUrl = targetUrl;
    // An answer without an image replaces the target only and the earlier picture stays. A refused
    // image is stored as a null one, which clears the picture, and the call still returns true.
    if (hasImage) {
        _adsImage = image;
        _adsPixmap = QPixmap();
        _adsPixmapMade = false;
    }
    return true;
}

QString RequestServerMgr::genMachineUID()
{
    const QString uidName = QString::fromLatin1(kvr_settings::kUid);
    const QString stored = kvr_settings::read(uidName);
    qDebug() << "RequestServerMgr::genMachineUID(): UID in reg:" << stored;
    // A stored identifier wins over a derived one, so the value sent stays the same for as long as
    // the store keeps it.
    if (!stored.isEmpty())
        return stored;
    QString uid = appSpecificMachineUid(QSysInfo::machineUniqueId());
    // Without a machine id the derived text is empty and a random UUID stands in. If the write
    // below fails, a derived identifier comes out the same on the next call, but a random one does
    // not.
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
    QMutexLocker lock(&_mutex);
    // The flag, not a null pixmap, tells that the conversion is done, so a refused image is not
    // converted again on every call. getAds() clears it with each new image.
    if (!_adsPixmapMade) {
        _adsPixmap = QPixmap::fromImage(_adsImage);
        _adsImage = QImage();  // the pixmap holds the picture from now on
        _adsPixmapMade = true;
    }
    return _adsPixmap;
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
