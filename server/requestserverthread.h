#pragma once

#include <QSemaphore>
#include <QThread>

#include <atomic>

class RequestServerMgr;

// The pauses of the background requests, in milliseconds.
struct RequestServerPauses {
    int retryMs = 3000;             // after each failed attempt
    int beforeNewVerDoneMs = 1000;  // before sigReqNeVerDone
    int beforeAdsDoneMs = 15000;    // between sigReqNeVerDone and sigReqAdsDone
};

// Runs the new-version check and the advertisement request once, in the background, then
// tells the receiver (the main window) through two queued signals. Ending it is cooperative
// and prompt: the pauses wake at once and the request under way is abandoned.
class RequestServerThread : public QThread {
    Q_OBJECT

public:
    using Pauses = RequestServerPauses;
    static constexpr int kAttempts = 3;

    // Connects sigReqAdsDone to the receiver's on_reqAdsDone() and sigReqNeVerDone to its
    // on_reqNewVerDone(). Requests go through `manager`, the process-wide one when none.
    explicit RequestServerThread(QObject* receiver, const Pauses& pauses = Pauses(),
                                 RequestServerMgr* manager = nullptr);
    // Stops the thread and waits for it; that takes no longer than the current step.
    ~RequestServerThread() override;

    // Asks the thread to end now: no further request, pause or signal.
    void stop();

signals:
    void sigReqAdsDone();
    void sigReqNeVerDone();

protected:
    void run() override;

private:
    // Sleeps `ms`; false when the thread was asked to stop meanwhile (or before).
    bool pause(int ms);

    RequestServerMgr& _manager;
    const Pauses _pauses;
    std::atomic<bool> _stopping{false};
    QSemaphore _wake;
};
