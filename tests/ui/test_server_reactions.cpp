// The main window's reactions to the background requests: the new-version tip, the forced
// update and the advertisement.
#include "ui_support/messageboxes.h"
#include "server/kvrsettings.h"
#include "server/requestservermgr.h"
#include "tests/server/server_answers.h"
#include "tests/server/server_test_env.h"
#include "tests/server/url_recorder.h"
#include "ui/mainwindow.h"
#include "ui/showadsdialog.h"

#include <QApplication>
#include <QLabel>
#include <QtTest>

namespace {

// Kept as UTF-8 bytes, hence the fromUtf8 wherever it is compared with a box's title.
const char kForcedTitle[] = "版本过期了";

// Lets the process-wide manager take `body` as the answer to its new-version check.
void answerCheck(const std::string& body)
{
    checkAgainst(RequestServerMgr::instance(), 200, body);
    // A failed check in a helper marks the test as failed but returns from the helper alone; the
    // calling test goes on.
    QCOMPARE(RequestServerMgr::instance().getNewVerState(), Done);
}

// Feeds the advertisement answer to the same process-wide manager, with the same limit on a failed
// check as above.
void answerAds(const std::string& body)
{
    QVERIFY(getAdsAgainst(RequestServerMgr::instance(), 200, body));
}

// Filters the recorded boxes by title, so that other boxes do not disturb the counts. The order of
// showing is kept.
QList<messageboxtest::ShownBox> forcedUpdateBoxes()
{
    QList<messageboxtest::ShownBox> boxes;
    for (const messageboxtest::ShownBox& box : messageboxtest::shownBoxes())
        if (box.title == QString::fromUtf8(kForcedTitle))
            boxes.append(box);
    return boxes;
}

// Built from the manager's present address, so the tests assume no fixed host or port. Call it
// after the answer was fed.
QString serverRoot()
{
    return QStringLiteral("http://") + RequestServerMgr::instance().getServerAddress();
}

}  // namespace

// The manager and the stored settings are shared by the whole process, so a test first feeds the
// answer it needs, then makes a window, queues answers for the boxes to come, and last calls the
// window's slot itself instead of waiting for a signal. An answer queued after the slot call would
// come too late, as the box is handled inside it.
class ServerReactionsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void newVersionTipAndForcedUpdate_data();
    void newVersionTipAndForcedUpdate();
    void errorAnswerShowsRawLinkAndUsesStoredLimit();
    void tipLinkOpensOnlyWebAddresses();
    void injectedMarkupNeverReachesTheOpener();
    void advertisementShownOnlyWithImage();
};

void ServerReactionsTest::init()
{
    // A limit_mini_ver left by an earlier test would otherwise decide about the forced update in
    // the next one.
    clearKvrSettings();
    messageboxtest::clearShownBoxes();
    messageboxtest::startAnswering();
}

void ServerReactionsTest::cleanup()
{
    messageboxtest::stopAnswering();
}

// The rows pin down how the limit is compared with the program's own version, V21.09.1 as the
// "limit equal" row shows: character by character as text, with the update forced when the limit
// is greater.
void ServerReactionsTest::newVersionTipAndForcedUpdate_data()
{
    QTest::addColumn<QString>("newVer");
    QTest::addColumn<QString>("limit");
    QTest::addColumn<bool>("tip");
    QTest::addColumn<bool>("forced");
    // Without a new version there is nothing to offer, so even a limit far above the program's
    // version has no effect.
    QTest::newRow("no new version, whatever the limit") << "" << "V99" << false << false;
    QTest::newRow("no limit") << "V22.01.1" << "" << true << false;
    QTest::newRow("limit equal") << "V22.01.1" << "V21.09.1" << true << false;
    // The program's version is a prefix of the limit, and in a text comparison the longer one is
    // greater.
    QTest::newRow("limit longer") << "V22.01.1" << "V21.09.10" << true << true;
    QTest::newRow("later digit") << "V22.01.1" << "V21.09.2" << true << true;
    // Upper and lower case count as different: "v" has a higher code than "V", so this limit is
    // greater although the digits are equal.
    QTest::newRow("lower-case first letter") << "V22.01.1" << "v21.09.1" << true << true;
    QTest::newRow("smaller at first difference") << "V22.01.1" << "V21.09.0" << true << false;
    // The first difference decides: "3" is above the "2" of V21, so V3 forces the update, while
    // the "1" of V100 is below it and does not.
    QTest::newRow("text, not number: V3") << "V22.01.1" << "V3" << true << true;
    QTest::newRow("text, not number: V100") << "V22.01.1" << "V100.0.0" << true << false;
}

void ServerReactionsTest::newVersionTipAndForcedUpdate()
{
    QFETCH(QString, newVer);
    QFETCH(QString, limit);
    QFETCH(bool, tip);
    QFETCH(bool, forced);
    // The link is given without host and leading slash, so the window has to complete it with the
    // server's address.
    answerCheck(R"({"err_code":{"err_code":0},"new_ver":")" + newVer.toStdString()
                + R"(","download_link":"dl/kavrin.zip","limit_mini_ver":")" + limit.toStdString()
                + "\"}");
    // An answer with err_code 0 has its limit written to the stored settings, an empty one
    // included.
    QCOMPARE(kvr_settings::read(QStringLiteral("limit_mini_ver")), limit);

    MainWindow window;
    QLabel* label = window.findChild<QLabel*>(QStringLiteral("label_newVerTips"));
    QVERIFY(label);
    // The starting point for the check below, where a forced update must have closed the window.
    QVERIFY(window.isVisible());
    // An answer is queued for the expected case alone, as the other rows must show no
    // forced-update box.
    if (forced)
        messageboxtest::queueAnswer(QMessageBox::Ok);
    window.on_reqNewVerDone();

    const QString link = serverRoot() + QStringLiteral("/dl/kavrin.zip");
    QCOMPARE(label->isVisibleTo(&window), tip);
    if (tip) {
        // The address appears twice, as the target and as the visible text; arg replaces both
        // places of %1.
        QCOMPARE(label->text(),
                 QStringLiteral("<a href=\"%1\"> 当前版本过低，请下载新版本:%1 </a>").arg(link));
    }
    const QList<messageboxtest::ShownBox> boxes = forcedUpdateBoxes();
    QCOMPARE(boxes.size(), forced ? 1 : 0);
    // Once the box is answered the window is gone: the forced update leaves no way to go on
    // working.
    QCOMPARE(window.isVisible(), !forced);
    if (forced) {
        QCOMPARE(boxes[0].icon, QMessageBox::Warning);
        QCOMPARE(boxes[0].buttonTexts, QStringList{QStringLiteral("退出软件")});
        QVERIFY(boxes[0].hasParent && boxes[0].modal);
        QCOMPARE(boxes[0].text,
                 QStringLiteral("<font color=\"red\">当前版本已过时，不建议继续使用！<br/>为了更好的稳定性，"
                                "请下载最新版本。</font><br/>下载地址: <a href=\"%1\">%1 </a>")
                     .arg(link));
    }
}

// An answer with an error code still gives a tip, but its limit is not taken over and its link is
// not completed with the server's address.
void ServerReactionsTest::errorAnswerShowsRawLinkAndUsesStoredLimit()
{
    // The stored V30 is above V21.09.1 and forces the update; the V10 of the answer is below it
    // and would not. So the box below shows which of the two was used.
    kvr_settings::write(QStringLiteral("limit_mini_ver"), QStringLiteral("V30"));
    answerCheck(R"({"err_code":{"err_code":5,"msg":"busy"},"new_ver":"V31","download_link":"dl/x.zip",)"
                R"("limit_mini_ver":"V10"})");
    MainWindow window;
    QLabel* label = window.findChild<QLabel*>(QStringLiteral("label_newVerTips"));
    messageboxtest::queueAnswer(QMessageBox::NoButton);  // closed with Escape: quits all the same
    window.on_reqNewVerDone();

    // Not a web address: shown as plain text, not as a link.
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(label->text(), QStringLiteral(" 当前版本过低，请下载新版本:dl/x.zip "));
    const QList<messageboxtest::ShownBox> boxes = forcedUpdateBoxes();
    QCOMPARE(boxes.size(), 1);
    // The link is no web address: it is shown, but not as a link.
    QVERIFY(!boxes[0].text.contains(QStringLiteral("<a ")));
    QVERIFY(boxes[0].text.contains(QStringLiteral("dl/x.zip")));
    QVERIFY(!window.isVisible());
}

void ServerReactionsTest::tipLinkOpensOnlyWebAddresses()
{
    // This answer has neither an error code nor a limit, and with the settings cleared there is no
    // stored limit, so just the tip is to be expected.
    answerCheck(R"({"new_ver":"V22","download_link":"/dl/k.zip"})");
    MainWindow window;
    QLabel* label = window.findChild<QLabel*>(QStringLiteral("label_newVerTips"));
    window.on_reqNewVerDone();
    // A second connection of the label's signal would open the address twice, and the recorder
    // below would then hold two entries instead of one.
    window.on_reqNewVerDone();  // connected once only
    UrlRecorder recorder;
    // Emitting the signal stands for a click on the link, without having to find the link's place
    // in the label.
    emit label->linkActivated(serverRoot() + QStringLiteral("/dl/k.zip"));
    emit label->linkActivated(QStringLiteral("file:///etc/passwd"));
    QCOMPARE(recorder.urls, QList<QUrl>{QUrl(serverRoot() + QStringLiteral("/dl/k.zip"))});
}

// Follows a hostile link through both places that show it, the label and the forced-update box,
// and checks the markup as well as what is opened on a click.
void ServerReactionsTest::injectedMarkupNeverReachesTheOpener()
{
    // A link that passes the http check, carrying further anchors and an image of a device.
    kvr_settings::write(QStringLiteral("limit_mini_ver"), QStringLiteral("V99"));
    // The backslashes belong to the JSON: in the raw string they keep the quotes inside the link's
    // value, so the manager receives the link with its quotes and tags.
    answerCheck(R"({"new_ver":"V22","limit_mini_ver":"V99","download_link":)"
                R"("http://dl.kavrin.invalid/\"><a href=\"file:///etc/passwd\">x</a>)"
                R"(<a href=\"javascript:alert(1)\">y</a><img src=\"/dev/zero\">"})");
    // The same link with quote, angle brackets and space percent-encoded as %22, %3C, %3E and %20.
    // No quote is left that could end the href, so the rest stays part of one address.
    const QString href = QStringLiteral(
        "http://dl.kavrin.invalid/%22%3E%3Ca%20href=%22file:///etc/passwd%22%3Ex%3C/a%3E%3Ca%20href="
        "%22javascript:alert(1)%22%3Ey%3C/a%3E%3Cimg%20src=%22/dev/zero%22%3E");
    MainWindow window;
    QLabel* label = window.findChild<QLabel*>(QStringLiteral("label_newVerTips"));
    // file and javascript are on the list so that such an address would be recorded too if it were
    // opened by mistake.
    UrlRecorder recorder({QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file"),
                          QStringLiteral("javascript")});
    bool boxOpensNothingItself = false;
    // Runs while the box is open, since on_reqNewVerDone does not return until it is closed.
    // Capturing by reference is fine for the same reason: the locals outlive the call.
    messageboxtest::queueAnswer(QMessageBox::Ok, [&] {
        QWidget* box = QApplication::activeModalWidget();
        // qt_msgbox_label is the object name that QMessageBox gives to its text label.
        QLabel* text = box ? box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")) : nullptr;
        QVERIFY(text);
        // With openExternalLinks on, the label would open links by itself and emit no signal, so
        // the window's check of the address would be passed over. The flag starts as false, so a
        // callback that does not run fails the test as well.
        boxOpensNothingItself = !text->openExternalLinks();
        emit text->linkActivated(QStringLiteral("file:///etc/passwd"));
        emit text->linkActivated(QStringLiteral("javascript:alert(1)"));
        emit text->linkActivated(href);
    });
    window.on_reqNewVerDone();

    // value(0) gives an empty box when none was shown, so the count of anchors fails instead of an
    // index running out of range.
    for (const QString& text : {label->text(), forcedUpdateBoxes().value(0).text}) {
        QCOMPARE(text.count(QStringLiteral("<a ")), 1);
        QVERIFY2(!text.contains(QStringLiteral("<img")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("href=\"%1\"").arg(href)), qPrintable(text));
    }
    QVERIFY(boxOpensNothingItself);
    emit label->linkActivated(QStringLiteral("file:///etc/passwd"));
    emit label->linkActivated(href);
    // Only the validated address, from the box and from the label.
    QCOMPARE(recorder.urls, (QList<QUrl>{QUrl(href), QUrl(href)}));
    QVERIFY(!window.isVisible());
}

// Goes through the dialog's life in one window: not made without an image, made once with one, and
// shown again after it was closed.
void ServerReactionsTest::advertisementShownOnlyWithImage()
{
    MainWindow window;
    // An address but no image: nothing is shown.
    answerAds(R"({"target_url":"http://ads.kavrin.invalid/"})");
    window.on_reqAdsDone();
    QVERIFY(!window.findChild<ShowAdsDialog*>());

    // With an image the dialog opens, without blocking, and only one is ever made.
    answerAds(R"({"img_data":")" + pngBase64(120, 80, Qt::green) + R"(","target_url":"http://ads.kavrin.invalid/"})");
    window.on_reqAdsDone();
    ShowAdsDialog* dialog = window.findChild<ShowAdsDialog*>();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->isModal());
    QCOMPARE(dialog->size(), QSize(120, 80));
    // Closing hides the dialog but must not delete it: the next answer shows the same object, and
    // the pointer is used again below.
    dialog->close();
    window.on_reqAdsDone();
    QCOMPARE(window.findChildren<ShowAdsDialog*>().size(), 1);
    QVERIFY(dialog->isVisible());
}

// Written out instead of using QTEST_MAIN, because the private folder for the settings has to be
// in place before the application, the manager and the windows come to life.
int main(int argc, char* argv[])
{
    usePrivateConfigFolder();
    QApplication app(argc, argv);
    ServerReactionsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_server_reactions.moc"
