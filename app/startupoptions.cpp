#include "app/startupoptions.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

StartupOptions parseStartupOptions(const QStringList& arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption debugOption(QStringLiteral("debug"));
    parser.addOption(debugOption);
    parser.parse(arguments);   // the result is not checked: unknown options are ignored
    StartupOptions options;
    options.debug = parser.isSet(debugOption);
    options.targets = parser.positionalArguments();
    return options;
}
