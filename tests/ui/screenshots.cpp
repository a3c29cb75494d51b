// Screenshots of the main window, one per language, as a user sees it on an X display: the window
// on a card with songs, some moved into the front list and one selected. Run under Xvfb by
// screenshots.sh; the pictures in docs/ are made with KAVRIN_SCREENSHOT_DIR=docs.
#include "ui_support/messageboxes.h"
#include "app/resources.h"
#include "app/uilanguage.h"
#include "ui/mainwindow.h"
#include "ui/musicfiletablewidget.h"
#include "ui/musiclistform.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QtTest>

// initTestCase() runs once, then window() runs once for each row that window_data() adds.
class ScreenshotTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void window_data();
    void window();
};

void ScreenshotTest::initTestCase()
{
    initAppResources();
    qApp->setStyleSheet(appStyleSheet());
    messageboxtest::startAnswering();
    // Skipping in initTestCase() skips the whole test object, so no picture is written on other
    // platforms.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("screenshots are taken on an X display (run under Xvfb)");
}

void ScreenshotTest::window_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("file");
    // The enum travels as an int and window() casts it back, so it needs no metatype of its own.
    QTest::newRow("en") << int(UiLanguage::English) << "screenshot-en.png";
    QTest::newRow("zh") << int(UiLanguage::Chinese) << "screenshot-zh.png";
}

void ScreenshotTest::window()
{
    QFETCH(int, language);
    QFETCH(QString, file);
    // Installed before the window is built, so that texts set during construction are already in
    // this language.
    QVERIFY(installUiLanguage(UiLanguage(language)));

    const QStringList songs{"01-Morning Light.mp3", "02-晴天.mp3", "03-Blue Harbour.flac", "04-月亮代表我的心.mp3",
                            "05-Evening Rain.ogg", "06-青花瓷.mp3", "07-Paper Boats.wav", "08-夜曲.mp3",
                            "09-Slow River.ogg", "10-Highway Song.mp3"};
    uitest::Card card(songs);
    MainWindow w({card.target()});
    w.on_StartupTimer();
    auto* left = w.findChild<MusicListForm*>(QStringLiteral("musicListFormLeft"))->getTableWidget();
    auto* right = w.findChild<MusicListForm*>(QStringLiteral("musicListFormRight"))->getTableWidget();
    uitest::moveToFront(left, right, 5);
    uitest::moveToFront(left, right, 1);
    w.on_fileTabItemDraged();
    uitest::selectRow(left, 2);

    w.showNormal();
    w.resize(1100, 640);
    w.move(0, 0);
    // The grab below reads pixels from the screen, so the window must be visible and painted. The
    // extra wait leaves time for painting after the first expose.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::qWait(300);
    const QImage shot = w.screen()->grabWindow(w.winId()).toImage();
    QCOMPARE(shot.size(), QSize(1100, 640));
    // Not an empty picture: the window's colours.
    QVERIFY(shot.pixelColor(5, 5).isValid());
    // Every seventh pixel each way gives 158 by 92 samples, 14536 in all. A window that was never
    // painted would show hardly more than one colour, while text and icons bring many.
    int colours = 0;
    QSet<QRgb> seen;
    for (int y = 0; y < shot.height(); y += 7)
        for (int x = 0; x < shot.width(); x += 7)
            seen.insert(shot.pixel(x, y));
    colours = seen.size();
    QVERIFY2(colours > 20, qPrintable(QStringLiteral("only %1 colours").arg(colours)));

    // An unset or empty variable means the current folder. mkpath() also succeeds when the folder
    // exists already.
    QString dir = qEnvironmentVariable("KAVRIN_SCREENSHOT_DIR");
    if (dir.isEmpty())
        dir = QDir::currentPath();
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(shot.save(dir + QLatin1Char('/') + file, "PNG"));
}

QTEST_MAIN(ScreenshotTest)
#include "screenshots.moc"
