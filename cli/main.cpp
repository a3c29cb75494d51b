// kavrin-cli: lists a FAT32 folder's songs in on-disk order and saves a new order, names and
// deletions through the same save as the window.
#include "cli/cli_commands.h"
#include "cli/cli_options.h"
#include "cli/cli_output.h"
#include "fat/engine_settings.h"
#include "platform/process_heap.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    platform::keepHeapForLargeLists();
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();

    CliOptions options;
    QString error;
    if (!parseCliOptions(args, options, error)) {
        // The mistake and where to look, not the whole help: it would push the mistake off the screen.
        std::fprintf(stderr, "kavrin-cli: %s\nTry 'kavrin-cli --help' for more information.\n",
                     error.toUtf8().constData());
        return 2;
    }
    if (options.help || options.version) {
        const QString text = options.help ? cliUsage() : cliVersion();
        std::fputs(text.toUtf8().constData(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    setupDiagnostics(options.verbose);
    if (!options.codePage.isEmpty())
        fat::setShortNameCodePage(options.codePage.toStdString());
    return runCliCommand(options);
}
