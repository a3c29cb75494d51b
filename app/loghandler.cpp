/*
 * Writes each debug, warning, critical and fatal message to standard error and to a daily file
 * under "log" in the current directory. The Qt handler passes the message and the current time to
 * the one process-wide state, whose mutex serialises the writers. The file is opened by the first
 * message that needs it and replaced when the date changes.
 */
#include "app/loghandler.h"

#include <QDir>
#include <QMutexLocker>

#include <cstdio>

namespace {

// Constructed before main runs, closed at process exit.
LogFileState processLogFile;

const char* levelPrefix(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "Debug:";
    case QtWarningMsg:
        return "Warning:";
    case QtCriticalMsg:
        return "Critical:";
    case QtFatalMsg:
        return "Fatal:";
    default:
        return nullptr;  // info messages are not logged
    }
}

}  // namespace

LogFileState& logFileState()
{
    return processLogFile;
}

// Takes no lock itself: write calls it with the mutex held.
void LogFileState::closeLogFile()
{
    opened = false;
    fileDate.clear();
    // The stream goes first, because its last flush still needs the open file behind it.
    stream.reset();  // flushes
    file.reset();    // closes
}

void LogFileState::write(QtMsgType type, const QMessageLogContext& context, const QString& message,
                         const QDateTime& now)
{
    const char* prefix = levelPrefix(type);
    if (!prefix)
        return;
    const QString levelText = QLatin1String(prefix) + message;

    QMutexLocker lock(&mutex);
    const QString today = now.date().toString(QStringLiteral("yyyy-MM-dd"));
    if (opened && today != fileDate)
        closeLogFile();
    if (!opened) {
        // Set before the attempt, so a failed open is not retried for every message, only after
        // the date changes or closeLogFile runs.
        opened = true;
        QDir().mkpath(QStringLiteral("log"));
        fileDate = today;
        file = std::make_unique<QFile>(QStringLiteral("log/log%1.log").arg(fileDate));
        if (file->open(QIODevice::WriteOnly | QIODevice::Append))
            stream = std::make_unique<QTextStream>(file.get());
    }
    if (!stream)
        return;

    // One pass over the placeholders, so that text like %1 inside the message stays as it is.
    const QString line = now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"))
                         + QStringLiteral("[%1:%2]%3\n")
                               .arg(QString::fromUtf8(context.file ? context.file : ""),
                                    QString::number(context.line), levelText);
    std::fputs(line.toLocal8Bit().constData(), stderr);
    *stream << line;
    // Flushed per message, so the lines before a fatal message's abort reach the file.
    stream->flush();
}

void logMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    processLogFile.write(type, context, message, QDateTime::currentDateTime());
}
