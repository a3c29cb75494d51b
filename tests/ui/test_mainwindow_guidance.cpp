// What the window tells a first-time user before any arranging: a target that cannot be opened
// named with its cause, a card that cannot be saved told at loading, songs that sit in
// sub-folders, where the keyboard focus is; the shuffle's progress box; the volume chooser by keys.
#include "ui_support/messageboxes.h"
#include "support/fat_image.h"
#include "ui/folderlistwidget.h"
#include "ui/mainwindow.h"
#include "ui/musicfiletablewidget.h"
#include "ui/volumechoicedialog.h"
#include "ui/volumefolderdialog.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <unistd.h>

using uitest::Card;
using uitest::left;
using uitest::right;

namespace {

// Keyboard focus needs an active window, and isVisible() needs a shown one, so tests that ask for
// either call this first. A failed QVERIFY marks the test as failed but returns only from this
// helper.
void showActive(MainWindow& w)
{
    w.show();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
}

// The colour of the table's frame, halfway down its left edge.
QColor frameColour(QWidget* table)
{
    // grab() draws the widget into a pixmap of its own, so other windows on the screen do not
    // matter. The point lies one pixel in from the left edge, far from the corners.
    const QImage image = table->grab().toImage();
    return image.pixelColor(1, image.height() / 2);
}

} // namespace

// What a window says at loading is read from the recorded message boxes, what it offers to the
// keyboard from focus, visibility and pixels. The two chooser dialogs are tested without a main
// window.
class MainWindowGuidanceTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        messageboxtest::startAnswering();
        // Several tests demand exactly one box, so those recorded by an earlier test must be gone.
        messageboxtest::clearShownBoxes();
    }
    void cleanup() { messageboxtest::stopAnswering(); }

    void targetsThatCannotBeOpenedAreNamed();
    void aMissingFolderInAnImageIsNamed();
    void readOnlyDeviceIsToldAtLoading();
    void songsInSubFoldersAreHinted();
    void focusedListIsFramedEvenEmpty();
    void shuffleProgressSpeaksOfTheShuffle();
    void volumeChooserByKeys();
    void folderChooserByKeys();
};

void MainWindowGuidanceTest::targetsThatCannotBeOpenedAreNamed()
{
    testsupport::TempDir dir;
    const QString missing = QString::fromStdString(dir.file("typo.img"));
    // This file does exist, unlike typo.img, so the two targets fail for different reasons and
    // must get different texts.
    const QString notFat = QString::fromStdString(dir.file("zeros.img"));
    {
        // The block ends the QFile's life, which closes the file and writes out its buffer before
        // the window opens it.
        QFile zeros(notFat);
        QVERIFY(zeros.open(QIODevice::WriteOnly));
        // 1 << 20 is 1048576 bytes, 1 MiB of zeros, in which no FAT or exFAT boot sector can be
        // found.
        zeros.write(QByteArray(1 << 20, '\0'));
    }
    MainWindow w({missing, notFat + QStringLiteral("::/Music")});
    w.on_StartupTimer();
    const QList<messageboxtest::ShownBox> boxes = messageboxtest::shownBoxes();
    // Two targets fail, but they share one box.
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].icon, QMessageBox::Warning);
    QCOMPARE(boxes[0].title, QStringLiteral("无法打开"));
    // Each target named with what is wrong with it; no "USB stick" for image files.
    QVERIFY2(boxes[0].text.contains(QStringLiteral("“%1”：没有这个文件或设备").arg(missing)), qPrintable(boxes[0].text));
    // The target was given with "::/Music" behind it; the message names the image alone, without
    // the folder.
    QVERIFY2(boxes[0].text.contains(QStringLiteral("“%1”：不是FAT或exFAT格式的映像文件或设备").arg(notFat)),
             qPrintable(boxes[0].text));
    QVERIFY2(!boxes[0].text.contains(QStringLiteral("U盘")), qPrintable(boxes[0].text));
    // The poll goes on: a target that appears later is still loaded.
    QVERIFY(w.isStartupTimerActive());
}

void MainWindowGuidanceTest::aMissingFolderInAnImageIsNamed()
{
    Card card({"a.mp3"});
    // The image itself opens, as it is a good card with the folder /Music; only the folder asked
    // for is not there. Hence another title than for a target that cannot be opened at all.
    const QString target = card.image() + QStringLiteral("::/Nope");
    MainWindow w({target});
    w.on_StartupTimer();
    const QList<messageboxtest::ShownBox> boxes = messageboxtest::shownBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].title, QStringLiteral("读取失败"));
    // The whole text is compared: the target is taken apart again into the image's path and the
    // folder "/Nope".
    QCOMPARE(boxes[0].text, QStringLiteral("读取映像文件失败！\n原因：映像文件“%1”中没有文件夹“/Nope”。").arg(card.image()));
    // The path stays, ready for Reload once the folder is there.
    QCOMPARE(w.musicFileMgr().baseDir(), target);
}

void MainWindowGuidanceTest::readOnlyDeviceIsToldAtLoading()
{
    Card card({"b.mp3", "a.mp3"});
    // An empty name means that no loop device could be attached, and the test is skipped rather
    // than failed.
    const std::string device = testsupport::attachLoopDevice(card.image().toStdString());
    if (device.empty())
        QSKIP("needs root and a loop device");
    const QString dev = QString::fromStdString(device);
    // execute() returns the exit code, or a negative number when the program cannot be started, so
    // only 0 means that the device is now read-only.
    const bool readOnly = QProcess::execute(QStringLiteral("blockdev"), {QStringLiteral("--setro"), dev}) == 0;
    if (readOnly) {
        // The window lives inside this block, so it is destroyed before the device is detached
        // below.
        MainWindow w({dev + QStringLiteral("::/Music")});
        w.on_StartupTimer();
        // Being read-only does not hinder the loading: both songs are there, and only saving is
        // refused.
        QCOMPARE(w.musicFileMgr().fileList().size(), 2);
        const QList<messageboxtest::ShownBox> boxes = messageboxtest::shownBoxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("不能保存"));
        QVERIFY2(boxes[0].text.startsWith(QStringLiteral("设备“%1”是只读的").arg(dev)), qPrintable(boxes[0].text));
        auto* save = w.findChild<QPushButton*>(QStringLiteral("btnSave"));
        QVERIFY(!save->isEnabled());
        // The button keeps the reason as its tool tip, so it can still be read after the box is
        // closed.
        QCOMPARE(save->toolTip(), boxes[0].text);
        QProcess::execute(QStringLiteral("blockdev"), {QStringLiteral("--setrw"), dev});
    }
    testsupport::detachLoopDevice(device);
    // Checked only after the detaching, so that a failed blockdev does not leave the loop device
    // behind.
    QVERIFY2(readOnly, "blockdev --setro failed");
}

void MainWindowGuidanceTest::songsInSubFoldersAreHinted()
{
    // The loaded folder /Albums has no songs of its own. Of its two sub-folders only Two gets one,
    // so One can serve as the empty case at the end.
    Card card({}, QStringLiteral("/Albums"));
    for (const char* folder : {"/Albums/One", "/Albums/Two"})
        testsupport::makeDir(card.image().toStdString(), folder);
    card.put(QStringLiteral("/Albums/Two/t.mp3"), "t");
    MainWindow w({card.target()});
    w.on_StartupTimer();
    // The window must be shown and active before hint->isVisible() and list->hasFocus() can be
    // true.
    showActive(w);
    auto* hint = w.findChild<QLabel*>(QStringLiteral("labelSubFolderHint"));
    auto* list = w.findChild<FolderListWidget*>(QStringLiteral("listFolders"));
    QVERIFY(hint && list);
    QVERIFY(hint->isVisible());
    QVERIFY(hint->text().contains(QStringLiteral("歌曲在子文件夹里")));
    // The first sub-folder is ready: Down and Enter open the second.
    QVERIFY(list->hasFocus());
    // Row 0 is One and row 1 is Two, the order in which they were made; one press of Down
    // therefore reaches Two.
    QCOMPARE(list->currentRow(), 0);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(w.musicFileMgr().baseDir(), card.image() + QStringLiteral("::/Albums/Two"));
    QCOMPARE(left(w)->rowCount(), 1);
    QVERIFY(!hint->isVisible());   // songs here
    // Back up: hinted again; a folder with neither songs nor sub-folders gives no hint.
    QTest::keyClick(left(w), Qt::Key_Backspace);
    QCOMPARE(w.musicFileMgr().baseDir(), card.image() + QStringLiteral("::/Albums"));
    QVERIFY(hint->isVisible());
    // Going up leaves the folder just left chosen, which is Two, so the row is set back to One
    // before Enter.
    list->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(w.musicFileMgr().baseDir(), card.image() + QStringLiteral("::/Albums/One"));
    // No songs alone is not enough for the hint; there must be sub-folders to point to.
    QVERIFY(!hint->isVisible());
}

void MainWindowGuidanceTest::focusedListIsFramedEvenEmpty()
{
    Card card({"a.mp3"});
    MainWindow w({card.target()});
    w.on_StartupTimer();
    showActive(w);
    // Compared exactly with the pixel taken by frameColour(), so a change of the frame's focus
    // colour has to be made here too.
    const QColor focusBlue(0x16, 0x7B, 0xE0);
    // The front list is empty: its frame still tells that it has the focus.
    QCOMPARE(right(w)->rowCount(), 0);
    // The right list is empty and the left one holds a.mp3, so the frame is tested with and
    // without rows. Each round also takes the focus away from the other list.
    for (MusicFileTableWidget* focused : {right(w), left(w)}) {
        MusicFileTableWidget* other = focused == right(w) ? left(w) : right(w);
        focused->setFocus(Qt::TabFocusReason);
        // Focus may arrive only after some events are handled, so this tries again for a while
        // instead of asking once.
        QTRY_VERIFY(focused->hasFocus());
        QCOMPARE(frameColour(focused), focusBlue);
        // The frame must leave the other list as well, or it would not tell which one the keys act
        // on.
        QVERIFY(frameColour(other) != focusBlue);
    }
}

void MainWindowGuidanceTest::shuffleProgressSpeaksOfTheShuffle()
{
    Card card({"b.mp3", "a.mp3", "c.mp3"});
    MainWindow w({card.target()});
    w.on_StartupTimer();
    QStringList labels;
    // Looked at from inside the reading, which lets events through.
    QTimer::singleShot(0, &w, [&] {
        for (QProgressDialog* progress : w.findChildren<QProgressDialog*>())
            labels << progress->labelText();
    });
    SongArrangement shuffle;
    // The shuffle has to read the songs as well, since it tries to keep those of one artist apart;
    // that is why it shows progress.
    shuffle.order = SongOrder::Shuffle;
    shuffle.seed = 7;
    QVERIFY(w.arrangeTables(shuffle));
    // Comparing the whole list also demands that exactly one progress box was there. Had the timer
    // found none, the list would be empty.
    QCOMPARE(labels, QStringList{QStringLiteral("正在随机排序，尽量不让同一歌手的歌曲相邻...")});
}

void MainWindowGuidanceTest::volumeChooserByKeys()
{
    // None found: Enter goes on to an image file.
    {
        VolumeChoiceDialog choice({});
        // exec() returns only when the dialog closes, so the keys must be pressed by a handler
        // that runs while it is open.
        QString failure = uitest::answerDialogs([&] { choice.exec(); },
                                                {uitest::answer<VolumeChoiceDialog>([](VolumeChoiceDialog* d) {
                                                    // The key goes to the widget that has the focus when
                                                    // the dialog opens, as for a user who touches
                                                    // nothing else. So this also tests which choice is
                                                    // ready first.
                                                    QTest::keyClick(d->focusWidget(), Qt::Key_Return);
                                                })});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(choice.choice(), VolumeChoiceDialog::Choice::ImageFile);
    }
    // Two found: Down and Enter open the second; Escape opens none.
    DiskInfo one, two;
    // The volumes differ in their device alone, by which the chosen one is told apart below.
    one.device = QStringLiteral("/dev/sdx1");
    two.device = QStringLiteral("/dev/sdy1");
    {
        VolumeChoiceDialog choice({one, two});
        QString failure = uitest::answerDialogs([&] { choice.exec(); },
                                                {uitest::answer<VolumeChoiceDialog>([](VolumeChoiceDialog* d) {
                                                    // The first volume is the current one at the start,
                                                    // so a single Down leads to the second. The focus
                                                    // widget is asked for again before Enter, in case
                                                    // the key moved it.
                                                    QTest::keyClick(d->focusWidget(), Qt::Key_Down);
                                                    QTest::keyClick(d->focusWidget(), Qt::Key_Return);
                                                })});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(choice.result(), int(QDialog::Accepted));
        QCOMPARE(choice.choice(), VolumeChoiceDialog::Choice::Volume);
        QCOMPARE(choice.volume().device, two.device);
    }
    {
        VolumeChoiceDialog choice({one, two});
        QString failure = uitest::answerDialogs([&] { choice.exec(); },
                                                {uitest::answer<VolumeChoiceDialog>([](VolumeChoiceDialog* d) {
                                                    // Escape is a QDialog's usual way to reject, and it
                                                    // must work from the focused widget too.
                                                    QTest::keyClick(d->focusWidget(), Qt::Key_Escape);
                                                })});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(choice.result(), int(QDialog::Rejected));
    }
}

void MainWindowGuidanceTest::folderChooserByKeys()
{
    // The tree has the focus on the folder it starts at; Enter takes it, Escape takes none.
    Card card({"a.mp3"});
    {
        // The start folder is given without a slash in front; the location comes back in the
        // window's own form, the image's path followed by "::/Music".
        VolumeFolderDialog dialog(card.image(), QStringLiteral("Music"));
        QString failure = uitest::answerDialogs([&] { dialog.exec(); },
                                                {uitest::answer<VolumeFolderDialog>([](VolumeFolderDialog* d) {
                                                    // Asked before any key is pressed, so the focus is
                                                    // the dialog's own doing. The cast gives QCOMPARE
                                                    // two pointers of the same type.
                                                    QCOMPARE(d->focusWidget(), static_cast<QWidget*>(d->tree()));
                                                    QTest::keyClick(d->tree(), Qt::Key_Return);
                                                })});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.selectedLocation(), card.image() + QStringLiteral("::/Music"));
    }
    // A new dialog, since the first one has already been accepted; its result must come from
    // Escape alone.
    VolumeFolderDialog dialog(card.image(), QStringLiteral("Music"));
    QString failure = uitest::answerDialogs([&] { dialog.exec(); },
                                            {uitest::answer<VolumeFolderDialog>([](VolumeFolderDialog* d) {
                                                QTest::keyClick(d->tree(), Qt::Key_Escape);
                                            })});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

// Supplies main() with the QApplication that the widgets need; the generated .moc code after it
// belongs to the test class defined above.
QTEST_MAIN(MainWindowGuidanceTest)
#include "test_mainwindow_guidance.moc"
