/*
 * Turns the command line into a StartupOptions value and supplies the help and version texts. The
 * argv overload only converts the arguments and hands them to the list overload, so both read a
 * command line by the same rules. Neither needs an application object.
 */
#include "app/startupoptions.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

StartupOptions parseStartupOptions(const QStringList& arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption debugOption(QStringLiteral("debug"));
    const QCommandLineOption helpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption versionOption(QStringLiteral("version"));
    // The value name makes the option take an argument: in "--lang en card.img", "en" becomes the
    // language and only "card.img" is a target. Without it "en" would be a target too.
    const QCommandLineOption langOption(QStringLiteral("lang"), QString(), QStringLiteral("language"));
    parser.addOptions({debugOption, helpOption, versionOption, langOption});
    parser.parse(arguments);   // the result is not checked: unknown options are ignored
    StartupOptions options;
    options.debug = parser.isSet(debugOption);
    options.help = parser.isSet(helpOption);
    options.version = parser.isSet(versionOption);
    // Empty when --lang is absent; the text is not checked here.
    options.lang = parser.value(langOption);
    options.targets = parser.positionalArguments();
    return options;
}

StartupOptions parseStartupOptions(int argc, char* argv[])
{
    // The program name is kept, since the parser skips the first entry.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return parseStartupOptions(arguments);
}

QString startupUsage()
{
    return QStringLiteral(
        "Usage: kavrin [--debug] [--lang zh|en] [TARGET...]\n"
        "       kavrin --help | --version\n"
        "\n"
        "Shows the songs of a FAT or exFAT folder in the order a player plays them and saves a new order.\n"
        "TARGET is an image file or block device, optionally followed by ::/ and a folder inside it\n"
        "(card.img::/Music); the first FAT32 one is opened at start. A whole-disk image or device\n"
        "is opened at its one FAT or exFAT partition; DISK@N names its partition N\n"
        "(disk.img@2::/Music).\n"
        "\n"
        "Options:\n"
        "  --debug      print the diagnostics on standard error and send the update server's\n"
        "               requests to 127.0.0.1 port 80\n"
        "  --lang zh|en show the window in Chinese or English (default: the system's language)\n"
        "  -h, --help   print this help and exit\n"
        "  --version    print the version and exit\n"
        "\n"
        "See kavrin(1); kavrin-cli(1) does the same from the command line.\n");
}

QString startupVersion()
{
    // KAVRIN_VERSION must be a string literal, as it is joined to its neighbours at compile time.
    return QStringLiteral("kavrin " KAVRIN_VERSION "\n");
}
