// The advertisement dialog: size, place, fade-in and clicks.
#include "app/resources.h"
#include "server/requestservermgr.h"
#include "tests/server/server_answers.h"
#include "tests/server/server_test_env.h"
#include "tests/server/url_recorder.h"
#include "ui/showadsdialog.h"

#include <QApplication>
#include <QScreen>
#include <QStyle>
#include <QtTest>

namespace {

// Makes the process-wide manager hold an advertisement: a w×h image and `target`.
void loadAds(int w, int h, const std::string& target)
{
    // A width of 0 or less gives an answer with an empty image field.
    const std::string image = w > 0 ? pngBase64(w, h, Qt::blue) : std::string();
    QVERIFY(getAdsAgainst(RequestServerMgr::instance(), 200,
                          R"({"img_data":")" + image + R"(","target_url":")" + target + "\"}"));
}

}  // namespace

// The dialog takes its image and address from the process-wide manager, so loadAds has to come
// before the dialog is made. The tests then look at the dialog before and after showing it, and
// record the addresses that clicks would open.
class ShowAdsDialogTest : public QObject {
    Q_OBJECT

private slots:
    void takesImageSizePlaceAndTitle_data();
    void takesImageSizePlaceAndTitle();
    void fadesInToFullOpacity();
    void clickOpensWebAddressEachTime();
    void clickIgnoresOtherAddresses();
};

// The screen's size is asked for at run time, so that the row fits whatever display the test runs
// on.
void ShowAdsDialogTest::takesImageSizePlaceAndTitle_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("small") << QSize(200, 120);
    // As large as is taken: the screen's size, so the title bar pushes it partly off-screen.
    QTest::newRow("screen-sized") << QGuiApplication::primaryScreen()->size();
}

void ShowAdsDialogTest::takesImageSizePlaceAndTitle()
{
    QFETCH(QSize, size);
    loadAds(size.width(), size.height(), "http://ads.kavrin.invalid/");
    QWidget parent;
    ShowAdsDialog dialog(&parent);
    QCOMPARE(dialog.size(), size);
    // Equal minimum and maximum pin the dialog to the size of its image.
    QCOMPARE(dialog.minimumSize(), size);
    QCOMPARE(dialog.maximumSize(), size);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("广告"));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
    QCOMPARE(dialog.cursor().shape(), Qt::PointingHandCursor);
    // Fully transparent until it is shown, so the fade-in starts without a flash.
    QCOMPARE(dialog.windowOpacity(), 0.0);

    // The expected place is the lower right corner, with room for the title bar and 10 pixels
    // below. In an area of 800×600 with a title bar of 20, a 200×120 image goes to x = 800 - 200 =
    // 600 and y = 600 - 120 - 20 - 10 = 450.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const int titleBar = dialog.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &dialog);
    QCOMPARE(dialog.pos(), QPoint(area.width() - size.width(),
                                  area.height() - size.height() - titleBar - 10));

    // The image is what the dialog shows, under the application's style sheet too.
    QVERIFY(!qApp->styleSheet().isEmpty());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QImage shown = dialog.grab().toImage();
    // The two opposite corners and the middle: the image must cover the dialog to its last pixel.
    for (const QPoint& p : {QPoint(0, 0), QPoint(size.width() / 2, size.height() / 2),
                            QPoint(size.width() - 1, size.height() - 1)})
        QCOMPARE(QColor(shown.pixel(p)), QColor(Qt::blue));
}

// Samples the opacity while the event loop runs and checks that it climbs steadily from near zero
// to exactly 1.
void ShowAdsDialogTest::fadesInToFullOpacity()
{
    loadAds(50, 40, "http://ads.kavrin.invalid/");
    QWidget parent;
    ShowAdsDialog dialog(&parent);
    dialog.show();
    QVERIFY(dialog.windowOpacity() < 0.5);
    qreal last = dialog.windowOpacity();
    int rises = 0;
    // The macro calls the lambda again and again until it returns true. That adds no false rises,
    // as an unchanged value counts as neither up nor down. qFatal is used because QVERIFY cannot
    // return from a lambda with a bool result.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const qreal now = dialog.windowOpacity();
            if (now > last)
                ++rises;
            if (now < last)
                qFatal("opacity went down");
            last = now;
            return now == 1.0;
        }(),
        5000);
    // A jump straight to full opacity would give a single rise.
    QVERIFY2(rises > 3, "fades in over several steps");
}

// Left and right button at two different places: the whole image is clickable, whichever button is
// used, and a click neither closes the dialog nor uses up the address.
void ShowAdsDialogTest::clickOpensWebAddressEachTime()
{
    loadAds(60, 60, "https://ads.kavrin.invalid/offer?id=7");
    QWidget parent;
    ShowAdsDialog dialog(&parent);
    dialog.show();
    UrlRecorder recorder;
    QTest::mouseClick(&dialog, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseClick(&dialog, Qt::RightButton, Qt::NoModifier, QPoint(50, 50));
    QCOMPARE(recorder.urls.size(), 2);
    QCOMPARE(recorder.urls[0], QUrl(QStringLiteral("https://ads.kavrin.invalid/offer?id=7")));
    QVERIFY(dialog.isVisible());
}

// No address, a local file, another scheme and a path without a host: none of them may reach the
// opener, as just http and https are expected to.
void ShowAdsDialogTest::clickIgnoresOtherAddresses()
{
    for (const char* target : {"", "file:///etc/passwd", "ftp://ads.kavrin.invalid/x", "/local"}) {
        loadAds(30, 30, target);
        QWidget parent;
        ShowAdsDialog dialog(&parent);
        dialog.show();
        UrlRecorder recorder;
        QTest::mouseClick(&dialog, Qt::LeftButton);
        QVERIFY2(recorder.urls.isEmpty(), target);
    }
}

// The order matters. The private folder comes before the application; the style sheet and the
// screen's size need the application. The image limit is set to the full screen so that the
// screen-sized row is still accepted, and the sheet must be in place before the dialogs are drawn.
int main(int argc, char* argv[])
{
    usePrivateConfigFolder();
    QApplication app(argc, argv);
    initAppResources();
    app.setStyleSheet(appStyleSheet());
    RequestServerMgr::instance().setAdsImageLimit(QGuiApplication::primaryScreen()->size());
    ShowAdsDialogTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_showadsdialog.moc"
