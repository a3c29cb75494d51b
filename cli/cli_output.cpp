/*
 * Prints results and errors as UTF-8 and installs the handlers that either pass diagnostics to
 * standard error or drop them.
 */
#include "cli/cli_output.h"

#include "fat/fat_log.h"
#include "platform/log_text.h"

#include <QtGlobal>

#include <cstdio>
#include <string>

namespace {

void engineToStderr(const std::string& text)
{
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

void qtToStderr(QtMsgType, const QMessageLogContext&, const QString& message)
{
    std::fprintf(stderr, "%s\n", platform::escapeControlCharacters(message.toStdString()).c_str());
    std::fflush(stderr);
}

// An empty handler is needed for silence: installing a null one would bring back Qt's default,
// which prints.
void qtSilent(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

void setupDiagnostics(bool verbose)
{
    if (verbose) {
        fatlog::setSink(engineToStderr);
        qInstallMessageHandler(qtToStderr);
    } else {
        fatlog::setSink(nullptr);
        qInstallMessageHandler(qtSilent);
    }
}

void printLine(const QString& text)
{
    std::fprintf(stdout, "%s\n", text.toUtf8().constData());
}

void printError(const QString& text)
{
    // Flushing first keeps earlier result lines ahead of the error when both streams share a
    // terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "kavrin-cli: %s\n", text.toUtf8().constData());
}
