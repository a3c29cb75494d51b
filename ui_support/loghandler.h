#pragma once
// The diagnostic log file: once the user switches logging on (about dialog), every debug,
// warning, critical and fatal message goes to "log/log<yyyy-MM-dd>.log" in the working
// directory, one file per local date, appended to and flushed line by line.
#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QString>
#include <QTextStream>
#include <QtGlobal>

#include <memory>

struct LogFileState {
    bool opened = false;  // a file was set up for fileDate (also when opening it failed)
    QMutex mutex;         // held for the whole handling of one message
    QString fileDate;     // "yyyy-MM-dd"
    std::unique_ptr<QFile> file;
    std::unique_ptr<QTextStream> stream;  // none while no file could be opened

    ~LogFileState() { closeLogFile(); }

    // Flushes and closes the current file; the next message opens the file of its date.
    void closeLogFile();
    // Writes one message as of the local time `now`.
    void write(QtMsgType type, const QMessageLogContext& context, const QString& message,
               const QDateTime& now);
};

// The process-wide state behind logMessageHandler.
LogFileState& logFileState();

// The message handler that writes the log file; installed by the about dialog.
void logMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

// Until logging is switched on: messages to standard error, escaped like the log's lines; debug
// and info messages only after setConsoleDebugMessages(true).
void consoleMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);
// Whether consoleMessageHandler writes debug and info messages (off at start).
void setConsoleDebugMessages(bool on);
// The window writes its debug messages on standard error when started with --debug or when the
// user chose the messages with QT_LOGGING_RULES (which the toolkit applies before the handler).
bool consoleDebugMessagesWanted(bool debugOption, const QByteArray& loggingRules);
