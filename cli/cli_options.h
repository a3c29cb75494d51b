#pragma once
// The command line of kavrin-cli.
#include "library/songorders.h"

#include <QString>
#include <QStringList>

struct CliOptions {
    bool verbose = false;   // -v: diagnostics on standard error
    bool dryRun = false;    // --dry-run: print the result, write nothing
    QString command;
    QString target;
    QStringList names;
    SongArrangement sortOrder;   // sort --by ORDER (the sort by name when not given)
};

// Fills options from argv (without the program name). False with a reason on a usage error.
bool parseCliOptions(const QStringList& args, CliOptions& options, QString& error);

QString cliUsage();
