#include "server/requestserverthread.h"

#include "server/onlinesettings.h"
#include "server/requestservermgr.h"

#include <QDebug>

RequestServerThread::RequestServerThread(QObject* receiver, const Pauses& pauses,
                                         RequestServerMgr* manager)
    : _manager(manager ? *manager : RequestServerMgr::instance()), _pauses(pauses)
{
    connect(this, SIGNAL(sigReqAdsDone()), receiver, SLOT(on_reqAdsDone()));
    connect(this, SIGNAL(sigReqNeVerDone()), receiver, SLOT(on_reqNewVerDone()));
}

RequestServerThread::~RequestServerThread()
{
    stop();
    wait();
}

void RequestServerThread::stop()
{
    if (_stopping.exchange(true))
        return;
    _wake.release();
    if (isRunning())
        _manager.abortRequests();
}

bool RequestServerThread::pause(int ms)
{
    if (_stopping)
        return false;
    return !_wake.tryAcquire(1, ms);
}

void RequestServerThread::run()
{
    qDebug() << "RequestServerThread::run(): begin...";
    // What the user switched off is neither asked for nor told, also when it was switched off
    // while the thread ran: each request and each signal looks at the settings first.
    // Whether the check is retried depends on the state, not on the result: an answer that
    // parsed but carries an error code is final.
    for (int attempt = 0; attempt < kAttempts && online_settings::newVersionCheckEnabled(); ++attempt) {
        _manager.checkNewVersion();
        if (_manager.getNewVerState() == Done)
            break;
        if (!pause(_pauses.retryMs))
            return;
    }
    for (int attempt = 0; attempt < kAttempts && online_settings::adsEnabled(); ++attempt) {
        if (_stopping)
            return;
        if (_manager.getAds())
            break;
        if (!pause(_pauses.retryMs))
            return;
    }
    if (online_settings::newVersionCheckEnabled()) {
        if (!pause(_pauses.beforeNewVerDoneMs))
            return;
        if (online_settings::newVersionCheckEnabled())
            emit sigReqNeVerDone();
    }
    if (online_settings::adsEnabled()) {
        if (!pause(_pauses.beforeAdsDoneMs))
            return;
        if (online_settings::adsEnabled() && !_manager.getAdsTargetUrl().isEmpty())
            emit sigReqAdsDone();
    }
    qDebug() << "RequestServerThread::run(): end.";
}
