// Peak memory and time of one request against each of the worst answers an attacker on the
// network path could send. Each answer runs in a process of its own, so that its peak is its
// own: `bench_server_answers` runs them all, `bench_server_answers NAME` runs one.
#include "server/requestservermgr.h"
#include "tests/server/hostile_answers.h"
#include "tests/server/http_test_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Reply = HttpTestServer::Reply;

// Holds a recipe rather than a finished reply: make runs only in the process that measures that
// answer, so listing the names costs the parent none of the large bodies.
struct Answer {
    const char* name;
    bool ads;  // the advertisement request, else the new-version check
    std::function<Reply()> make;
};

// The body must already be gzip data; this only labels it.
Reply gzipped(const std::string& body)
{
    Reply reply{200, body};
    reply.headers.emplace_back("Content-Encoding", "gzip");
    return reply;
}

std::string wideAdsAnswer()
{
    // The loop stops 16 or 15 bytes below the cap, as each step adds two bytes, and the closing
    // "0]}" adds three, so the answer ends 13 or 12 bytes under it. The last 0 follows the final
    // comma and keeps the JSON valid.
    std::string body = R"({"target_url":"http://a/","x":[)";
    while (body.size() < RequestServerMgr::kMaxAdsAnswerBytes - 16)
        body += "0,";
    return body + "0]}";
}

const std::vector<Answer>& answers()
{
    static const std::vector<Answer> list = {
        {"gzip-bomb-1GiB", false, [] { return gzipped(hostile::gzipBomb(1u << 30)); }},
        {"json-100MB-declared", false, [] { return hostile::streamedJsonArray(100u << 20, true); }},
        {"json-100MB-chunked", true, [] { return hostile::streamedJsonArray(100u << 20, false); }},
        {"json-endless-chunked", true, [] { return hostile::streamedJsonArray(0, false); }},
        {"json-wide-at-ads-cap", true, [] { return Reply{200, wideAdsAnswer()}; }},
        {"svg-30000", true,
         [] { return Reply{200, hostile::adsAnswer(hostile::svgDeclaring({30000, 30000}))}; }},
        {"png-50000", true,
         [] { return Reply{200, hostile::adsAnswer(hostile::pngDeclaring({50000, 50000}))}; }},
        {"jpeg-65000", true,
         [] { return Reply{200, hostile::adsAnswer(hostile::jpegDeclaring({65000, 65000}))}; }},
        {"png-screen-sized-3840x2160", true,
         [] { return Reply{200, hostile::adsAnswer(hostile::realPng({3840, 2160}))}; }},
    };
    return list;
}

long peakKiB()
{
    rusage usage{};
    // ru_maxrss is a high-water mark in KiB that never falls, so a second answer in the same
    // process would inherit the first one's peak.
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int runOne(const Answer& answer)
{
    // Built before the first peak reading, so its cost is in the baseline: if building peaked at
    // 300 MiB and the request stays below that, the growth prints as 0. The server's handler holds
    // a reference to it, so it must outlive the server.
    const Reply reply = answer.make();
    HttpTestServer server([&](const std::string&) { return reply; });
    RequestServerMgr mgr;
    mgr.setServerHost(QStringLiteral("127.0.0.1"), server.port());
    const long before = peakKiB();
    QElapsedTimer timer;
    timer.start();
    const bool taken = answer.ads ? mgr.getAds() : mgr.checkNewVersion();
    const qint64 ms = timer.elapsed();
    const long after = peakKiB();
    std::printf("%-28s %-9s %6lld ms   peak %7.1f MiB (grew %6.1f MiB during the request)\n",
                answer.name, taken ? "taken" : "refused", static_cast<long long>(ms),
                after / 1024.0, (after - before) / 1024.0);
    // Refused and taken both count as a completed run.
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc > 1) {
        QTemporaryDir config;
        // Both variables must be set before the application object is constructed, which picks its
        // platform plugin then.
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        QGuiApplication app(argc, argv);
        for (const Answer& answer : answers())
            if (std::strcmp(answer.name, argv[1]) == 0)
                return runOne(answer);
        std::fprintf(stderr, "unknown answer %s\n", argv[1]);
        return 2;
    }
    std::printf("One request per answer, each in its own process (the local server included).\n");
    // Without this, a redirected stdout would print the heading after the children's lines.
    std::fflush(stdout);
    for (const Answer& answer : answers()) {
        const pid_t child = fork();
        if (child == 0) {
            // Running the same binary with a name as argv[1] leads into the single-answer branch
            // above.
            execl("/proc/self/exe", argv[0], answer.name, static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        // The raw wait status is printed: a failed exec, exit code 127, shows as 32512 (127 *
        // 256).
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            std::printf("%-28s FAILED (status %d)\n", answer.name, status);
        std::fflush(stdout);
    }
    return 0;
}
