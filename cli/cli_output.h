#pragma once
// Where kavrin-cli's output goes: results on standard output, one failure line on standard error,
// diagnostics (the engine's and the library's) on standard error only with -v.
#include <QString>

// Routes the engine's and Qt's diagnostics: to standard error when verbose, else nowhere.
void setupDiagnostics(bool verbose);

void printLine(const QString& text);
// "kavrin-cli: " and text on standard error.
void printError(const QString& text);
