// The window in the test guest: started with no stick, it must load the card mounted at argv[1]
// by its start-up poll, then save the reversed order (boxes answered by the tests' hook); with
// "undo" as argv[2] it then undoes that save with the button beside save. Prints what it saw;
// exit status 0 when the save (and the undo) were reported as done and the window reloaded.
#include "ui_support/messageboxes.h"
#include "ui/mainwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <QThread>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: vm_window_probe MOUNT_POINT [undo]\n");
        return 2;
    }
    const QString expected = QString::fromLocal8Bit(argv[1]);
    QTextStream out(stdout);
    messageboxtest::startAnswering();   // the "insert a stick" warning closes by itself

    MainWindow window;
    QElapsedTimer clock;
    clock.start();
    while (window.musicFileMgr().baseDir().isEmpty() && clock.elapsed() < 240000) {
        app.processEvents(QEventLoop::AllEvents, 100);
        QThread::msleep(50);
    }
    const QString loaded = window.musicFileMgr().baseDir();
    out << "loaded " << loaded << " after " << clock.elapsed() << " ms\n";
    out.flush();
    if (loaded != expected || window.isStartupTimerActive())
        return 1;

    SongArrangement reverse;
    reverse.order = SongOrder::Reverse;
    if (!window.arrangeTables(reverse))
        return 1;
    messageboxtest::clearShownBoxes();
    messageboxtest::queueAnswer(QMessageBox::Yes);   // save to the stick?
    messageboxtest::queueAnswer(QMessageBox::Ok);    // saved
    window.on_btnSave_clicked();

    bool saved = false;
    for (const messageboxtest::ShownBox& box : messageboxtest::shownBoxes()) {
        out << "box: " << box.title << ": " << box.text << "\n";
        saved = saved || box.title == QStringLiteral("保存成功");
    }
    out << "folder after the save: " << window.musicFileMgr().baseDir() << "\n";
    for (const SongFileRecord& record : window.musicFileMgr().fileList())
        out << "song: " << record.fileName << "\n";
    out.flush();
    if (!saved || window.musicFileMgr().fileList().size() != 5)
        return 1;
    if (argc < 3 || QString::fromLatin1(argv[2]) != QLatin1String("undo"))
        return 0;

    messageboxtest::clearShownBoxes();
    messageboxtest::queueAnswer(QMessageBox::Yes);   // undo this save?
    messageboxtest::queueAnswer(QMessageBox::Ok);    // undone
    window.onUndoClicked();
    bool undone = false;
    for (const messageboxtest::ShownBox& box : messageboxtest::shownBoxes()) {
        out << "box: " << box.title << ": " << box.text << "\n";
        undone = undone || box.title == QStringLiteral("撤销成功");
    }
    out << "folder after the undo: " << window.musicFileMgr().baseDir() << "\n";
    for (const SongFileRecord& record : window.musicFileMgr().fileList())
        out << "song: " << record.fileName << "\n";
    out.flush();
    return undone && window.musicFileMgr().fileList().size() == 5 ? 0 : 1;
}
