// A real drag and drop in the sub-folder list, on a real X display: the pointer is pressed, moved
// and released by the X server's test extension (xdotool), the toolkit runs its own drag; then
// the order is saved and read back with mtools (fsck.fat clean).
#include "ui_support/messageboxes.h"
#include "support/fat_image.h"
#include "ui/folderlistwidget.h"
#include "ui/mainwindow.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

using uitest::Card;

class FolderDragTest : public QObject {
    Q_OBJECT

private slots:
    void init() { messageboxtest::startAnswering(); }
    void cleanup() { messageboxtest::stopAnswering(); }

    void dragAFolderBelowAnother();
};

void FolderDragTest::dragAFolderBelowAnother()
{
    Card card({"b.mp3", "a.mp3"});
    for (const char* folder : {"/Music/Alpha", "/Music/Bravo", "/Music/Charlie"})
        testsupport::makeDir(card.image().toStdString(), folder);
    MainWindow w({card.target()});
    w.on_StartupTimer();
    w.setWindowState(Qt::WindowNoState);
    w.resize(1000, 700);
    w.move(0, 0);
    w.show();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* list = w.findChild<FolderListWidget*>(QStringLiteral("listFolders"));
    QVERIFY(list);
    QCOMPARE(list->folders(), (QStringList{"Alpha", "Bravo", "Charlie"}));
    QTest::qWait(200);   // the window where the X server shows it

    // Alpha, grabbed at its middle, is dropped on the lower half of Charlie: after it.
    const QRect from = list->visualItemRect(list->item(0));
    const QRect onto = list->visualItemRect(list->item(2));
    const QPoint start = list->viewport()->mapToGlobal(from.center());
    const QPoint end = list->viewport()->mapToGlobal(QPoint(onto.center().x(), onto.bottom() - 2));
    QStringList args{QStringLiteral("mousemove"), QString::number(start.x()), QString::number(start.y()),
                     QStringLiteral("sleep"), QStringLiteral("0.2"), QStringLiteral("mousedown"), QStringLiteral("1")};
    for (int step = 1; step <= 10; ++step) {
        args << QStringLiteral("sleep") << QStringLiteral("0.05") << QStringLiteral("mousemove")
             << QString::number(start.x() + (end.x() - start.x()) * step / 10)
             << QString::number(start.y() + (end.y() - start.y()) * step / 10);
    }
    args << QStringLiteral("sleep") << QStringLiteral("0.2") << QStringLiteral("mouseup") << QStringLiteral("1");
    QProcess pointer;
    pointer.start(QStringLiteral("xdotool"), args);
    QVERIFY2(pointer.waitForStarted(), "xdotool cannot be run");
    // The toolkit's drag runs its own event loop inside this wait.
    QElapsedTimer waited;
    waited.start();
    while (pointer.state() != QProcess::NotRunning && waited.elapsed() < 2 * uitest::waitLimitMs())
        QTest::qWait(20);
    QCOMPARE(pointer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(pointer.exitCode(), 0);
    QTRY_COMPARE(list->folders(), (QStringList{"Bravo", "Charlie", "Alpha"}));
    QVERIFY(list->currentItem() && list->currentItem()->text() == QLatin1String("Alpha"));

    // Saved with the songs: the folders stand before the files in the dragged order.
    messageboxtest::queueAnswer(QMessageBox::Yes);
    messageboxtest::queueAnswer(QMessageBox::Ok);
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btnSave")), Qt::LeftButton);
    QCOMPARE(card.list(), (QStringList{"Bravo/", "Charlie/", "Alpha/", "b.mp3", "a.mp3"}));
    QVERIFY(card.fsckClean());
}

QTEST_MAIN(FolderDragTest)
#include "test_folder_drag.moc"
