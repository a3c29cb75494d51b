// The settings menu's switches for the new-version check and the advertisement (on until the
// user switches them off, kept in the settings file), what each one keeps from reaching the
// server, and the menu bar reached by keys.
#include "ui_support/messageboxes.h"
#include "server/kvrsettings.h"
#include "server/onlinesettings.h"
#include "server/requestservermgr.h"
#include "server/requestserverthread.h"
#include "tests/server/http_test_server.h"
#include "tests/server/server_answers.h"
#include "tests/server/server_test_env.h"
#include "tests/ui/ui_test_support.h"
#include "ui/mainwindow.h"
#include "ui/showadsdialog.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QToolButton>
#include <QtTest>

#include <string>
#include <vector>

namespace {

QAction* action(MainWindow& window, const char* name)
{
    return window.findChild<QAction*>(QLatin1String(name));
}

QString settingsFileText()
{
    QFile file(QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("KVR")).fileName());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool anyStartsWith(const std::vector<std::string>& targets, const char* prefix)
{
    for (const std::string& target : targets)
        if (target.rfind(prefix, 0) == 0)
            return true;
    return false;
}

}  // namespace

class MainWindowOnlineTest : public QObject {
    Q_OBJECT

private slots:
    // The window's boxes (no card at start) are answered, not waited for.
    void init()
    {
        if (!online_settings::builtIn())
            QSKIP("built without server requests (KAVRIN_SERVER_REQUESTS=OFF): no switches");
        clearKvrSettings();
        messageboxtest::startAnswering();
    }
    void cleanup() { messageboxtest::stopAnswering(); }
    void switchesAreOnAndStoredWhenChanged();
    void switchedOffIsNeverAsked_data();
    void switchedOffIsNeverAsked();
    void switchingOffTakesAwayWhatIsShown();
    void aChoiceThatCannotBeStoredIsToldAndUndone();
    void menuBarByKeys();
};

void MainWindowOnlineTest::switchesAreOnAndStoredWhenChanged()
{
    {
        MainWindow window;
        QAction* check = action(window, "actionCheckNewVersion");
        QAction* ads = action(window, "actionShowAds");
        QVERIFY(check && ads);
        QVERIFY(check->isChecked() && ads->isChecked());
        check->trigger();
        QVERIFY(!check->isChecked());
        QVERIFY(!online_settings::newVersionCheckEnabled());
        QVERIFY(online_settings::adsEnabled());
        ads->trigger();
        QVERIFY(!online_settings::adsEnabled());
    }
    // In the settings file beside the others, and read back by the next window.
    const QString text = settingsFileText();
    QVERIFY2(text.contains(QStringLiteral("check_new_version=false")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("show_ads=false")), qPrintable(text));
    MainWindow again;
    QVERIFY(!action(again, "actionCheckNewVersion")->isChecked());
    QVERIFY(!action(again, "actionShowAds")->isChecked());
    action(again, "actionShowAds")->trigger();
    QVERIFY(online_settings::adsEnabled());
    QVERIFY(settingsFileText().contains(QStringLiteral("show_ads=true")));
}

void MainWindowOnlineTest::switchedOffIsNeverAsked_data()
{
    QTest::addColumn<bool>("checkOn");
    QTest::addColumn<bool>("adsOn");
    QTest::newRow("both on") << true << true;
    QTest::newRow("check off") << false << true;
    QTest::newRow("ads off") << true << false;
    QTest::newRow("both off") << false << false;
}

void MainWindowOnlineTest::switchedOffIsNeverAsked()
{
    QFETCH(bool, checkOn);
    QFETCH(bool, adsOn);
    MainWindow window;
    if (!checkOn)
        action(window, "actionCheckNewVersion")->trigger();
    if (!adsOn)
        action(window, "actionShowAds")->trigger();

    // A server on 127.0.0.1 that knows nothing: every request is tried three times.
    HttpTestServer server([](const std::string&) { return HttpTestServer::Reply{404, "no"}; });
    RequestServerMgr mgr;
    mgr.setServerHost(QStringLiteral("127.0.0.1"), server.port());
    RequestServerThread thread(&window, RequestServerPauses{10, 10, 10}, &mgr);
    thread.start();
    QTRY_VERIFY_WITH_TIMEOUT(thread.isFinished(), 20000);
    const std::vector<std::string> targets = server.targets();
    QCOMPARE(anyStartsWith(targets, "/KVR/check_new_ver?"), checkOn);
    QCOMPARE(anyStartsWith(targets, "/KVR/get_ads?"), adsOn);
    QCOMPARE(targets.size(), size_t(RequestServerThread::kAttempts) * (int(checkOn) + int(adsOn)));
}

void MainWindowOnlineTest::switchingOffTakesAwayWhatIsShown()
{
    MainWindow window;
    QLabel* tip = window.findChild<QLabel*>(QStringLiteral("label_newVerTips"));
    const std::string newVersion = R"({"err_code":{"err_code":0},"new_ver":"V22.01.1","download_link":"dl/kavrin.zip"})";
    const std::string ad = R"({"img_data":")" + pngBase64(120, 80, Qt::green) + R"(","target_url":"http://ads.kavrin.invalid/"})";
    QVERIFY(checkAgainst(RequestServerMgr::instance(), 200, newVersion));
    window.on_reqNewVerDone();
    QVERIFY(tip->isVisibleTo(&window));
    QVERIFY(getAdsAgainst(RequestServerMgr::instance(), 200, ad));
    window.on_reqAdsDone();
    QVERIFY(window.findChild<ShowAdsDialog*>());

    action(window, "actionCheckNewVersion")->trigger();
    action(window, "actionShowAds")->trigger();
    QVERIFY(!tip->isVisibleTo(&window));
    QVERIFY(!window.findChild<ShowAdsDialog*>());
    // An answer that arrives after switching off is not shown.
    window.on_reqNewVerDone();
    window.on_reqAdsDone();
    QVERIFY(!tip->isVisibleTo(&window));
    QVERIFY(!window.findChild<ShowAdsDialog*>());
}

void MainWindowOnlineTest::aChoiceThatCannotBeStoredIsToldAndUndone()
{
    // The settings file is a link, which the store never writes through.
    const QString path = QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("KVR")).fileName();
    QFile::remove(path);
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), path));
    MainWindow window;
    QAction* check = action(window, "actionCheckNewVersion");
    QVERIFY(check->isChecked());
    messageboxtest::clearShownBoxes();
    messageboxtest::queueAnswer(QMessageBox::Ok);
    check->trigger();
    QFile::remove(path);
    const QList<messageboxtest::ShownBox> boxes = messageboxtest::shownBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].title, QStringLiteral("设置未保存"));
    QVERIFY(boxes[0].answered);
    QVERIFY(check->isChecked());
    QVERIFY(online_settings::newVersionCheckEnabled());
}

void MainWindowOnlineTest::menuBarByKeys()
{
    // A card loaded, so that no box about a missing card comes between the keys and the menu.
    uitest::Card card({QStringLiteral("a.mp3")});
    MainWindow window({card.target()});
    window.on_StartupTimer();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto* settings = window.findChild<QMenu*>(QStringLiteral("menuSettings"));
    QVERIFY(settings);
    // The arrangement button says what it is.
    auto* arrange = window.findChild<QToolButton*>(QStringLiteral("btnArrangeMenu"));
    QVERIFY(arrange);
    QVERIFY(arrange->text().size() > 2);

    // F10 opens the first menu with its first entry active; Escape closes it.
    QTest::keyClick(&window, Qt::Key_F10);
    QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget*>(settings));
    QCOMPARE(settings->activeAction(), settings->actions().first());
    // The first entry is the code page menu: it opens on Right, not by itself.
    QTest::qWait(300);
    QCOMPARE(QApplication::activePopupWidget(), static_cast<QWidget*>(settings));
    QTest::keyClick(settings, Qt::Key_Right);
    auto* codePages = window.findChild<QMenu*>(QStringLiteral("menuCodePage"));
    QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget*>(codePages));
    QTest::keyClick(codePages, Qt::Key_Escape);
    QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget*>(settings));
    QTest::keyClick(settings, Qt::Key_Escape);
    QTRY_VERIFY(!QApplication::activePopupWidget());

    // Alt and the menu's underlined letter, then arrows and Return: the update check switched off.
    QVERIFY(settings->title().contains(QStringLiteral("&S")));
    QTest::keyClick(&window, Qt::Key_S, Qt::AltModifier);
    QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget*>(settings));
    const QList<QAction*> entries = settings->actions();
    const int target = entries.indexOf(action(window, "actionCheckNewVersion"));
    QVERIFY(target > 0);
    // Alt+S makes the first entry active; Down passes over the separator.
    QCOMPARE(settings->activeAction(), entries.first());
    for (int i = 0; i < entries.size() && settings->activeAction() != entries.at(target); ++i)
        QTest::keyClick(settings, Qt::Key_Down);
    QCOMPARE(settings->activeAction(), entries.at(target));
    QTest::keyClick(settings, Qt::Key_Return);
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QVERIFY(!online_settings::newVersionCheckEnabled());
}

int main(int argc, char* argv[])
{
    usePrivateConfigFolder();
    QApplication app(argc, argv);
    MainWindowOnlineTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_mainwindow_online.moc"
