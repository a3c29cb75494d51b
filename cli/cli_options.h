#pragma once
// The command line of kavrin-cli.
#include "library/songorders.h"

#include <QString>
#include <QStringList>

struct CliOptions {
    bool verbose = false;   // -v: diagnostics on standard error
    bool dryRun = false;    // --dry-run: print the result, write nothing
    bool help = false;      // -h, --help: print the usage and exit
    bool version = false;   // --version: print the version and exit
    bool recursive = false; // -r: the TARGET folder and every folder below it, each on its own
    QString codePage;       // --codepage CP: the code page of 8.3 names (empty: the default)
    QString command;
    QString target;
    QStringList names;
    SongArrangement sortOrder;   // sort --by ORDER (the sort by name when not given)
    QString playlist;            // order --playlist FILE: the songs in the playlist's order
    bool folders = false;        // sort --folders: the sub-folders sorted too
};

// Fills options from argv (without the program name). False with a reason on a usage error.
// With --help or --version no command is needed.
bool parseCliOptions(const QStringList& args, CliOptions& options, QString& error);

QString cliUsage();
// "kavrin-cli VERSION" and a line feed.
QString cliVersion();
