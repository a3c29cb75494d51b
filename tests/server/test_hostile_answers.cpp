// The request manager against a real local server that answers as an attacker on the network
// path could: every such answer fails its attempt (or loses its image) within its bounds, and
// leaves the results exactly at their defaults.
#include "server/adsimage.h"
#include "server/adsjpeg.h"
#include "server/kvrsettings.h"
#include "server/requestservermgr.h"
#include "tests/server/hostile_answers.h"
#include "tests/server/http_test_server.h"
#include "tests/server/server_test_env.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QSettings>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Reply = HttpTestServer::Reply;
using namespace std::chrono_literals;

// Short enough for a test, far longer than a local answer needs.
constexpr std::chrono::milliseconds kTestDeadline{1500};

std::string repeated(char c, size_t n)
{
    return std::string(n, c);
}

// Complete and well formed, so a case that adds a bad header, a false encoding or a slow pace to
// it can fail for that reason alone.
const std::string kValidAnswer =
    R"({"err_code":{"err_code":0,"msg":""},"new_ver":"V30.01.1",)"
    R"("download_link":"http://dl.example/k.zip","limit_mini_ver":"V99"})";

// Takes the reply by value and hands it back, so that a table row can build its answer in one
// expression.
Reply withHeader(Reply reply, const char* name, const std::string& value)
{
    reply.headers.emplace_back(name, value);
    return reply;
}

// The reply is made by a function instead of being stored, so the large bodies are built when a
// case runs and not while the table is being registered.
struct HostileCase {
    const char* name;
    std::function<Reply()> reply;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of a dump
// of its bytes.
void PrintTo(const HostileCase& c, std::ostream* os)
{
    *os << c.name;
}

// Gives each test its own manager, an emptied settings store and a short deadline. check() and
// ads() both go through against(), which starts a server for that one request. A test may call
// them several times in a row: the manager is pointed at the new port each time and carries its
// state over from one request to the next.
class HostileAnswerTest : public ::testing::Test {
protected:
    // Runs before the first fixture object is constructed, so the private settings folder and the
    // application object exist before `mgr` does.
    static void SetUpTestSuite() { setUpServerTestEnvironment(); }
    void SetUp() override
    {
        clearKvrSettings();
        mgr.setAttemptDeadline(kTestDeadline);
    }

    // Runs `request` against a server giving `reply`; the time it took in `elapsedMs`.
    template <typename Request>
    bool against(const Reply& reply, Request request)
    {
        HttpTestServer server([&](const std::string&) { return reply; });
        mgr.setServerHost(QStringLiteral("127.0.0.1"), server.port());
        // Started once the server is bound and read before it is torn down, so elapsedMs covers
        // the request and not the server's start or shutdown.
        QElapsedTimer timer;
        timer.start();
        const bool result = request();
        elapsedMs = timer.elapsed();
        return result;
    }
    bool check(const Reply& reply) { return against(reply, [&] { return mgr.checkNewVersion(); }); }
    bool ads(const Reply& reply) { return against(reply, [&] { return mgr.getAds(); }); }

    // Looks at the state, the response fields and the settings store, so a value kept from a
    // partly parsed answer shows up. An err_code of 0 is merely the default here; it is the state
    // that tells a failure from a success.
    void expectCheckAtDefaults()
    {
        EXPECT_EQ(mgr.getNewVerState(), Failed);
        const KVRCheckNewVersionResponse r = mgr.getNewVerResponse();
        EXPECT_EQ(r.errorMsg.err_code, 0);
        EXPECT_EQ(r.errorMsg.msg, "");
        EXPECT_FALSE(r.is_new_ver_aviliable);
        EXPECT_EQ(r.new_ver, "");
        EXPECT_EQ(r.download_link, "");
        EXPECT_EQ(r.limit_mini_ver, "");
        // Reads the store through a QSettings object of its own, so the result does not depend on
        // what the manager reports.
        EXPECT_FALSE(QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("KVR"))
                         .contains(QStringLiteral("limit_mini_ver")));
    }

    RequestServerMgr mgr;
    qint64 elapsedMs = 0;
};

// ---- The new-version check -------------------------------------------------------------

class HostileCheckAnswers : public HostileAnswerTest,
                            public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileCheckAnswers, FailTheAttemptAndLeaveDefaults)
{
    EXPECT_FALSE(check(GetParam().reply()));
    expectCheckAtDefaults();
    // The bound is 1500 + 1000 = 2500 ms. That is well below the library's 5 s read time-out, so a
    // request ended by that time-out instead of the deadline fails here.
    EXPECT_LT(elapsedMs, kTestDeadline.count() + 1000);
}

// The generator at the end turns each `name` into part of a test name, so names must be unique
// within the table and consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, HostileCheckAnswers,
    ::testing::Values(
        // Compressed answers are never inflated, not even a valid one.
        HostileCase{"GzipAnswer",
                    [] {
                        return withHeader(Reply{200, hostile::gzip(kValidAnswer)},
                                          "Content-Encoding", "gzip");
                    }},
        HostileCase{"GzipBomb",
                    [] {
                        // Static so that the 64 MiB of zeros (64u << 20 bytes) are compressed once
                        // per process, even when the case is run repeatedly.
                        static const std::string bomb = hostile::gzipBomb(64u << 20);
                        return withHeader(Reply{200, bomb}, "Content-Encoding", "gzip");
                    }},
        HostileCase{"BrotliLabel",
                    [] { return withHeader(Reply{200, kValidAnswer}, "Content-Encoding", "br"); }},
        // Too long, declared or not; endless.
        HostileCase{"HugeDeclaredBody",
                    [] { return hostile::streamedJsonArray(100u << 20, true); }},
        HostileCase{"EndlessChunkedBody", [] { return hostile::streamedJsonArray(0, false); }},
        // Headers beyond their bound: many lines, or one endless line, before a valid body.
        HostileCase{"ManyHeaderLines",
                    [] {
                        Reply reply{200, kValidAnswer};
                        // 2000 lines of a little over 1000 bytes each make about 2 MB of headers
                        // in front of a body that is valid in itself.
                        for (int i = 0; i < 2000; ++i)
                            reply.headers.emplace_back("X-Filler-" + std::to_string(i), repeated('h', 1000));
                        return reply;
                    }},
        HostileCase{"LongHeaderLine",
                    [] { return withHeader(Reply{200, kValidAnswer}, "X-Filler", repeated('h', 1u << 20)); }},
        HostileCase{"OverCapErrorPage",
                    [] { return Reply{404, repeated('x', RequestServerMgr::kMaxNewVerAnswerBytes + 1)}; }},
        HostileCase{"TenMegabyteVersion",
                    [] { return Reply{200, R"({"new_ver":")" + repeated('9', 10u << 20) + "\"}"}; }},
        // Within the cap, but too wide, too deep or with a field too long for its use.
        HostileCase{"WideJson",
                    [] {
                        std::string body = R"({"new_ver":"V9","x":[)";
                        // The opening text is 21 bytes, so 29,990 rounds of two bytes reach
                        // 60,001. The closing "0]}" makes it 60,004 bytes holding 29,991 zeros.
                        while (body.size() < 60000)
                            body += "0,";
                        return Reply{200, body + "0]}"};
                    }},
        HostileCase{"DeepJson",
                    [] {
                        // The 900 opening and 900 closing brackets balance, so this is valid JSON
                        // of under 2 KB whose nesting is the one unusual thing about it.
                        return Reply{200, R"({"new_ver":"V9","x":)" + repeated('[', 900)
                                              + repeated(']', 900) + "}"};
                    }},
        HostileCase{"LongVersionText",
                    [] {
                        // One byte over the limit; AnswersAtTheLimitsAreTaken covers the length
                        // that still passes.
                        return Reply{200, R"({"new_ver":")" + repeated('9', kMaxVersionTextBytes + 1)
                                              + "\"}"};
                    }},
        HostileCase{"LongLimit",
                    [] {
                        // The version before it is fine, so this shows that an overlong later
                        // field fails the whole answer and not just itself.
                        return Reply{200, R"({"new_ver":"V9","limit_mini_ver":")"
                                              + repeated('Z', kMaxVersionTextBytes + 1) + "\"}"};
                    }},
        HostileCase{"LongLink",
                    [] {
                        return Reply{200, R"({"new_ver":"V9","download_link":"http://a/)"
                                              + repeated('a', kMaxLinkBytes) + "\"}"};
                    }},
        HostileCase{"LongServerMessage",
                    [] {
                        // The inner err_code of 0 reports no error, which leaves the length of
                        // `msg` as the reason to refuse.
                        return Reply{200, R"({"err_code":{"err_code":0,"msg":")"
                                              + repeated('m', kMaxServerMessageBytes + 1)
                                              + R"("},"new_ver":"V9"})"};
                    }},
        // Valid first fields, a later one of the wrong type: nothing of it is kept.
        HostileCase{"LaterFieldWrongType",
                    [] {
                        return Reply{200, R"({"err_code":{"err_code":0,"msg":""},"new_ver":"V30",)"
                                          R"("download_link":"http://dl.example/","limit_mini_ver":{}})"};
                    }},
        HostileCase{"LinkWrongType",
                    [] { return Reply{200, R"({"new_ver":"V30","download_link":["http://a/"]})"}; }},
        // Cut off: fewer bytes than declared, then the connection closes.
        HostileCase{"CutOffBody",
                    [] {
                        Reply reply = hostile::streamedJsonArray(1000, false);
                        // The array is made for 1000 bytes without a declared length. Setting the
                        // length by hand makes the server announce a Content-Length of 5000, which
                        // the stream cannot fill.
                        reply.declaredLength = 5000;
                        return reply;
                    }},
        // One byte every 400 ms never trips the 5 s read time-out; the deadline ends it.
        HostileCase{"SlowDrip", [] { return hostile::slowDrip(kValidAnswer, 400); }}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

// The good request fills the fields first, so the second one shows that a failure resets earlier
// results, which a test on a new manager could not tell.
TEST_F(HostileAnswerTest, FailedAttemptAfterAGoodOneLeavesDefaults)
{
    ASSERT_TRUE(check(Reply{200, kValidAnswer}));
    ASSERT_EQ(mgr.getNewVerResponse().new_ver, "V30.01.1");
    // Emptied between the two requests, so a limit found in the store afterwards can only have
    // been written by the failed one.
    clearKvrSettings();
    EXPECT_FALSE(check(Reply{200, R"({"new_ver":"V31","limit_mini_ver":[1]})"}));
    expectCheckAtDefaults();
}

TEST_F(HostileAnswerTest, AnswersAtTheLimitsAreTaken)
{
    const std::string version = repeated('V', kMaxVersionTextBytes);
    const std::string link = "http://dl.example/" + repeated('a', kMaxLinkBytes - 18);
    std::string body = R"({"new_ver":")" + version + R"(","download_link":")" + link
                       + R"(","limit_mini_ver":")" + version + "\"}";
    ASSERT_TRUE(check(Reply{200, body}));
    EXPECT_EQ(mgr.getNewVerResponse().new_ver, version);
    EXPECT_EQ(mgr.getNewVerResponse().download_link, link);

    // Padding up to the cap exactly (spaces are valid JSON).
    body.append(RequestServerMgr::kMaxNewVerAnswerBytes - body.size(), ' ');
    EXPECT_TRUE(check(Reply{200, body}));
    // One more space is still valid JSON, so the byte cap is what must refuse it. The padding
    // above relies on the body being shorter than the cap; otherwise the unsigned subtraction
    // would wrap.
    body += ' ';
    EXPECT_FALSE(check(Reply{200, body}));

    // Headers of nearly their bound's size.
    Reply padded{200, kValidAnswer};
    // 60 lines of a little over 1000 bytes come to about 61 KB.
    for (int i = 0; i < 60; ++i)
        padded.headers.emplace_back("X-Filler-" + std::to_string(i), repeated('h', 1000));
    EXPECT_TRUE(check(padded));
}

TEST_F(HostileAnswerTest, ServerThatNeverAnswersEndsAtTheDeadline)
{
    SilentTcpServer silent;
    mgr.setServerHost(QStringLiteral("127.0.0.1"), silent.port());
    QElapsedTimer timer;
    timer.start();
    // acceptOne() blocks, so it runs on a second thread while this one makes the request, which
    // blocks too.
    std::thread accept([&] { silent.acceptOne(); });
    // The library's own read time-out is 5 s.
    EXPECT_FALSE(mgr.checkNewVersion());
    // The lower bound of 1450 ms shows that the request really waited; a refused connection would
    // fail at once and pass the upper bound alone. The 50 ms allow for timers that do not agree
    // exactly.
    EXPECT_GE(timer.elapsed(), kTestDeadline.count() - 50);
    EXPECT_LT(timer.elapsed(), kTestDeadline.count() + 1000);
    // Returns only because the request did connect: acceptOne() has no time-out of its own.
    accept.join();
    expectCheckAtDefaults();
}

// One blocked lookup serves two phases. First the deadline has to end a check, then
// abortRequests() has to end an advertisement request whose deadline is far away. The gate stays
// shut until both have returned, so neither can have ended because its lookup finished.
TEST_F(HostileAnswerTest, NameLookupThatNeverEndsIsLeftAtTheDeadlineOrAbort)
{
    // A lookup that blocks until the test releases it, as a resolver whose server is unreachable.
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    // Shared with the lookup function, because a lookup that was left behind may still be using
    // the gate when this test's locals are gone.
    auto gate = std::make_shared<Gate>();
    std::atomic<int> lookups{0};
    mgr.setHostLookup([gate, &lookups](const std::string&) {
        // Counted before the wait. `lookups` is a local captured by reference, so a lookup must
        // not touch it after its release, when the test may already have returned.
        ++lookups;
        std::unique_lock<std::mutex> lock(gate->mutex);
        gate->opened.wait(lock, [&] { return gate->open; });
        return std::vector<std::string>{"127.0.0.1"};
    });
    mgr.setServerHost(QStringLiteral("update.kavrin.invalid"), 80);

    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(mgr.checkNewVersion());
    EXPECT_LT(timer.elapsed(), kTestDeadline.count() + 1000);

    // Ten minutes takes the deadline out of play, so it cannot be what ends the next request
    // within the 1000 ms checked below.
    mgr.setAttemptDeadline(600s);
    timer.restart();
    std::thread requester([&] { EXPECT_FALSE(mgr.getAds()); });
    // The check above accounts for the first lookup, so a count of 2 means that the advertisement
    // request is inside its own. Aborting earlier could miss the case under test, an abort during
    // a lookup.
    while (lookups < 2)
        std::this_thread::sleep_for(5ms);
    mgr.abortRequests();
    requester.join();
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_TRUE(mgr.getAdsTargetUrl().isEmpty());

    // Lets the abandoned lookups finish. `open` is changed under the mutex, so a waiter cannot
    // read the old value and then sleep through the notification.
    std::lock_guard<std::mutex> lock(gate->mutex);
    gate->open = true;
    gate->opened.notify_all();
}

TEST_F(HostileAnswerTest, NamedHostIsLookedUpAndNamedInTheRequest)
{
    HttpTestServer server([](const std::string&) { return Reply{200, kValidAnswer}; });
    std::string looked;
    mgr.setHostLookup([&](const std::string& host) {
        looked = host;
        return std::vector<std::string>{"127.0.0.1"};
    });
    // Names under .invalid are reserved never to resolve, so success means that the connection
    // went to the address given by the installed lookup.
    mgr.setServerHost(QStringLiteral("update.kavrin.invalid"), server.port());
    EXPECT_TRUE(mgr.checkNewVersion());
    EXPECT_EQ(looked, "update.kavrin.invalid");
    // The server records a target for each GET it receives, so a count of 1 also rules out a
    // silent second attempt.
    EXPECT_EQ(server.targets().size(), 1u);
}

// ---- The advertisement -----------------------------------------------------------------

class HostileAdsAnswers : public HostileAnswerTest,
                          public ::testing::WithParamInterface<HostileCase> {};

// These answers are refused as a whole, so neither address nor picture may remain. In AdsImages
// below a refused picture still leaves the address.
TEST_P(HostileAdsAnswers, FailTheAttemptAndKeepNothing)
{
    EXPECT_FALSE(ads(GetParam().reply()));
    EXPECT_TRUE(mgr.getAdsTargetUrl().isEmpty());
    EXPECT_TRUE(mgr.getAdsPixmap().isNull());
    EXPECT_LT(elapsedMs, kTestDeadline.count() + 1000);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostileAdsAnswers,
    ::testing::Values(
        HostileCase{"GzipAnswer",
                    [] {
                        // The 20x20 picture and the address inside are good, so the encoding is
                        // what fails the answer.
                        return withHeader(Reply{200, hostile::gzip(hostile::adsAnswer(
                                                         hostile::realPng(QSize(20, 20))))},
                                          "Content-Encoding", "gzip");
                    }},
        HostileCase{"EndlessChunkedBody", [] { return hostile::streamedJsonArray(0, false); }},
        HostileCase{"OverCapBody",
                    [] {
                        // The filler alone is kMaxAdsAnswerBytes long, so the JSON around it takes
                        // the body over the cap.
                        return Reply{200, R"({"target_url":"http://a/","img_data":")"
                                              + repeated('A', RequestServerMgr::kMaxAdsAnswerBytes)
                                              + "\"}"};
                    }},
        HostileCase{"WideJsonWithinCap",
                    [] {
                        std::string body = R"({"target_url":"http://a/","x":[)";
                        // The loop ends at most 15 bytes short of the cap or one byte earlier, and
                        // "0]}" adds 3, so the finished body stays at least 12 bytes below it.
                        while (body.size() < RequestServerMgr::kMaxAdsAnswerBytes - 16)
                            body += "0,";
                        return Reply{200, body + "0]}"};
                    }},
        HostileCase{"LongTargetUrl",
                    [] {
                        return Reply{200, R"({"target_url":"http://a/)"
                                              + repeated('a', kMaxLinkBytes) + "\"}"};
                    }},
        HostileCase{"TargetUrlWrongType",
                    [] { return Reply{200, R"({"img_data":"","target_url":{"a":1}})"}; }},
        HostileCase{"SlowDrip",
                    [] { return hostile::slowDrip(R"({"target_url":"http://a/"})", 400); }}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

// `make` builds the file for `size`, and `shown` tells whether the manager is expected to hold a
// picture afterwards.
struct ImageCase {
    const char* name;
    QByteArray (*make)(QSize);
    QSize size;
    bool shown;
};

void PrintTo(const ImageCase& c, std::ostream* os)
{
    *os << c.name;
}

class AdsImages : public HostileAnswerTest, public ::testing::WithParamInterface<ImageCase> {};

// Within a 300x200 screen: raster images up to its size are decoded; larger ones, and every
// other format, are refused before decoding; the answer's address is still taken.
TEST_P(AdsImages, OnlySmallRasterImagesAreDecoded)
{
    const ImageCase& c = GetParam();
    mgr.setAdsImageLimit(QSize(300, 200));
    // True in each row, also where the picture is refused: losing the picture does not fail the
    // request.
    EXPECT_TRUE(ads(Reply{200, hostile::adsAnswer(c.make(c.size))}));
    EXPECT_EQ(mgr.getAdsTargetUrl(), QStringLiteral("http://ads.example/"));
    const QPixmap pixmap = mgr.getAdsPixmap();
    if (c.shown)
        EXPECT_EQ(pixmap.size(), c.size);
    else
        EXPECT_TRUE(pixmap.isNull()) << pixmap.width() << "x" << pixmap.height();
    // Tighter than the 1500 ms deadline, so a picture given up only when the deadline strikes
    // would fail here.
    EXPECT_LT(elapsedMs, 1000);
}

// The first rows walk the edge of 300x200: exactly that size is shown, while 301x10 and 10x201 are
// not, though their areas are far smaller. So each side has to be checked, not the number of
// pixels. SvgSmall is well within the limit and is refused for its format.
INSTANTIATE_TEST_SUITE_P(
    Table, AdsImages,
    ::testing::Values(ImageCase{"PngAtScreenSize", hostile::realPng, {300, 200}, true},
                      ImageCase{"PngWiderThanScreen", hostile::realPng, {301, 10}, false},
                      ImageCase{"PngTallerThanScreen", hostile::realPng, {10, 201}, false},
                      ImageCase{"PngDeclaring50000", hostile::pngDeclaring, {50000, 50000}, false},
                      ImageCase{"PngDeclaring20000", hostile::pngDeclaring, {20000, 20000}, false},
                      ImageCase{"JpegDeclaring65000", hostile::jpegDeclaring, {65000, 65000}, false},
                      ImageCase{"GifDeclaring65000", hostile::gifDeclaring, {65000, 65000}, false},
                      ImageCase{"BmpDeclaring30000", hostile::bmpDeclaring, {30000, 30000}, false},
                      ImageCase{"SvgDeclaring30000", hostile::svgDeclaring, {30000, 30000}, false},
                      ImageCase{"SvgSmall", hostile::svgDeclaring, {100, 100}, false}),
    [](const ::testing::TestParamInfo<ImageCase>& info) { return std::string(info.param.name); });

TEST_F(HostileAnswerTest, SmallDeclaringImagesOfEachFormatDecode)
{
    // The crafted headers are real images when they declare a sane size: what refuses the
    // large ones is their size, not a broken file.
    mgr.setAdsImageLimit(QSize(300, 200));
    for (auto make : {hostile::jpegDeclaring, hostile::bmpDeclaring}) {
        EXPECT_TRUE(ads(Reply{200, hostile::adsAnswer(make(QSize(8, 8)))}));
        EXPECT_EQ(mgr.getAdsPixmap().size(), QSize(8, 8));
    }
    // The size differs from the 8x8 pictures before it, so a picture left over from the previous
    // answer cannot pass for this one.
    EXPECT_TRUE(ads(Reply{200, hostile::adsAnswer(hostile::gifDeclaring(QSize(1, 1)))}));
    EXPECT_EQ(mgr.getAdsPixmap().size(), QSize(1, 1));
}

// A progressive JPEG within every size limit whose tiny last scan is repeated: the scans are
// counted before anything is decoded and too many are refused at once; the decoding of an
// allowed one ends when its time is up or when the program abandons it.
TEST_F(HostileAnswerTest, ProgressiveJpegWorkIsBounded)
{
    const QSize size(1280, 800);
    const QByteArray plain = hostile::progressiveJpeg(size, 0);
    // How many scans the plain file has is up to its encoder, so they are counted and the
    // repetitions worked out from that. With 10 scans of its own, for example, 90 repetitions
    // reach the limit of 100 and 91 exceed it.
    const int own = countJpegScans(plain, 1000);
    // With a single scan the file would not be progressive, and the cases built from it would
    // prove nothing.
    ASSERT_GT(own, 1);
    const QByteArray atLimit = hostile::progressiveJpeg(size, kMaxAdsJpegScans - own);
    const QByteArray overLimit = hostile::progressiveJpeg(size, kMaxAdsJpegScans - own + 1);
    EXPECT_EQ(countJpegScans(atLimit, 1000), kMaxAdsJpegScans);
    QString refusal;
    for (const QByteArray& allowed : {plain, atLimit}) {
        const QImage image = decodeAdsImage(allowed, size, &refusal);
        ASSERT_EQ(image.size(), size) << refusal.toStdString();
        const QRgb pixel = image.pixel(640, 400);
        // (640, 400) is the middle of the picture. JPEG is lossy, so the differences of the three
        // channels from 40, 90 and 160 may add up to 12.
        EXPECT_LE(std::abs(qRed(pixel) - 40) + std::abs(qGreen(pixel) - 90) + std::abs(qBlue(pixel) - 160), 12);
    }
    EXPECT_TRUE(decodeAdsImage(overLimit, size, &refusal).isNull());
    EXPECT_EQ(refusal, QStringLiteral("more than 100 scans"));

    // The time bound is left at its default, which the refusal below shows to be 0 ms, so a file
    // with an allowed number of scans still runs out of time.
    JpegBounds bounds;
    bounds.limit = size;
    bounds.maxScans = kMaxAdsJpegScans;
    EXPECT_TRUE(decodeJpeg(atLimit, bounds, &refusal).isNull());
    EXPECT_EQ(refusal, QStringLiteral("decoding took longer than 0 ms"));
    int asked = 0;
    // The callback returns false twice and true at its third call. `asked` is 3 afterwards only if
    // the decoder stops at that answer and does not ask again.
    EXPECT_TRUE(decodeAdsImage(atLimit, size, &refusal, [&] { return ++asked > 2; }).isNull());
    EXPECT_EQ(refusal, QStringLiteral("decoding abandoned"));
    EXPECT_EQ(asked, 3);

    // Grey and baseline pictures decode as before.
    QImage grey(size, QImage::Format_Grayscale8);
    // The 8-bit grey format is saved as a JPEG with one colour component, unlike the coloured
    // picture above. The loss in compression is why 200 is compared with a tolerance of 3.
    grey.fill(200);
    QByteArray greyJpeg;
    QBuffer buffer(&greyJpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(grey.save(&buffer, "JPEG"));
    const QImage decodedGrey = decodeAdsImage(greyJpeg, size, &refusal);
    ASSERT_EQ(decodedGrey.size(), size) << refusal.toStdString();
    EXPECT_NEAR(qGray(decodedGrey.pixel(5, 5)), 200, 3);

    // The measured attack through the server: 180,000 repetitions, under the answer's cap. The
    // address is taken, the picture refused by its count.
    const QByteArray attack = hostile::progressiveJpeg(size, 180000);
    EXPECT_TRUE(decodeAdsImage(attack, size, &refusal).isNull());
    EXPECT_EQ(refusal, QStringLiteral("more than 100 scans"));
    const std::string answer = hostile::adsAnswer(attack);
    // Over the cap, the answer would be refused for its length and the scan count would never come
    // into play.
    ASSERT_LT(answer.size(), RequestServerMgr::kMaxAdsAnswerBytes);
    mgr.setAdsImageLimit(size);
    EXPECT_TRUE(ads(Reply{200, answer}));
    EXPECT_EQ(mgr.getAdsTargetUrl(), QStringLiteral("http://ads.example/"));
    EXPECT_TRUE(mgr.getAdsPixmap().isNull());
}

TEST_F(HostileAnswerTest, LoggedAnswerIsCut)
{
    // Static because a message handler is a plain function pointer, so the lambda cannot capture a
    // local. Cleared because the list would otherwise keep its lines when the test is repeated in
    // one process.
    static QStringList lines;
    lines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { lines << message; });
    const std::string body = R"({"new_ver":"V9","pad":")" + repeated('p', 50000) + "\"}";
    check(Reply{200, body});
    // Put back before the checks, so that later messages reach the usual handler again and `lines`
    // no longer grows.
    qInstallMessageHandler(previous);
    int longest = 0;
    for (const QString& line : lines)
        longest = std::max(longest, line.size());
    // The 200 extra leave room for the text logged around the cut body.
    EXPECT_LT(longest, RequestServerMgr::kMaxLoggedBodyBytes + 200);
    // The full length must still be logged although the text is cut: 23 bytes before the filler,
    // 50,000 of filler and 2 after it give "(50025 bytes)".
    EXPECT_TRUE(lines.filter(QStringLiteral("response:")).join(QString()).contains(
        QStringLiteral("(%1 bytes)").arg(body.size())));
}

}  // namespace
