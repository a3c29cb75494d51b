// The log file that the about dialog switches on: levels, line format, one file per date.
#include "ui_support/loghandler.h"
#include "server/requestservermgr.h"
#include "tests/server/http_test_server.h"
#include "tests/server/server_test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace {

// The text carries no zone, so the result is local time. It has to match the pattern down to the
// three digits of milliseconds: one that does not gives an invalid QDateTime, not an error.
QDateTime at(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

// A file that cannot be opened reads as "<missing>", so an absent file is not taken for an empty
// one and a failed comparison says why. Relative paths start from the folder that init() makes
// current.
QString readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<missing>");
}

// What `write` sends to standard error.
QByteArray stderrOf(const std::function<void()>& write)
{
    // What is still buffered for stderr has to leave before descriptor 2 is swapped, or it would
    // land in the capture.
    std::fflush(stderr);
    // The swap is made on the descriptor and not on the stream, so it also catches output that
    // bypasses stdio. The copy kept here is what puts the real standard error back.
    const int saved = ::dup(2);
    FILE* capture = std::tmpfile();
    ::dup2(::fileno(capture), 2);
    write();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    QFile read;
    read.open(capture, QIODevice::ReadOnly);
    // Both descriptors share one file offset, which stands after the last byte written, so reading
    // has to go back to the start.
    read.seek(0);
    const QByteArray text = read.readAll();
    read.close();
    // QFile does not take over a FILE* handed to open(), and its close() leaves the handle open.
    // This closes it and removes the temporary file.
    std::fclose(capture);
    return text;
}

}  // namespace

class LogFileTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void levelsAndLineFormat();
    void oneFilePerDateAppending();
    void unwritableFolderLosesMessagesWithoutRetry();
    void privateAndNeverThroughALink();
    void outsideTextStaysOnItsLineEscaped();
    void serverTextStaysOnItsLineEscaped();

private:
    // Replaced by init() before each test: the old folder is deleted with its contents once the
    // new one is made, so no log file carries over from one test to the next.
    std::unique_ptr<QTemporaryDir> _dir;
    // A context with neither file nor line, which the log shows as "[:0]".
    const QMessageLogContext _none;
};

void LogFileTest::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir::setCurrent(_dir->path()));
}

void LogFileTest::levelsAndLineFormat()
{
    LogFileState state;
    const QDateTime now = at("2021-09-11 10:42:07.315");
    // The folder is made only for a message that is going to be written, so its absence shows that
    // this one was dropped before any file was opened.
    state.write(QtInfoMsg, _none, QStringLiteral("info is never written"), now);
    QVERIFY(!QDir(_dir->path()).exists(QStringLiteral("log")));

    state.write(QtDebugMsg, _none, QStringLiteral("MainWindow::on_fileTabItemDraged()"), now);
    // Place markers in a message have to come out as they stand; building the line with chained
    // arg() calls after the message is inserted would fill them in.
    state.write(QtWarningMsg, _none, QStringLiteral("w %1 %2 %3"), now);
    state.write(QtCriticalMsg, _none, QStringLiteral("c"), now);
    const QMessageLogContext located("src/x.cpp", 42, "f", "default");
    state.write(QtDebugMsg, located, QStringLiteral("located"), now);
    // With the file now open, an info message is still dropped: the comparison below has four
    // lines, not five.
    state.write(QtInfoMsg, _none, QStringLiteral("info again"), now);

    // Complete on disk before the state is closed: every line is flushed.
    QCOMPARE(readFile(QStringLiteral("log/log2021-09-11.log")),
             QStringLiteral("2021-09-11 10:42:07.315[:0]Debug:MainWindow::on_fileTabItemDraged()\n"
                            "2021-09-11 10:42:07.315[:0]Warning:w %1 %2 %3\n"
                            "2021-09-11 10:42:07.315[:0]Critical:c\n"
                            "2021-09-11 10:42:07.315[src/x.cpp:42]Debug:located\n"));
}

void LogFileTest::oneFilePerDateAppending()
{
    QDir().mkpath(QStringLiteral("log"));
    {
        QFile existing(QStringLiteral("log/log2021-09-11.log"));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("earlier run\n");
    }
    LogFileState state;
    // The two messages are one millisecond apart but fall on different dates. The file is picked
    // from the time passed in, so the second write moves on to a new file by itself.
    state.write(QtDebugMsg, _none, QStringLiteral("before"), at("2021-09-11 23:59:59.999"));
    state.write(QtDebugMsg, _none, QStringLiteral("after"), at("2021-09-12 00:00:00.000"));
    QCOMPARE(state.fileDate, QStringLiteral("2021-09-12"));
    state.closeLogFile();
    QVERIFY(!state.opened);

    // Back to the first date, in a new run: appended again.
    state.write(QtDebugMsg, _none, QStringLiteral("again"), at("2021-09-11 12:00:00.000"));
    state.closeLogFile();

    // Lines stand in the order of writing, not of their times: "again" from 12:00 follows "before"
    // from 23:59:59.999, and both come after what the file held already.
    QCOMPARE(readFile(QStringLiteral("log/log2021-09-11.log")),
             QStringLiteral("earlier run\n2021-09-11 23:59:59.999[:0]Debug:before\n"
                            "2021-09-11 12:00:00.000[:0]Debug:again\n"));
    QCOMPARE(readFile(QStringLiteral("log/log2021-09-12.log")),
             QStringLiteral("2021-09-12 00:00:00.000[:0]Debug:after\n"));
}

void LogFileTest::unwritableFolderLosesMessagesWithoutRetry()
{
    // A plain file named "log" keeps the folder from being made.
    {
        QFile blocker(QStringLiteral("log"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    LogFileState state;
    state.write(QtDebugMsg, _none, QStringLiteral("lost"), at("2021-09-11 10:00:00.000"));
    // `opened` means that the attempt for this date has been made, not that it succeeded; the null
    // stream tells that it failed. Together they keep later messages of the same date from trying
    // again.
    QVERIFY(state.opened);
    QVERIFY(!state.stream);
    // Once the folder could be made, the same date still makes no new attempt...
    QVERIFY(QFile::remove(QStringLiteral("log")));
    state.write(QtDebugMsg, _none, QStringLiteral("lost too"), at("2021-09-11 11:00:00.000"));
    QVERIFY(!QFile::exists(QStringLiteral("log/log2021-09-11.log")));
    // ...but the next date does.
    state.write(QtDebugMsg, _none, QStringLiteral("kept"), at("2021-09-12 00:00:01.000"));
    // Only "kept" is there: messages lost on the day before are not held back and written later.
    QCOMPARE(readFile(QStringLiteral("log/log2021-09-12.log")),
             QStringLiteral("2021-09-12 00:00:01.000[:0]Debug:kept\n"));
}

void LogFileTest::privateAndNeverThroughALink()
{
    // A fresh file is readable by the user only.
    LogFileState state;
    state.write(QtDebugMsg, _none, QStringLiteral("private"), at("2021-09-11 10:00:00.000"));
    struct stat st {};
    QCOMPARE(::stat("log/log2021-09-11.log", &st), 0);
    // The mask drops the file type and keeps the permission bits, with setuid, setgid and sticky
    // among them, so any extra bit fails the comparison.
    QCOMPARE(st.st_mode & 07777, mode_t(0600));
    state.closeLogFile();

    // A link planted where the next file goes is not followed: its target stays untouched.
    QFile target(_dir->filePath(QStringLiteral("victim")));
    QVERIFY(target.open(QIODevice::WriteOnly));
    target.write("untouched\n");
    target.close();
    // The log folder exists from the first write, so link and FIFO can be planted before their
    // dates come up. The target already has content, which would show a truncation as well as an
    // added line.
    QVERIFY(QFile::link(target.fileName(), QStringLiteral("log/log2021-09-12.log")));
    // Opening a FIFO for writing normally waits for a reader, and none exists here, so a plain
    // open would hang the test instead of failing it.
    QVERIFY(::mkfifo("log/log2021-09-13.log", 0600) == 0);
    state.write(QtDebugMsg, _none, QStringLiteral("not through the link"), at("2021-09-12 10:00:00.000"));
    QVERIFY(!state.stream);
    QCOMPARE(readFile(target.fileName()), QStringLiteral("untouched\n"));
    // Nor into a FIFO, which would block the program.
    state.write(QtDebugMsg, _none, QStringLiteral("not into a FIFO"), at("2021-09-13 10:00:00.000"));
    QVERIFY(!state.stream);
}

void LogFileTest::outsideTextStaysOnItsLineEscaped()
{
    // A server's text or a card's name with terminal escape sequences and a forged log line.
    const QString message = QStringLiteral("answer: \x1b]0;owned\x07\x1b[31mred\x7f\n"
                                           "2021-09-11 10:42:07.315[:0]Critical:forged\r")
                            + QChar(0x85) + QChar(0x2028) + QStringLiteral("\tend 歌曲 C:\\x %1");
    const QString shown = QStringLiteral("answer: \\x1b]0;owned\\x07\\x1b[31mred\\x7f\\n"
                                         "2021-09-11 10:42:07.315[:0]Critical:forged\\r\\u0085\\u2028\\tend 歌曲 "
                                         "C:\\x %1");
    const QString line = QStringLiteral("2021-09-11 10:42:07.315[:0]Debug:") + shown + QLatin1Char('\n');
    LogFileState state;
    const QByteArray console =
        stderrOf([&] { state.write(QtDebugMsg, _none, message, at("2021-09-11 10:42:07.315")); });
    QCOMPARE(readFile(QStringLiteral("log/log2021-09-11.log")), line);
    QCOMPARE(QString::fromLocal8Bit(console), line);
    // Before logging is switched on, standard error gets the message alone, escaped the same way.
    const QByteArray before = stderrOf([&] { consoleMessageHandler(QtWarningMsg, _none, message); });
    QCOMPARE(QString::fromLocal8Bit(before), shown + QLatin1Char('\n'));
}

void LogFileTest::serverTextStaysOnItsLineEscaped()
{
    setUpServerTestEnvironment();
    // The answer holds a sequence that clears the terminal, then a line feed and text shaped like
    // a log line of its own.
    HttpTestServer server([](const std::string&) {
        return HttpTestServer::Reply{404, "\x1b[2J\n2020-01-01 00:00:00.000[:0]Debug:forged by the server"};
    });
    RequestServerMgr mgr;
    mgr.setServerHost(QStringLiteral("127.0.0.1"), server.port());
    const QtMessageHandler previous = qInstallMessageHandler(logMessageHandler);
    QByteArray console = stderrOf([&] { mgr.checkNewVersion(); });
    // Put back before the first check: a failing QVERIFY leaves the test at once and would keep
    // the handler installed.
    qInstallMessageHandler(previous);
    // The handler writes through the shared state, which outlives this test, so its file in the
    // temporary folder is closed here.
    logFileState().closeLogFile();
    // A Qt message handler is passed no time, so the file is named after the real date, unlike in
    // the tests above.
    const QString file = QStringLiteral("log/log%1.log").arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    const QString logged = readFile(file);
    QVERIFY2(logged.contains(QStringLiteral("\\x1b[2J\\n2020-01-01")), qPrintable(logged));
    for (const QString& text : {logged, QString::fromLocal8Bit(console)}) {
        QVERIFY(!text.contains(QChar(0x1b)));
        // Escaped, the line feed leaves the forged date in the middle of a line; unescaped, it
        // would start a line with 2020-01-01.
        for (const QString& l : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            QVERIFY2(!l.startsWith(QStringLiteral("2020-01-01")), qPrintable(l));
    }
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(LogFileTest)

#include "test_aboutdialog_logfile.moc"
