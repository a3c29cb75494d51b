#include "ui_support/loghandler.h"

#include "platform/debugger_output.h"
#include "platform/log_text.h"
#include "platform/private_files.h"

#include <QDir>
#include <QMutexLocker>

#include <atomic>
#include <cstdio>
#include <string>

#include <unistd.h>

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

// Every message is written escaped: what it quotes from outside stays on its line and never
// reaches the terminal as an escape sequence.
QString escaped(const QString& message)
{
    return QString::fromStdString(platform::escapeControlCharacters(message.toStdString()));
}

}  // namespace

LogFileState& logFileState()
{
    return processLogFile;
}

void LogFileState::closeLogFile()
{
    opened = false;
    fileDate.clear();
    stream.reset();  // flushes
    file.reset();    // closes
}

void LogFileState::write(QtMsgType type, const QMessageLogContext& context, const QString& message,
                         const QDateTime& now)
{
    const char* prefix = levelPrefix(type);
    if (!prefix)
        return;
    const QString levelText = QLatin1String(prefix) + escaped(message);

    QMutexLocker lock(&mutex);
    const QString today = now.date().toString(QStringLiteral("yyyy-MM-dd"));
    if (opened && today != fileDate)
        closeLogFile();
    if (!opened) {
        opened = true;
        QDir().mkpath(QStringLiteral("log"));
        fileDate = today;
        const QString path = QStringLiteral("log/log%1.log").arg(fileDate);
        // Never through a link planted in its place, and readable by the user only.
        std::string error;
        const int fd = platform::openPrivateFileForAppend(QFile::encodeName(path).toStdString(), error);
        file = std::make_unique<QFile>();
        if (fd >= 0 && file->open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle))
            stream = std::make_unique<QTextStream>(file.get());
        else if (fd < 0)
            std::fprintf(stderr, "log file not opened: %s\n", error.c_str());
        else
            ::close(fd);
    }
    if (!stream)
        return;

    // One pass over the placeholders, so that text like %1 inside the message stays as it is.
    const QString line = now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"))
                         + QStringLiteral("[%1:%2]%3\n")
                               .arg(QString::fromUtf8(context.file ? context.file : ""),
                                    QString::number(context.line), levelText);
    platform::writeDebuggerLine(line.toStdU16String());
    *stream << line;
    stream->flush();
}

void logMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    processLogFile.write(type, context, message, QDateTime::currentDateTime());
}

namespace {
std::atomic<bool> consoleDebug{false};
}  // namespace

void setConsoleDebugMessages(bool on)
{
    consoleDebug = on;
}

bool consoleDebugMessagesWanted(bool debugOption, const QByteArray& loggingRules)
{
    return debugOption || !loggingRules.trimmed().isEmpty();
}

void consoleMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if ((type == QtDebugMsg || type == QtInfoMsg) && !consoleDebug)
        return;
    std::fputs((escaped(message) + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
}
