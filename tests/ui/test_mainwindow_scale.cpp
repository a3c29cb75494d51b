// The window on a screen too small for its usual minimum size: here the offscreen screen (800x600
// pixels) at a scale factor of 2, 400x300 in the window's units, smaller still than a 1280x1024
// screen at that factor. The window fits it, and its contents scroll instead of being squeezed.
#include "ui_support/messageboxes.h"
#include "ui/mainwindow.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

class MainWindowScaleTest : public QObject {
    Q_OBJECT

private slots:
    void init() { messageboxtest::startAnswering(); }
    void cleanup() { messageboxtest::stopAnswering(); }

    void windowFitsTheScaledScreen();
};

void MainWindowScaleTest::windowFitsTheScaledScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    QCOMPARE(screen->devicePixelRatio(), 2.0);
    const QSize available = screen->availableGeometry().size();
    QVERIFY2(available.width() < 800 && available.height() < 600, "the scaled screen is not small");

    MainWindow w;
    w.setWindowState(Qt::WindowNoState);
    w.resize(w.minimumSize());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY2(w.minimumSize().width() <= available.width() && w.minimumSize().height() <= available.height(),
             qPrintable(QStringLiteral("minimum %1x%2").arg(w.minimumSize().width()).arg(w.minimumSize().height())));
    QVERIFY(w.width() <= available.width() && w.height() <= available.height());

    // The contents keep the size they need and scroll; every button can be scrolled into view.
    auto* scroll = w.findChild<QScrollArea*>(QStringLiteral("scrollCentral"));
    QVERIFY(scroll);
    QWidget* contents = scroll->widget();
    QVERIFY(contents->width() >= contents->minimumSizeHint().width());
    QVERIFY(contents->height() >= contents->minimumSizeHint().height());
    QVERIFY(scroll->horizontalScrollBar()->maximum() > 0 || scroll->verticalScrollBar()->maximum() > 0);
    for (const char* name : {"btn_SelectDir", "btnSave", "btnReload"}) {
        auto* button = w.findChild<QPushButton*>(QLatin1String(name));
        QVERIFY2(button, name);
        scroll->ensureWidgetVisible(button, 0, 0);
        QTest::qWait(10);
        const QRect shown(button->mapTo(scroll->viewport(), QPoint(0, 0)), button->size());
        QVERIFY2(scroll->viewport()->rect().contains(shown), name);
        QVERIFY2(button->width() >= button->minimumSizeHint().width(), name);
    }
}

int main(int argc, char** argv)
{
    // Set before the application reads it.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    MainWindowScaleTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_mainwindow_scale.moc"
