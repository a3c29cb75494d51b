#pragma once
// The command line: kavrin [--debug] [--lang zh|en] [TARGET...], or kavrin --help | --version. Whatever the parser
// cannot read is ignored. A single dash (-debug) is a group of one-letter options, not --debug.
#include <QStringList>

struct StartupOptions {
    bool debug = false;
    bool help = false;      // -h, --help: print the usage and exit, no window
    bool version = false;   // --version: print the version and exit, no window
    QString lang;           // --lang: "zh" or "en"; empty: the system's language
    QStringList targets;   // image files or block devices, optionally with "::/folder"
};

// arguments: the program's arguments, the program name first.
StartupOptions parseStartupOptions(const QStringList& arguments);
// The same from main's argv, before any application object exists.
StartupOptions parseStartupOptions(int argc, char* argv[]);

// The texts --help and --version print, each ending in a line feed.
QString startupUsage();
QString startupVersion();
