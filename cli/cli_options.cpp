/*
 * Sorts the command line into a CliOptions in two stages. A single loop first files each argument
 * as an option, the value of the option before it, or a plain word; flags such as sortByNext carry
 * a waiting value over to the next turn. Once the loop is done, the words are split into command,
 * TARGET and NAMEs and held against the command table, so options may stand before or after the
 * command. The first mistake found ends the parsing with its reason in error, and options may then
 * be partly filled. The help and version texts are built here too.
 */
#include "cli/cli_options.h"

#include "platform/codepage.h"

namespace {

// One row of the command table: what the checks in parseCliOptions let a command take. The options
// --by, --folders and --playlist have no column here; those checks compare the command's name
// instead.
struct CommandInfo {
    const char* name;
    bool takesNames;   // NAME... (one or more) after TARGET
    bool recursive;    // takes -r
    bool dryRun;       // takes --dry-run
    // The default lets a row of four values stand for a command with a TARGET; the volumes row
    // gives the fifth value, false.
    bool takesTarget = true;
};

// The values go by position, so a new field belongs at the end with a default. {"rm", true, false,
// true} reads: takes NAMEs, refuses -r, accepts --dry-run, needs a TARGET. The names "order" and
// "sort" are also compared literally in parseCliOptions and must change in both places.
const CommandInfo kCommands[] = {
    {"ls", false, false, true},       {"songs", false, false, true},     {"order", true, false, true},
    {"sort", false, true, true},      {"number", false, true, true},     {"unnumber", false, true, true},
    {"rm", true, false, true},        {"clean", false, true, true},      {"history", false, false, false},
    {"undo", false, false, false},    {"recover", false, false, false},  {"volumes", false, false, false, false},
    {"playlist", false, true, false},
};

// Looks for an exact match, letter case included. The pointer leads into the static table, so it
// stays valid for the whole run; an unknown or empty name gives nullptr.
const CommandInfo* findCommand(const QString& name)
{
    for (const CommandInfo& command : kCommands) {
        if (name == QLatin1String(command.name))
            return &command;
    }
    return nullptr;
}

// An option with a value, "--name VALUE" or "--name=VALUE". True when arg is one of them; with
// "--name" alone the next argument is the value (next set).
bool takeValueOption(const QString& arg, const QString& name, QString& value, bool& given, bool& next)
{
    // The value is left alone here: the caller's loop stores the next argument and clears next.
    if (arg == name) {
        given = next = true;
        return true;
    }
    // The "=" is part of the comparison, so "--byname" is not mistaken for --by and ends up as an
    // unknown option.
    if (!arg.startsWith(name + QLatin1Char('=')))
        return false;
    given = true;
    // For "--by=date" the name has 4 characters, so the value starts at index 5: "date". "--by="
    // gives an empty value with given still set, which lets the caller tell it from an option that
    // was left out.
    value = arg.mid(name.size() + 1);
    return true;
}

} // namespace

// Expects freshly constructed options: fields whose option is absent keep what they held, and a
// code page that is not null counts as given. When an option is repeated, the last value wins.
bool parseCliOptions(const QStringList& args, CliOptions& options, QString& error)
{
    QStringList words;
    bool optionsEnded = false;
    QString sortBy;
    bool sortByGiven = false;
    bool sortByNext = false;
    bool playlistGiven = false;
    bool playlistNext = false;
    bool codePageNext = false;
    for (const QString& arg : args) {
        // Waiting values come before every other test, even the one for "--". So "--by -r" takes
        // "-r" as the ORDER and leaves recursive unset, and "--by --" does not end the options.
        if (sortByNext) {
            sortBy = arg;
            sortByNext = false;
        } else if (playlistNext) {
            options.playlist = arg;
            playlistNext = false;
        } else if (codePageNext) {
            options.codePage = arg;
            codePageNext = false;
        } else if (!optionsEnded && arg == QLatin1String("--codepage")) {
            codePageNext = true;
        } else if (!optionsEnded && arg.startsWith(QLatin1String("--codepage="))) {
            // "--codepage=" is 11 characters long, so the rest is the value. No separate given
            // flag is kept for this option; the check after the loop uses the difference between a
            // null and an empty string.
            options.codePage = arg.mid(11);
        } else if (!optionsEnded && takeValueOption(arg, QStringLiteral("--by"), sortBy, sortByGiven, sortByNext)) {
            // taken; checked once the command is known
        } else if (!optionsEnded
                   && takeValueOption(arg, QStringLiteral("--playlist"), options.playlist, playlistGiven,
                                      playlistNext)) {
            // taken; checked once the command is known
        } else if (!optionsEnded && arg == QLatin1String("--")) {
            // The first "--" is dropped and the arguments after it become words: "rm DIR -- -r"
            // deletes a song called "-r". A second "--" is a word as well.
            optionsEnded = true;
        } else if (!optionsEnded && arg == QLatin1String("-v")) {
            options.verbose = true;
        } else if (!optionsEnded && arg == QLatin1String("--folders")) {
            options.folders = true;
        } else if (!optionsEnded && arg == QLatin1String("-r")) {
            options.recursive = true;
        } else if (!optionsEnded && arg == QLatin1String("--dry-run")) {
            options.dryRun = true;
        } else if (!optionsEnded && (arg == QLatin1String("-h") || arg == QLatin1String("--help"))) {
            options.help = true;
        } else if (!optionsEnded && arg == QLatin1String("--version")) {
            options.version = true;
        } else if (!optionsEnded && arg.startsWith(QLatin1Char('-')) && arg.size() > 1) {
            // A lone "-" does not get here because of the size test and counts as a word. Short
            // options cannot be joined: "-rv" matches neither -r nor -v and is refused. This
            // return is inside the loop, so an unknown option is an error even next to --help.
            error = QStringLiteral("unknown option %1").arg(arg);
            return false;
        } else {
            words.append(arg);
        }
    }
    // Leaves before the checks on values and commands, so "--help" works without a command and
    // "--help --by" is no error.
    if (options.help || options.version)
        return true;
    // Still set after the loop means that --by was the last argument and nothing followed to be
    // its value.
    if (sortByNext) {
        error = QStringLiteral("--by needs an ORDER");
        return false;
    }
    // Catches both forms without a file: "--playlist" at the end of the line, and "--playlist=" or
    // an empty argument after it.
    if (playlistNext || (playlistGiven && options.playlist.isEmpty())) {
        error = QStringLiteral("--playlist needs a FILE");
        return false;
    }
    // A null code page means the option was not given and is fine; empty but not null means it was
    // given without a value.
    if (codePageNext || (!options.codePage.isNull() && options.codePage.isEmpty())) {
        error = QStringLiteral("--codepage needs a code page");
        return false;
    }
    // Tested here so that a misspelt code page is a usage error before any command runs. The empty
    // string is skipped, as it stands for the default.
    if (!options.codePage.isEmpty() && !platform::isKnownCodePage(options.codePage.toStdString())) {
        error = QStringLiteral("unknown code page %1").arg(options.codePage);
        return false;
    }
    if (words.isEmpty()) {
        error = QStringLiteral("no command given");
        return false;
    }
    const CommandInfo* command = findCommand(words.first());
    if (!command) {
        error = QStringLiteral("unknown command %1").arg(words.first());
        return false;
    }
    // From here on words holds just what followed the command. "rm DIR a.mp3 b.mp3" leaves DIR,
    // a.mp3 and b.mp3; the TARGET is taken off next and the rest are NAMEs.
    options.command = words.takeFirst();
    if (!command->takesTarget) {
        if (!words.isEmpty()) {
            error = QStringLiteral("%1 takes no TARGET").arg(options.command);
            return false;
        }
    } else if (words.isEmpty() || words.first().isEmpty()) {
        error = QStringLiteral("%1 needs a TARGET").arg(options.command);
        return false;
    }
    if (command->takesTarget)
        options.target = words.takeFirst();
    // Has to come before the test for missing NAMEs: order normally needs at least one, but with a
    // playlist it must have none, so "order --playlist a.m3u DIR" would otherwise be refused.
    if (playlistGiven) {
        if (options.command != QLatin1String("order")) {
            error = QStringLiteral("--playlist is an option of order only");
            return false;
        }
        if (!words.isEmpty()) {
            error = QStringLiteral("order takes no NAME with --playlist");
            return false;
        }
    } else if (command->takesNames && words.isEmpty()) {
        error = QStringLiteral("%1 needs at least one NAME").arg(options.command);
        return false;
    }
    // The TARGET is already gone from words, so whatever is left is surplus: "ls DIR x" fails
    // here. This also catches a TARGET with an unquoted space, which the shell passes as two
    // words.
    if (!command->takesNames && !words.isEmpty()) {
        error = QStringLiteral("%1 takes no NAME").arg(options.command);
        return false;
    }
    options.names = words;
    // The option itself was accepted in the loop, where the command may not have been seen yet, so
    // its fit is decided here from the table. The same goes for --dry-run below.
    if (options.recursive && !command->recursive) {
        error = QStringLiteral("-r is not an option of %1").arg(options.command);
        return false;
    }
    if (options.dryRun && !command->dryRun) {
        error = QStringLiteral("--dry-run is not an option of %1").arg(options.command);
        return false;
    }
    // The ORDER is parsed after the command is checked, so "ls --by nonsense DIR" is told that
    // --by belongs to sort, not that the order is wrong.
    if (sortByGiven) {
        if (options.command != QLatin1String("sort")) {
            error = QStringLiteral("--by is an option of sort only");
            return false;
        }
        if (!parseSongArrangement(sortBy, options.sortOrder, error))
            return false;
    }
    // Must follow the parsing of --by, since it reads options.sortOrder; without --by it tests the
    // default order.
    if (options.folders) {
        if (options.command != QLatin1String("sort")) {
            error = QStringLiteral("--folders is an option of sort only");
            return false;
        }
        // Folders have no tags; their dates are their entries' times.
        const SongOrder order = options.sortOrder.order;
        // Shuffle is let through by name, whatever arrangementNeedsTags answers for it, because a
        // random order can be given to folders as well.
        if (arrangementNeedsTags(order) && order != SongOrder::Shuffle) {
            error = QStringLiteral("--folders cannot sort by tags");
            return false;
        }
    }
    return true;
}

// Written by hand, not built from kCommands: a new command or option has to be added here as well
// as in the table and the parser.
QString cliUsage()
{
    return QStringLiteral(
        "Usage: kavrin-cli [-v] [--dry-run] [-r] [--codepage CP] COMMAND TARGET [NAME...]\n"
        "       kavrin-cli [-v] [--dry-run] [-r] [--codepage CP] sort [--folders] [--by ORDER] TARGET\n"
        "       kavrin-cli [-v] [--dry-run] [--codepage CP] order --playlist FILE TARGET\n"
        "       kavrin-cli [-v] [-r] [--codepage CP] playlist TARGET\n"
        "       kavrin-cli [-v] history|undo|recover TARGET\n"
        "       kavrin-cli volumes\n"
        "       kavrin-cli --help | --version\n"
        "\n"
        "Commands:\n"
        "  ls TARGET             the folder's entries in on-disk order (sub-folders end in \"/\")\n"
        "  songs TARGET          the folder's songs in on-disk order\n"
        "  order TARGET NAME...  the named songs first, in the given order, then the others; saved\n"
        "                        (with --playlist FILE: in the playlist's order instead of NAMEs);\n"
        "                        a NAME ending in \"/\" names a sub-folder: those named first\n"
        "  sort TARGET           the songs sorted by name (numbers first), or by --by ORDER; saved\n"
        "  number TARGET         every song gets a sequence-number prefix (\"01-\"); saved\n"
        "  unnumber TARGET       every song's sequence-number prefix is stripped; saved\n"
        "  rm TARGET NAME...     the named songs deleted, the others saved in their order\n"
        "  clean TARGET          files that are not songs but players list (macOS's \"._\" AppleDouble\n"
        "                        files, .DS_Store, Thumbs.db, desktop.ini) deleted; the order is kept\n"
        "  history TARGET        the saves recorded for TARGET's volume, newest first\n"
        "  undo TARGET           the newest save of TARGET's volume that still applies undone\n"
        "  recover TARGET        an interrupted save of TARGET's volume put back, and nothing else\n"
        "  playlist TARGET       the folder's songs in on-disk order as an M3U8 playlist (with -r:\n"
        "                        every folder's songs, then its sub-folders', as a player walks them)\n"
        "  volumes               the FAT and exFAT volumes found, mounted or not, one a line: device,\n"
        "                        mount point (\"-\" when not mounted), label, serial number, size in\n"
        "                        bytes, file system (\"FAT12\", \"FAT16\", \"FAT32\" or \"exFAT\")\n"

        "\n"
        "Options:\n"
        "  -v         diagnostics on standard error\n"
        "  -r         sort, number, unnumber, clean: the TARGET folder and every folder below it,\n"
        "             each saved on its own, one line per folder; exit status 1 if any failed\n"
        "             (playlist: the songs of them all, names relative to TARGET)\n"
        "  --dry-run  check the whole save and print the resulting song names in order (clean: the\n"
        "             files it would delete); write nothing (an interrupted save is still put back)\n"
        "  --codepage CP  the code page the card's 8.3 names are written in: CP936 (the default),\n"
        "             CP437, CP850, CP866, CP932, CP949, CP950, ...; bytes it cannot read are\n"
        "             shown as \\xNN\n"
        "  -h, --help  print this help and exit\n"
        "  --version  print the version and exit\n"
        "  --         every later word is a TARGET or NAME, also when it starts with '-'\n"
        "  --by ORDER sort's order: name (the default), natural (numbers inside names as numbers),\n"
        "             pinyin, tags (album, disc, track), artist (then as tags), date (newest\n"
        "             first), date-old, shuffle or shuffle:SEED (the seed is printed on standard\n"
        "             error; the same seed repeats the order), reverse\n"
        "  --folders  sort: the sub-folders sorted as well (by name, natural, pinyin, date,\n"
        "             date-old, shuffle or reverse); with -r every folder's sub-folders\n"
        "  --playlist FILE  order's order: an M3U, M3U8 or PLS playlist's; its entries are matched\n"
        "             by file name, the songs it does not name stay behind in their order; a last\n"
        "             line tells how many entries matched and which were not found\n"
        "\n"
        "TARGET is a folder on a mounted FAT (FAT12, FAT16, FAT32) or exFAT volume\n"
        "(/media/anna/CARSTICK/Music), or a FAT or exFAT image file or block device that is not\n"
        "mounted, optionally followed by ::/ and\n"
        "a folder inside it: card.img is the root, card.img::/Music/Pop the folder Music/Pop. A mounted\n"
        "volume is unmounted for the save and mounted again (as root with umount(2) and mount(2), or\n"
        "by starting its FUSE driver such as mount.exfat-fuse again; else through udisks2, which may\n"
        "ask for a password); a new mount point is told on standard error. A whole-disk image or\n"
        "device with a partition table (disk.img, /dev/sdb) is opened at its one FAT or exFAT\n"
        "partition; DISK@N names its partition N as Linux numbers it (disk.img@2::/Music).\n"
        "NAMEs match song names ignoring the case of ASCII letters.\n"
        "\n"
        "Exit status: 0 success, 1 failure (one line on standard error), 2 usage error.\n"
        "See kavrin-cli(1) for details and examples.\n");
}

// KAVRIN_VERSION must be a macro that expands to a string literal, since the three pieces are
// joined at compile time.
QString cliVersion()
{
    return QStringLiteral("kavrin-cli " KAVRIN_VERSION "\n");
}
