#pragma once

#include "server/httpexchange.h"
#include "server/kvrmessages.h"

#include <QImage>
#include <QMutex>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <chrono>
#include <string>

enum NewVerState : int {
    Waiting = 0,   // no check has started yet
    Checking = 1,  // a request is under way
    Failed = 2,    // the last attempt got no usable answer
    Done = 3,      // the last attempt got an answer that parsed, whatever its error code
};

// Talks to the vendor server: the new-version check and the advertisement request over plain
// HTTP, their results (handed out by copy under one lock) and the machine identifier.
// The requests run on the background thread; the getters are for the GUI thread.
class RequestServerMgr {
public:
    // Bounds of one attempt. The real answers are a few hundred bytes (new version) and a small
    // image in Base64 (advertisement); the caps leave room for far larger ones while keeping an
    // answer's cost in memory and time small.
    static constexpr size_t kMaxNewVerAnswerBytes = 64 * 1024;
    static constexpr size_t kMaxAdsAnswerBytes = 8 * 1024 * 1024;
    // The status line and headers of either answer (a real one sends well under 1 KiB).
    static constexpr size_t kMaxAnswerHeaderBytes = 64 * 1024;
    // Name lookup, connection and the whole answer, besides the library's own time-outs.
    static constexpr std::chrono::milliseconds kAttemptDeadline{30000};
    // Only the start of an answer goes into the log.
    static constexpr int kMaxLoggedBodyBytes = 4096;
    // Until setAdsImageLimit() says otherwise: the largest common screen.
    static constexpr int kDefaultAdsImageMaxWidth = 3840;
    static constexpr int kDefaultAdsImageMaxHeight = 2160;

    // The process-wide manager; created on first use, never destroyed before the process ends.
    static RequestServerMgr& instance();

    // A separate manager, for tests; the program uses instance().
    RequestServerMgr() = default;
    RequestServerMgr(const RequestServerMgr&) = delete;
    RequestServerMgr& operator=(const RequestServerMgr&) = delete;

    // Called once before any request.
    void setServerHost(const QString& host, int port);
    // The largest advertisement image taken (the screen's size); larger ones are refused
    // before they are decoded. Called before any request.
    void setAdsImageLimit(const QSize& limit);
    // For tests: a shorter deadline per attempt, another name lookup.
    void setAttemptDeadline(std::chrono::milliseconds deadline);
    void setHostLookup(HostLookup lookup);

    // One new-version request; true only when an answer with error code 0 was taken in.
    bool checkNewVersion();
    // One advertisement request; true when an answer was taken in, with or without an image.
    bool getAds();

    // The identifier sent with every request, made and stored on first use.
    QString genMachineUID();

    NewVerState getNewVerState();
    KVRCheckNewVersionResponse getNewVerResponse();
    // The decoded image as a pixmap, made on the first call; call it on the GUI thread.
    QPixmap getAdsPixmap();
    QString getAdsTargetUrl();

    QString getServerAddress() const;
    // `link` as an absolute address on the server (unchanged when it already has a scheme).
    QString toServerUrl(const QString& link) const;

    // Ends the request under way at once (a name lookup included), abandons the decoding
    // still to come and makes every later request fail without contacting the server, until
    // resumeRequests(). Safe to call from any thread.
    void abortRequests();
    void resumeRequests();

private:
    // GET of `encodedPath` on the server within the attempt's bounds; runs without the lock.
    HttpAnswer exchange(const std::string& encodedPath, size_t maxBodyBytes);

    QString _serverHost;
    int _serverPort = 0;
    QSize _adsImageLimit{kDefaultAdsImageMaxWidth, kDefaultAdsImageMaxHeight};
    std::chrono::milliseconds _attemptDeadline = kAttemptDeadline;
    HostLookup _hostLookup = systemHostLookup;
    RequestCanceller _canceller;

    QMutex _mutex;  // guards everything below
    NewVerState _newVerState = Waiting;
    KVRCheckNewVersionResponse _newVerResponse;
    // Decoded on the request thread as an image; the pixmap is made once, on the GUI thread.
    QImage _adsImage;
    QPixmap _adsPixmap;
    bool _adsPixmapMade = true;  // nothing to make yet
    QString _adsTargetUrl;
};
