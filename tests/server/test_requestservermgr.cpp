// The request manager against a real HTTP server on 127.0.0.1.
#include "server/clientversion.h"
#include "server/kvrsettings.h"
#include "server/machineuid.h"
#include "server/requestservermgr.h"
#include "server/urlencode.h"
#include "tests/server/http_test_server.h"
#include "tests/server/server_answers.h"
#include "tests/server/server_test_env.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QImage>
#include <QSettings>
#include <QSysInfo>
#include <QUuid>

#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {

using Reply = HttpTestServer::Reply;

// Clears the stored settings before each test, so a UID or limit_mini_ver written by one test
// can't decide the outcome of the next. The parameterized suite below inherits this.
class RequestServerMgrTest : public ::testing::Test {
protected:
    // GoogleTest calls this once per suite, and the derived suite inherits it, so the environment
    // set-up has to bear being called more than once in a process.
    static void SetUpTestSuite() { setUpServerTestEnvironment(); }
    void SetUp() override { clearKvrSettings(); }

    static QString setting(const char* name) { return kvr_settings::read(QString::fromLatin1(name)); }
    static bool hasSetting(const char* name)
    {
        return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("KVR"))
            .contains(QString::fromLatin1(name));
    }
};

// A port on 127.0.0.1 where nothing listens: bound, so no one else takes it, but not listening.
class ClosedPort {
public:
    // The port is left at 0, so the system picks a free one, and getsockname then reads back which
    // it was. As listen is never called, a connection attempt is refused at once instead of
    // running into a time-out.
    ClosedPort()
    {
        _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Passed by address to getsockname, which takes the buffer size from it and stores the
        // real address length in it.
        socklen_t length = sizeof address;
        ::bind(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(_fd, reinterpret_cast<sockaddr*>(&address), &length);
        _port = ntohs(address.sin_port);
    }
    // Closing gives the port back, so the object has to live until the last request to it has
    // ended.
    ~ClosedPort() { ::close(_fd); }
    int port() const { return _port; }

private:
    int _fd;
    int _port;
};

TEST_F(RequestServerMgrTest, RequestPathsCarryEncodedValuesAndStoredUid)
{
    // Stored beforehand, so the expected targets can be written out exactly. Its braces appear in
    // them unencoded.
    const QString uid = QStringLiteral("{0a1b2c3d-0000-4000-8000-00000000abcd}");
    kvr_settings::write(QStringLiteral("UID"), uid);
    HttpTestServer server([](const std::string&) { return Reply{200, "{}"}; });
    RequestServerMgr mgr;
    mgr.setServerHost(QStringLiteral("127.0.0.1"), server.port());

    ASSERT_TRUE(mgr.checkNewVersion());
    ASSERT_TRUE(mgr.getAds());

    // The name depends on the machine running the test, so the expected target is built with
    // encodeRequestPath. The two conditional checks below don't use that function and so would
    // notice an error in the encoding itself.
    const QString os = QSysInfo::prettyProductName();
    const std::vector<std::string> targets = server.targets();
    // Fatal, because the following lines index both entries.
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0], "/KVR/check_new_ver?client_ver=V21.09.1&OS_ver="
                              + encodeRequestPath(os.toStdString()) + "&OS_uid=" + uid.toStdString());
    EXPECT_EQ(targets[1], "/KVR/get_ads?OS_uid=" + uid.toStdString());
    if (os.contains(QLatin1Char(' '))) {
        EXPECT_EQ(targets[0].find(' '), std::string::npos);
        EXPECT_NE(targets[0].find("%20"), std::string::npos);
    }
    // On this one system the whole text is known: spaces become %20, while the slash and the
    // parentheses stay as they are.
    if (os == QLatin1String("Debian GNU/Linux 12 (bookworm)")) {
        EXPECT_NE(targets[0].find("OS_ver=Debian%20GNU/Linux%2012%20(bookworm)&"), std::string::npos);
    }
    EXPECT_EQ(setting("UID"), uid);
}

// One reply and what checkNewVersion must make of it. Result and state are separate because an
// answer carrying a server error gives false and still ends in Done.
struct CheckCase {
    const char* name;
    Reply reply;
    bool result;
    NewVerState state;
    std::string newVer;
    std::string link;  // "@" stands for http://127.0.0.1:<port>
    // When false, the stored limit must still be the text written before the request, and limit
    // isn't looked at. When true with an empty limit, the old text must have been overwritten with
    // nothing.
    bool limitWritten;
    QString limit;
};

void PrintTo(const CheckCase& c, std::ostream* os)
{
    *os << c.name;
}

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one of the fixture.
class CheckNewVersionReplies : public RequestServerMgrTest,
                               public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckNewVersionReplies, ResultStateResponseAndStoredLimit)
{
    const CheckCase& c = GetParam();
    // A marker that appears in none of the replies, so an untouched setting can be told from one
    // overwritten with an empty text.
    kvr_settings::write(QStringLiteral("limit_mini_ver"), QStringLiteral("PREVIOUS"));
    HttpTestServer server([&](const std::string&) { return c.reply; });
    RequestServerMgr mgr;
    mgr.setServerHost(QStringLiteral("127.0.0.1"), server.port());
    // The state before any request, so the Done or Failed checked below must come from the call in
    // between.
    EXPECT_EQ(mgr.getNewVerState(), Waiting);

    EXPECT_EQ(mgr.checkNewVersion(), c.result);
    EXPECT_EQ(mgr.getNewVerState(), c.state);
    const KVRCheckNewVersionResponse response = mgr.getNewVerResponse();
    EXPECT_EQ(response.new_ver, c.newVer);
    std::string link = c.link;
    if (!link.empty() && link[0] == '@')
        link = "http://127.0.0.1:" + std::to_string(server.port()) + link.substr(1);
    EXPECT_EQ(response.download_link, link);
    EXPECT_EQ(setting("limit_mini_ver"), c.limitWritten ? c.limit : QStringLiteral("PREVIOUS"));
    // A failed check isn't repeated by the manager itself; attempts and pauses are up to its
    // caller.
    EXPECT_EQ(server.targets().size(), 1u) << "one request, no redirect followed";
}

// The link has no leading slash, so the Answer row also shows that one is put between the address
// and the path.
const char kAnswer[] =
    R"({"err_code":{"err_code":0,"msg":""},"is_new_ver_aviliable":true,"new_ver":"V22.01.1",)"
    R"("download_link":"dl/kavrin.zip","limit_mini_ver":"V21.10.1"})";

// Three outcomes are covered. An accepted answer makes the link absolute and stores the limit,
// even when both are empty, as for "null" and "{}". An answer with a server error keeps the parsed
// fields, but the link stays "dl/x" and the limit isn't stored. An HTTP status of 404 or 301, or a
// body that can't be read, ends in Failed with an empty response.
INSTANTIATE_TEST_SUITE_P(
    Table, CheckNewVersionReplies,
    ::testing::Values(
        CheckCase{"Answer", {200, kAnswer}, true, Done, "V22.01.1", "@/dl/kavrin.zip", true,
                  "V21.10.1"},
        CheckCase{"AbsoluteLinkKept",
                  {200, R"({"new_ver":"V2","download_link":"https://x.example/k.zip"})"}, true,
                  Done, "V2", "https://x.example/k.zip", true, ""},
        CheckCase{"RootedLink", {200, R"({"new_ver":"V2","download_link":"/k.zip"})"}, true, Done,
                  "V2", "@/k.zip", true, ""},
        CheckCase{"NullBody", {200, "null"}, true, Done, "", "", true, ""},
        CheckCase{"EmptyObject", {200, "{}"}, true, Done, "", "", true, ""},
        CheckCase{"ServerErrorCode",
                  {200, R"({"err_code":{"err_code":5,"msg":"x"},"new_ver":"V3","download_link":"dl/x",)"
                        R"("limit_mini_ver":"V9"})"},
                  false, Done, "V3", "dl/x", false, ""},
        CheckCase{"NotFound", {404, "not here"}, false, Failed, "", "", false, ""},
        CheckCase{"Redirect", {301, "moved", "http://127.0.0.1:1/elsewhere"}, false, Failed, "", "",
                  false, ""},
        CheckCase{"BodyNotJson", {200, "<html>"}, false, Failed, "", "", false, ""},
        CheckCase{"WrongTypes", {200, R"({"new_ver":["V9"]})"}, false, Failed, "", "", false, ""}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

TEST_F(RequestServerMgrTest, NoResponseFailsAndEmptiesTheEarlierAnswer)
{
    HttpTestServer server([](const std::string&) { return Reply{200, kAnswer}; });
    RequestServerMgr mgr;
    mgr.setServerHost(QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(mgr.checkNewVersion());
    ASSERT_EQ(mgr.getNewVerResponse().new_ver, "V22.01.1");

    // Must outlive both requests below, since it keeps the port from being taken by a listening
    // program.
    ClosedPort closed;
    RequestServerMgr refused;
    refused.setServerHost(QStringLiteral("127.0.0.1"), closed.port());
    EXPECT_FALSE(refused.checkNewVersion());
    EXPECT_EQ(refused.getNewVerState(), Failed);
    EXPECT_FALSE(refused.getAds());
    EXPECT_TRUE(refused.getAdsTargetUrl().isEmpty());
}

// The same manager gets a good answer and then a 500. The second check has to drop the first
// response, otherwise a caller could offer a version and link from an answer that no longer holds.
TEST_F(RequestServerMgrTest, RetryAfterAnswerResetsResponse)
{
    int calls = 0;
    HttpTestServer server([&](const std::string&) {
        return ++calls == 1 ? Reply{200, kAnswer} : Reply{500, "down"};
    });
    RequestServerMgr mgr;
    mgr.setServerHost(QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(mgr.checkNewVersion());
    EXPECT_FALSE(mgr.checkNewVersion());
    EXPECT_EQ(mgr.getNewVerState(), Failed);
    EXPECT_TRUE(mgr.getNewVerResponse().new_ver.empty());
    EXPECT_TRUE(mgr.getNewVerResponse().download_link.empty());
}

// The handler refers to body, so each assignment sets the next reply. getAds returns after its
// request has ended, so body isn't changed while a reply is being made. The steps build on each
// other and can't be reordered.
TEST_F(RequestServerMgrTest, AdsImageDecodedKeptOrEmptied)
{
    std::string body;
    HttpTestServer server([&](const std::string&) { return Reply{200, body}; });
    RequestServerMgr mgr;
    mgr.setServerHost(QStringLiteral("127.0.0.1"), server.port());

    // No image yet: the address is taken, the image stays empty.
    body = R"({"target_url":"http://ads.example/1"})";
    ASSERT_TRUE(mgr.getAds());
    EXPECT_EQ(mgr.getAdsTargetUrl(), QStringLiteral("http://ads.example/1"));
    EXPECT_TRUE(mgr.getAdsPixmap().isNull());

    // Line breaks inside the Base64 text are skipped.
    std::string image = pngBase64(40, 30);
    // This is a real line feed, not an escape sequence, so it has to get through the JSON reader
    // as well as the Base64 decoder.
    image.insert(10, "\n");
    body = R"({"img_data":")" + image + R"(","target_url":"/relative"})";
    ASSERT_TRUE(mgr.getAds());
    EXPECT_EQ(mgr.getAdsPixmap().size(), QSize(40, 30));
    EXPECT_EQ(mgr.getAdsTargetUrl(), QStringLiteral("/relative")) << "not made absolute";

    // Without img_data the earlier image is kept.
    body = R"({"target_url":"http://ads.example/2"})";
    ASSERT_TRUE(mgr.getAds());
    EXPECT_EQ(mgr.getAdsPixmap().size(), QSize(40, 30));

    // A failed request changes nothing.
    body = "{";
    // The body breaks off after its brace. The address from the third step and the picture from
    // the second must both survive.
    EXPECT_FALSE(mgr.getAds());
    EXPECT_EQ(mgr.getAdsTargetUrl(), QStringLiteral("http://ads.example/2"));
    EXPECT_EQ(mgr.getAdsPixmap().size(), QSize(40, 30));

    // Data that is no image empties it; the request still counts as answered.
    body = R"({"img_data":"bm90IGFuIGltYWdl","target_url":""})";
    ASSERT_TRUE(mgr.getAds());
    EXPECT_TRUE(mgr.getAdsPixmap().isNull());
    // A target_url that is present but empty replaces the earlier address.
    EXPECT_TRUE(mgr.getAdsTargetUrl().isEmpty());
    EXPECT_EQ(mgr.getNewVerState(), Waiting) << "the advertisement leaves the check alone";
}

// Builds texts only: nothing is sent, so it doesn't matter what listens on port 80.
TEST_F(RequestServerMgrTest, ToServerUrl)
{
    RequestServerMgr mgr;
    mgr.setServerHost(QStringLiteral("127.0.0.1"), 80);
    EXPECT_EQ(mgr.getServerAddress(), QStringLiteral("127.0.0.1:80"));
    const struct {
        const char* link;
        const char* url;
    } cases[] = {
        {"", ""},
        {"kavrin.zip", "http://127.0.0.1:80/kavrin.zip"},
        {"/dl/kavrin.zip", "http://127.0.0.1:80/dl/kavrin.zip"},
        {"http://a/b", "http://a/b"},
        {"https://a/b", "https://a/b"},
        {"ftp://a/b", "ftp://a/b"},
        {"HTTP://a/b", "http://127.0.0.1:80/HTTP://a/b"},
        {"%1%2", "http://127.0.0.1:80/%1%2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mgr.toServerUrl(QString::fromUtf8(c.link)), QString::fromUtf8(c.url)) << c.link;
}

TEST_F(RequestServerMgrTest, MachineUidIsKeyedHashStoredOnce)
{
    RequestServerMgr mgr;
    const QString uid = mgr.genMachineUID();
    // 32 hexadecimal digits, 4 hyphens and 2 braces.
    EXPECT_EQ(uid.size(), 38);
    EXPECT_TRUE(uid.startsWith(QLatin1Char('{')) && uid.endsWith(QLatin1Char('}')));
    EXPECT_EQ(uid, uid.toLower());
    EXPECT_EQ(setting("UID"), uid);
    // The second call finds the stored value and must return the same text.
    EXPECT_EQ(mgr.genMachineUID(), uid);

    const QByteArray machineId = QSysInfo::machineUniqueId();
    // Qt returns an empty id where the system offers none. The identifier then can't be compared
    // with one derived from the machine, but the checks of its shape above still hold.
    if (!machineId.isEmpty()) {
        EXPECT_EQ(uid, appSpecificMachineUid(machineId));
        EXPECT_FALSE(uid.contains(QString::fromLatin1(machineId), Qt::CaseInsensitive));
    }
    // The store holds the identifier: readable by the user only.
    struct stat st {};
    const QString file =
        QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("KVR")).fileName();
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    // The mask drops the file type bits of st_mode and keeps the permissions together with the
    // set-user-ID, set-group-ID and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Stored values are used as they are, whatever they look like.
    kvr_settings::write(QStringLiteral("UID"), QStringLiteral("mine"));
    // "mine" isn't shaped like a UUID, so it can only have come from the store.
    EXPECT_EQ(mgr.genMachineUID(), QStringLiteral("mine"));
}

// The store is never written through a symbolic link planted at its place, whether its target
// exists or not: the target keeps its content and mode and nothing is created there.
TEST_F(RequestServerMgrTest, SettingsAreNeverWrittenThroughALink)
{
    const QString file =
        QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("KVR")).fileName();
    // Removed with its contents when the test ends. The target lies outside the settings
    // directory, so anything appearing there came through the link.
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("victim"));
    {
        // The inner block closes the file, and so writes its content out, before the mode is set
        // and the link is used.
        QFile victim(target);
        ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
        victim.write("precious\n");
    }
    ::chmod(QFile::encodeName(target).constData(), 0644);
    // QFile::link doesn't replace an existing entry, so a store left there has to go first.
    QFile::remove(file);
    ASSERT_TRUE(QFile::link(target, file));

    EXPECT_FALSE(kvr_settings::write(QStringLiteral("UID"), QStringLiteral("x")));
    RequestServerMgr mgr;
    mgr.genMachineUID();  // makes an identifier and tries to store it
    QFile victim(target);
    ASSERT_TRUE(victim.open(QIODevice::ReadOnly));
    EXPECT_EQ(victim.readAll(), QByteArray("precious\n"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    // A store has mode 0600, so a target still at 0644 shows that its permissions weren't
    // tightened through the link either.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    // The link itself must still be there: the refused write neither replaces nor deletes it.
    EXPECT_TRUE(QFileInfo(file).isSymLink());

    // The link now points to nothing. Opening it with plain creation would follow it and make a
    // new file at the target, which the check below rules out.
    QFile::remove(target);
    EXPECT_FALSE(kvr_settings::write(QStringLiteral("UID"), QStringLiteral("x")));
    EXPECT_FALSE(QFileInfo::exists(target));

    // Without the link the store is written again, private to the user.
    QFile::remove(file);
    EXPECT_TRUE(kvr_settings::write(QStringLiteral("UID"), QStringLiteral("y")));
    EXPECT_EQ(setting("UID"), QStringLiteral("y"));
    // lstat describes the entry itself. stat would follow a link and report a regular file even if
    // the store were still one.
    ASSERT_EQ(::lstat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Needs no fixture, as the function works on its argument alone. The two ids differ in their last
// digit, f against e, which must be enough to change the result, while the same id must give the
// same result again.
TEST(AppSpecificMachineUid, DerivedPerMachineAndShapedAsUuid)
{
    const QString a = appSpecificMachineUid("0123456789abcdef0123456789abcdef");
    const QString b = appSpecificMachineUid("0123456789abcdef0123456789abcdee");
    EXPECT_NE(a, b);
    EXPECT_EQ(a, appSpecificMachineUid("0123456789abcdef0123456789abcdef"));
    EXPECT_TRUE(QUuid(a).version() == QUuid::Random && QUuid(a).variant() == QUuid::DCE) << a.toStdString();
    EXPECT_FALSE(a.contains(QStringLiteral("0123456789abcdef")));
    // No id gives no identifier, rather than one that all machines without an id would share.
    EXPECT_TRUE(appSpecificMachineUid(QByteArray()).isEmpty());
}

TEST_F(RequestServerMgrTest, AbortEndsRequestUnderWayAndRefusesLaterOnes)
{
    SilentTcpServer silent;
    RequestServerMgr mgr;
    mgr.setServerHost(QStringLiteral("127.0.0.1"), silent.port());
    // Starts as true, so the false checked later must have been written by the request thread.
    bool result = true;
    QElapsedTimer timer;
    timer.start();
    std::thread requester([&] { result = mgr.checkNewVersion(); });
    // The order matters: aborting before the connection exists would test only that new requests
    // are refused, not that a running one is ended.
    silent.acceptOne();  // the request is now waiting for an answer that never comes
    mgr.abortRequests();
    // Joining also makes the other thread's write to result visible here, so result must not be
    // read earlier.
    requester.join();
    // Without the abort the request would wait for the 5 s read time-out.
    EXPECT_LT(timer.elapsed(), 4000);
    EXPECT_FALSE(result);
    EXPECT_EQ(mgr.getNewVerState(), Failed);

    HttpTestServer server([](const std::string&) { return Reply{200, "{}"}; });
    // Setting a new host doesn't lift the abort. Both calls below fail without reaching this
    // server, which would have answered them, and resumeRequests is what lets the next check
    // through.
    mgr.setServerHost(QStringLiteral("127.0.0.1"), server.port());
    EXPECT_FALSE(mgr.checkNewVersion());
    EXPECT_FALSE(mgr.getAds());
    EXPECT_TRUE(server.targets().empty());
    mgr.resumeRequests();
    EXPECT_TRUE(mgr.checkNewVersion());
}

}  // namespace
