#pragma once
// The command line: kavrin [--debug] [TARGET...]. Only --debug is an option; whatever the parser
// cannot read is ignored. A single dash (-debug) is a group of one-letter options, not --debug.
#include <QStringList>

struct StartupOptions {
    bool debug = false;
    QStringList targets;   // image files or block devices, optionally with "::/folder"
};

// arguments: the program's arguments, the program name first.
StartupOptions parseStartupOptions(const QStringList& arguments);
