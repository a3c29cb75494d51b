#pragma once

#include "server/kvrmessages.h"

#include <QImage>
#include <QMutex>
#include <QPixmap>
#include <QString>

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
    // The process-wide manager; created on first use, never destroyed before the process ends.
    static RequestServerMgr& instance();

    // A separate manager, for tests; the program uses instance().
    RequestServerMgr() = default;
    RequestServerMgr(const RequestServerMgr&) = delete;
    RequestServerMgr& operator=(const RequestServerMgr&) = delete;

    // Called once before any request.
    void setServerHost(const QString& host, int port);

    // One new-version request; true only when an answer with error code 0 was taken in.
    bool checkNewVersion();
    // One advertisement request; true when an answer was taken in, with or without an image.
    bool getAds();

    // The identifier sent with every request, made and stored on first use.
    QString genMachineUID();

    NewVerState getNewVerState();
    KVRCheckNewVersionResponse getNewVerResponse();
    // Converts the decoded image; call it on the GUI thread.
    QPixmap getAdsPixmap();
    QString getAdsTargetUrl();

    QString getServerAddress() const;
    // `link` as an absolute address on the server (unchanged when it already has a scheme).
    QString toServerUrl(const QString& link) const;

    // Ends the request under way at once and makes every later request fail without
    // contacting the server, until resumeRequests(). Safe to call from any thread.
    void abortRequests();
    void resumeRequests();

private:
    struct Exchange {
        bool responded = false;
        int status = 0;
        std::string body;
    };
    // GET of `encodedPath` on the server; the network part runs without the lock.
    Exchange exchange(const std::string& encodedPath);
    void trackRequestSocket(int socket);
    void untrackRequestSocket();

    QString _serverHost;
    int _serverPort = 0;

    QMutex _mutex;  // guards everything below
    NewVerState _newVerState = Waiting;
    KVRCheckNewVersionResponse _newVerResponse;
    // Decoded on the request thread as an image; pixmaps are made on the GUI thread only.
    QImage _adsImage;
    QString _adsTargetUrl;
    bool _requestsAborted = false;
    int _requestSocket = -1;  // our duplicate of the socket of the request under way
};
