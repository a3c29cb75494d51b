// The about dialog: version, the state of the new-version check, its link, and switching the
// log file on with seven presses on the logo.
#include "ui_support/messageboxes.h"
#include "server/requestservermgr.h"
#include "tests/server/http_test_server.h"
#include "tests/server/server_answers.h"
#include "tests/server/server_test_env.h"
#include "tests/server/url_recorder.h"
#include "ui/aboutdialog.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

namespace {

// Builds a new dialog on each call and reads the label at once, without running an event loop, so
// the text is the one set during construction.
QString stateText()
{
    AboutDialog dialog;
    return dialog.findChild<QLabel*>(QStringLiteral("label_latest_ver_link"))->text();
}

// The result stays in the RequestServerMgr singleton, where dialogs built later find it. It also
// carries over into the next test.
void check(int status, const std::string& body)
{
    checkAgainst(RequestServerMgr::instance(), status, body);
}

void pressLogo(AboutDialog& dialog, int times)
{
    QLabel* logo = dialog.findChild<QLabel*>(QStringLiteral("label_logo"));
    for (int i = 0; i < times; ++i)
        QTest::mousePress(logo, Qt::LeftButton);
}

}  // namespace

// Qt Test runs the slots in the order of their declaration, and that order matters. The first test
// needs a manager that has made no check yet, and the test that leaves logging off has to run
// before the one that switches it on.
class AboutDialogTest : public QObject {
    Q_OBJECT

private slots:
    void showsVersionAndWaitingBeforeAnyCheck();
    void showsCheckingWhileRequestRuns();
    void showsFailedAndLatest();
    void newVersionLinkOpensWebAddressesOnly();
    void serverTextIsNeverMarkup_data();
    void serverTextIsNeverMarkup();
    void logoPressesOfferLoggingOnceAndNoLeavesItOff();
    void yesSwitchesLoggingOnWithOpenLineFirst();

private:
    // Both logging tests make this the current folder, because the log folder is created there.
    QTemporaryDir _workDir;
};

void AboutDialogTest::showsVersionAndWaitingBeforeAnyCheck()
{
    AboutDialog dialog;
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("lable_version"))->text(),
             QStringLiteral("V21.09.1"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("关于"));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
    QCOMPARE(stateText(), QStringLiteral("等待检查新版本"));
}

void AboutDialogTest::showsCheckingWhileRequestRuns()
{
    SilentTcpServer silent;
    RequestServerMgr& manager = RequestServerMgr::instance();
    manager.setServerHost(QStringLiteral("127.0.0.1"), silent.port());
    // The check needs a thread of its own, since it waits for an answer while this thread reads
    // the dialog.
    std::thread requester([&] { manager.checkNewVersion(); });
    silent.acceptOne();
    // Only stored here and compared after join(): a failing QCOMPARE returns from the function at
    // once, and destroying a std::thread that is still joinable ends the program.
    const QString text = stateText();
    manager.abortRequests();
    requester.join();
    // Takes back the abort, so that the checks of the following tests can run.
    manager.resumeRequests();
    QCOMPARE(text, QStringLiteral("检查新版本中..."));
}

void AboutDialogTest::showsFailedAndLatest()
{
    check(404, "");
    QCOMPARE(stateText(), QStringLiteral("检查新版版本失败!"));
    // An answer with an empty version means that nothing newer exists, unlike the 404 above, which
    // is a failed check.
    check(200, R"({"new_ver":""})");
    QCOMPARE(stateText(), QStringLiteral("当前是最新版本"));
}

void AboutDialogTest::newVersionLinkOpensWebAddressesOnly()
{
    check(200, R"({"new_ver":"V22.01.1","download_link":"dl/kavrin.zip"})");
    // The server sent a relative path, and the link is expected to be that path below the server's
    // own address.
    const QString link =
        QStringLiteral("http://%1/dl/kavrin.zip").arg(RequestServerMgr::instance().getServerAddress());
    AboutDialog dialog;
    QLabel* label = dialog.findChild<QLabel*>(QStringLiteral("label_latest_ver_link"));
    QCOMPARE(label->text(), QStringLiteral("<a href=\"%1\">下载新版本:V22.01.1</a>").arg(link));

    UrlRecorder recorder;
    // The signal is emitted by hand in place of a click. Of the two addresses only the http one
    // may reach the recorder.
    emit label->linkActivated(link);
    emit label->linkActivated(QStringLiteral("ftp://kavrin.invalid/k.zip"));
    QCOMPARE(recorder.urls, QList<QUrl>{QUrl(link)});
}

void AboutDialogTest::serverTextIsNeverMarkup_data()
{
    QTest::addColumn<QString>("newVer");
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("isLink");
    QTest::newRow("image in the version")
        << QString("<img src=/dev/zero>") << QString("http://dl.kavrin.invalid/k.zip") << true;
    // The raw string keeps its backslashes, so the JSON holds escaped quotes and the parsed link
    // holds plain ones, which try to end the href attribute.
    QTest::newRow("anchors after a web address")
        << QString("V22") << QString(R"(http://dl.kavrin.invalid/\"><a href=\"file:///etc/passwd\">x</a>)")
        << true;
    // With an error code the link is not made absolute on the server: kept as sent, as text.
    QTest::newRow("script address") << QString("V22") << QString("javascript:alert(1)//http://a/") << false;
    QTest::newRow("file address") << QString("V22") << QString("file:///etc/passwd") << false;
}

void AboutDialogTest::serverTextIsNeverMarkup()
{
    QFETCH(QString, newVer);
    QFETCH(QString, link);
    QFETCH(bool, isLink);
    // The values go into the JSON as they are, so each row brings its own JSON escapes. Rows that
    // expect a link send error code 0, the others 5.
    check(200, QStringLiteral(R"({"err_code":{"err_code":%1},"new_ver":"%2","download_link":"%3"})")
                   .arg(QString::number(isLink ? 0 : 5), newVer, link)
                   .toStdString());
    QCOMPARE(RequestServerMgr::instance().getNewVerState(), Done);
    AboutDialog dialog;
    QLabel* label = dialog.findChild<QLabel*>(QStringLiteral("label_latest_ver_link"));
    const QString text = label->text();
    // The format decides whether tags can act at all: as plain text they are shown as characters.
    QCOMPARE(label->textFormat(), isLink ? Qt::RichText : Qt::PlainText);
    if (isLink) {
        // One anchor, ours; no tag or attribute of the server's.
        QCOMPARE(text.count(QStringLiteral("<a ")), 1);
        QVERIFY2(!text.contains(QStringLiteral("<img")), qPrintable(text));
        // The letters "file:" may remain as part of the web address, provided that the quotes
        // around them were encoded as %22.
        QVERIFY2(!text.contains(QStringLiteral("file:")) || text.contains(QStringLiteral("%22")),
                 qPrintable(text));
        // These are the two quotes around our href; a third would mean that the server's text had
        // closed the attribute.
        QCOMPARE(text.count(QLatin1Char('"')), 2);
    } else {
        QCOMPARE(text, QStringLiteral("下载新版本:%1").arg(newVer));
    }
    UrlRecorder recorder;
    // Emitted whatever the label shows, so the handler has to refuse these addresses by itself.
    emit label->linkActivated(QStringLiteral("file:///etc/passwd"));
    emit label->linkActivated(QStringLiteral("javascript:alert(1)"));
    QVERIFY(recorder.urls.isEmpty());
}

void AboutDialogTest::logoPressesOfferLoggingOnceAndNoLeavesItOff()
{
    QVERIFY(QDir::setCurrent(_workDir.path()));
    messageboxtest::clearShownBoxes();
    messageboxtest::startAnswering();
    AboutDialog dialog;
    // Five presses and the one before the double click make six, so no question may appear yet.
    // The single press further down is the seventh.
    pressLogo(dialog, 5);
    // A double click is one press: its second press comes as a double-click event.
    QLabel* logo = dialog.findChild<QLabel*>(QStringLiteral("label_logo"));
    QTest::mousePress(logo, Qt::LeftButton);
    QTest::mouseRelease(logo, Qt::LeftButton);
    QTest::mouseDClick(logo, Qt::LeftButton);  // the double-click event alone
    QTest::mouseRelease(logo, Qt::LeftButton);
    QVERIFY(messageboxtest::shownBoxes().isEmpty());

    // Queued before the press, because the question is asked and answered while that press is
    // being handled.
    messageboxtest::queueAnswer(QMessageBox::No);
    pressLogo(dialog, 1);
    QCOMPARE(messageboxtest::shownBoxes().size(), 1);
    const messageboxtest::ShownBox box = messageboxtest::shownBoxes().first();
    QCOMPARE(box.icon, QMessageBox::Question);
    QCOMPARE(box.title, QStringLiteral("是否打开日志记录"));
    QCOMPARE(box.text, QStringLiteral("是否打开日志记录的功能？打开后将在本软件所在的目录中生成log文件夹。"));
    QCOMPARE(box.buttonTexts, (QStringList{QStringLiteral("打开日志记录"), QStringLiteral("取消")}));

    // Ten more presses would reach seven again if the count started over after the answer; there
    // must still be only one question.
    pressLogo(dialog, 10);
    QCOMPARE(messageboxtest::shownBoxes().size(), 1);
    messageboxtest::stopAnswering();
    // Gives the log something to write: if logging were on, this line would create the folder that
    // the next check looks for.
    qDebug() << "AboutDialogTest: logging still off";
    QVERIFY(!QDir(_workDir.path()).exists(QStringLiteral("log")));
}

void AboutDialogTest::yesSwitchesLoggingOnWithOpenLineFirst()
{
    QVERIFY(QDir::setCurrent(_workDir.path()));
    messageboxtest::startAnswering();
    {
        AboutDialog dialog;
        messageboxtest::queueAnswer(QMessageBox::Yes);
        // The seventh press brings the question and switches logging on. The eighth is there to be
        // logged, and its count is the 8 expected at the end of the second line.
        pressLogo(dialog, 8);
    }
    messageboxtest::stopAnswering();
    // Written when the dialog is already destroyed, so finding it in the file shows that logging
    // does not depend on the dialog.
    qDebug() << "AboutDialogTest: after the switch";

    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    QFile log(_workDir.path() + QStringLiteral("/log/log%1.log").arg(today));
    QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(log.fileName()));
    const QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'));
    QVERIFY(lines.size() >= 3);
    const QRegularExpression first(QStringLiteral(
        R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\[[^\]]*:\d+\]Debug:AboutDialog::eventFilter\(\): log open!$)"));
    QVERIFY2(first.match(lines[0]).hasMatch(), qPrintable(lines[0]));
    QVERIFY(lines[1].contains(QStringLiteral("LOGO is clicked")) && lines[1].endsWith(QStringLiteral(" 8")));
    QVERIFY(lines.join(QLatin1Char('\n')).contains(QStringLiteral("Debug:AboutDialogTest: after the switch")));
}

int main(int argc, char* argv[])
{
    // Comes before the QApplication and anything that might read the configuration, which is why
    // this program has its own main() instead of QTEST_MAIN.
    usePrivateConfigFolder();
    QApplication app(argc, argv);
    AboutDialogTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_aboutdialog.moc"
