// The background thread: attempts, pauses, the two signals and a prompt, cooperative end.
#include "server/adsimage.h"
#include "server/requestservermgr.h"
#include "server/requestserverthread.h"
#include "tests/server/hostile_answers.h"
#include "tests/server/http_test_server.h"
#include "tests/server/server_test_env.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Reply = HttpTestServer::Reply;

// Stands in for the main window: records when its two slots ran and on which thread.
class Receiver : public QObject {
    Q_OBJECT
public:
    // The slot that ran and the time it did, in order of delivery. Tests compare these times with
    // the arrival times kept by TimedServer.
    std::vector<std::pair<std::string, Clock::time_point>> calls;
    // Once false it stays false. It is also true when no slot ran, so it means something only
    // together with a check of calls.
    bool allOnMainThread = true;

public slots:
    void on_reqNewVerDone() { record("newVer"); }
    void on_reqAdsDone() { record("ads"); }

private:
    void record(const char* what)
    {
        calls.emplace_back(what, Clock::now());
        // thread() is the thread this object lives in, here the one running the test. A direct
        // call from the request thread would make the two differ.
        allOnMainThread = allOnMainThread && QThread::currentThread() == thread();
    }
};

// Runs the event loop until `done` holds; false after `timeoutMs`.
bool processEventsUntil(const std::function<bool()>& done, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the time, so one that already holds succeeds without handling
    // an event.
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        // Handles what is pending for at most about 10 ms and returns at once when there is
        // nothing, so the loop gets back to testing the condition.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::yield();
    }
    return true;
}

// Fractions are cut off, so 59.9 ms counts as 59. Comparisons with an exact pause need some
// tolerance for this.
long long msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// A server that remembers when each request arrived.
struct TimedServer {
    // The handler keeps a pointer to this object, so the object must stay where it was built.
    explicit TimedServer(std::function<Reply(const std::string&)> answer)
        : server([this, answer](const std::string& target) {
              {
                  // The inner block releases the lock before the answer is made, so a slow answer
                  // doesn't hold up time().
                  std::lock_guard<std::mutex> lock(mutex);
                  times.push_back(Clock::now());
              }
              return answer(target);
          })
    {
    }
    Clock::time_point time(size_t i)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return times.at(i);
    }
    std::mutex mutex;
    std::vector<Clock::time_point> times;
    // Declared last, so it is built after the mutex and the list its handler uses, and destroyed
    // before them.
    HttpTestServer server;
};

bool isCheck(const std::string& target)
{
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    return target.rfind("/KVR/check_new_ver?", 0) == 0;
}

class RequestServerThreadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setUpServerTestEnvironment(); }
    void SetUp() override { clearKvrSettings(); }

    // Runs a thread with the short pauses against `timed` until it has ended and its
    // signals have been delivered.
    void runToEnd(TimedServer& timed)
    {
        mgr.setServerHost(QStringLiteral("127.0.0.1"), timed.server.port());
        RequestServerThread thread(&receiver, shortPauses, &mgr);
        thread.start();
        // A failure leaves just this helper. The thread object is then destroyed, which ends the
        // thread before the test goes on.
        ASSERT_TRUE(processEventsUntil([&] { return thread.isFinished(); }));
        // The last signal may still be queued when the thread reports that it has finished.
        QCoreApplication::processEvents();
    }

    const RequestServerThread::Pauses shortPauses{60, 300, 500};
    RequestServerMgr mgr;
    Receiver receiver;
};

TEST_F(RequestServerThreadTest, AnswersAtOnceGiveBothSignalsInOrderAfterThePauses)
{
    TimedServer timed([](const std::string& target) {
        return isCheck(target) ? Reply{200, R"({"new_ver":"V30"})"}
                               : Reply{200, R"({"target_url":"http://ads.example/"})"};
    });
    runToEnd(timed);

    ASSERT_EQ(timed.server.targets().size(), 2u);
    EXPECT_TRUE(isCheck(timed.server.targets()[0]));
    ASSERT_EQ(receiver.calls[0].first, "newVer");
    ASSERT_EQ(receiver.calls[1].first, "ads");
    EXPECT_TRUE(receiver.allOnMainThread);
    // The pause counts from the arrival of the second request, so the advertisement is fetched
    // before the check is announced.
    EXPECT_GE(msBetween(timed.time(1), receiver.calls[0].second), shortPauses.beforeNewVerDoneMs);
    // Both times are taken on the receiving side. If the first slot runs late, the measured gap
    // shrinks, hence the allowance of 100 ms.
    EXPECT_GE(msBetween(receiver.calls[0].second, receiver.calls[1].second),
              shortPauses.beforeAdsDoneMs - 100);
}

TEST_F(RequestServerThreadTest, EveryRequestFailingStillReportsTheCheckButNoAdvertisement)
{
    TimedServer timed([](const std::string&) { return Reply{500, "down"}; });
    runToEnd(timed);

    const std::vector<std::string> targets = timed.server.targets();
    // Three attempts for each kind: entries 0 to 2 are checks and 3 to 5 ask for the
    // advertisement. The loop over the gaps includes the one from 2 to 3, so the last failed check
    // is followed by a pause too.
    ASSERT_EQ(targets.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(isCheck(targets[i]), i < 3) << targets[i];
    for (size_t i = 1; i < 6; ++i)
        EXPECT_GE(msBetween(timed.time(i - 1), timed.time(i)), shortPauses.retryMs - 5);
    // The check is reported even though it failed, so a receiver has to look at the manager's
    // state before using the response.
    ASSERT_EQ(receiver.calls.size(), 1u);
    EXPECT_EQ(receiver.calls[0].first, "newVer");
    EXPECT_EQ(mgr.getNewVerState(), Failed);
}

// The error answer makes checkNewVersion return false but leaves the state at Done. The thread
// must therefore not take false alone as a reason to retry.
TEST_F(RequestServerThreadTest, ParsedErrorAnswerIsFinalAndAdvertisementNeedsAnAddress)
{
    TimedServer timed([](const std::string& target) {
        // An image but no address: never announced.
        return isCheck(target) ? Reply{200, R"({"err_code":{"err_code":5},"new_ver":"V30"})"}
                               : Reply{200, R"({"img_data":"iVBORw0KGgo=","target_url":""})"};
    });
    runToEnd(timed);

    EXPECT_EQ(timed.server.targets().size(), 2u) << "neither request is retried";
    ASSERT_EQ(receiver.calls.size(), 1u);
    EXPECT_EQ(receiver.calls[0].first, "newVer");
}

TEST_F(RequestServerThreadTest, EndingWhileItSleepsReturnsAtOnce)
{
    // A 404 makes the first check fail and sends the thread into its retry pause of 600000 ms, ten
    // minutes.
    TimedServer timed([](const std::string&) { return Reply{404, ""}; });
    mgr.setServerHost(QStringLiteral("127.0.0.1"), timed.server.port());
    QElapsedTimer timer;
    {
        // Pauses far longer than the test may take.
        RequestServerThread thread(&receiver, {600000, 600000, 600000}, &mgr);
        thread.start();
        ASSERT_TRUE(processEventsUntil([&] { return timed.server.targets().size() == 1; }));
        // Started as the last step of the block, so the timer measures the thread's destructor,
        // which has to wake and end the thread. The tests below use the same pattern.
        timer.start();
    }
    EXPECT_LT(timer.elapsed(), 5000);
    // Delivers anything still queued, so the empty list means that no signal was sent, not that
    // one was still waiting.
    QCoreApplication::processEvents();
    EXPECT_TRUE(receiver.calls.empty());
    EXPECT_EQ(timed.server.targets().size(), 1u);
}

TEST_F(RequestServerThreadTest, EndingDuringARequestAbandonsIt)
{
    SilentTcpServer silent;
    mgr.setServerHost(QStringLiteral("127.0.0.1"), silent.port());
    QElapsedTimer timer;
    {
        RequestServerThread thread(&receiver, shortPauses, &mgr);
        thread.start();
        silent.acceptOne();  // the first check now waits for an answer that never comes
        timer.start();
    }
    // Without abandoning it, the request alone would wait for the 5 s read time-out.
    EXPECT_LT(timer.elapsed(), 1000);
    QCoreApplication::processEvents();
    EXPECT_TRUE(receiver.calls.empty());
}

TEST_F(RequestServerThreadTest, EndingDuringANameLookupLeavesItBehind)
{
    // A lookup that never ends while the test runs, as with an unreachable name server.
    auto release = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> looking{false};
    // The flag is shared by value because the abandoned lookup may go on reading it after this
    // test has returned. looking is a local taken by reference, which works because it is set
    // before the loop and not touched afterwards.
    mgr.setHostLookup([release, &looking](const std::string&) {
        looking = true;
        while (!*release)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return std::vector<std::string>{};
    });
    // A name instead of an address, so that a lookup is needed. The top-level domain invalid is
    // reserved and never resolves.
    mgr.setServerHost(QStringLiteral("update.kavrin.invalid"), 80);
    QElapsedTimer timer;
    {
        RequestServerThread thread(&receiver, shortPauses, &mgr);
        thread.start();
        ASSERT_TRUE(processEventsUntil([&] { return looking.load(); }));
        timer.start();
    }
    EXPECT_LT(timer.elapsed(), 1000);
    *release = true;
    QCoreApplication::processEvents();
    EXPECT_TRUE(receiver.calls.empty());
}

TEST_F(RequestServerThreadTest, EndingDuringASlowAnswerAbandonsIt)
{
    // One space every 200 ms, up to 100 times, stretches the answer to about 20 s. No single gap
    // comes near the 5 s read time-out, so that time-out can't end the request and the thread has
    // to abandon it.
    TimedServer timed([](const std::string&) {
        Reply reply;
        // Held by pointer, so copies of the stream function go on counting together.
        auto sent = std::make_shared<int>(0);
        reply.stream = [sent](std::string& piece) {
            if (++*sent > 100)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            piece = " ";
            return true;
        };
        return reply;
    });
    mgr.setServerHost(QStringLiteral("127.0.0.1"), timed.server.port());
    QElapsedTimer timer;
    {
        RequestServerThread thread(&receiver, shortPauses, &mgr);
        thread.start();
        ASSERT_TRUE(processEventsUntil([&] { return timed.server.targets().size() == 1; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // a few bytes have come
        timer.start();
    }
    EXPECT_LT(timer.elapsed(), 1000);
    QCoreApplication::processEvents();
    EXPECT_TRUE(receiver.calls.empty());
}

// The advertisement's picture is decoded on the request thread: the largest allowed progressive
// JPEG, with as many scans as allowed, takes a while; ending the thread abandons the decoding.
TEST_F(RequestServerThreadTest, EndingWhileThePictureIsDecodedAbandonsIt)
{
    // Ten scans below the limit, so the picture isn't refused for their number and reaches the
    // decoder. It is made before the thread starts and so costs none of the measured time.
    const std::string ads = hostile::adsAnswer(hostile::progressiveJpeg(QSize(3840, 2160), kMaxAdsJpegScans - 10));
    TimedServer timed([&](const std::string& target) {
        return isCheck(target) ? Reply{200, R"({"new_ver":""})"} : Reply{200, ads};
    });
    mgr.setServerHost(QStringLiteral("127.0.0.1"), timed.server.port());
    QElapsedTimer timer;
    {
        RequestServerThread thread(&receiver, shortPauses, &mgr);
        thread.start();
        // The second request is the one for the advertisement, as the check is answered at the
        // first attempt.
        ASSERT_TRUE(processEventsUntil([&] { return timed.server.targets().size() == 2; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the answer is in, decoding
        timer.start();
    }
    EXPECT_LT(timer.elapsed(), 1000);
    QCoreApplication::processEvents();
    // The check was answered, yet it isn't reported either: its signal comes after the
    // advertisement request and a pause, and the thread was ended before that.
    EXPECT_TRUE(receiver.calls.empty());
}

}  // namespace

#include "test_requestserverthread.moc"
