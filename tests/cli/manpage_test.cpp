// The manual pages against the programs: every command and option that "--help" lists has its
// entry in the page and the other way round, the programs accept what they list, the pages render
// without warnings, and --help/--version answer as users expect.
#include "support/fat_image.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

using namespace testsupport;

namespace {

using Names = std::set<std::string>;

std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The option spellings at the start of an item's tag: "-h, --help  print" gives -h and --help,
// "--codepage CP" gives --codepage. "--" alone (end of options) is not an option name.
Names optionsOfTag(std::string tag)
{
    for (char& c : tag) {
        if (c == '[' || c == ']' || c == '|' || c == ',' || c == '=')
            c = ' ';
    }
    Names names;
    static const std::regex option("--?[A-Za-z][A-Za-z0-9-]*");
    std::istringstream words(tag);
    for (std::string word; words >> word;) {
        if (word[0] != '-')
            break;
        if (std::regex_match(word, option))
            names.insert(word);
    }
    return names;
}

// Usage text: the first word of each "  name ..." line under "Commands:" and the option spellings
// of each "  -x ..." line under "Options:", up to the next blank line.
void parseUsage(const std::string& usage, Names& commands, Names& options)
{
    std::string section;
    for (const std::string& line : lines(usage)) {
        if (line.empty() || line[0] != ' ') {
            section = line;
            continue;
        }
        if (line.size() < 3 || line[2] == ' ')
            continue;   // a continued description
        if (section == "Commands:")
            commands.insert(line.substr(2, line.find(' ', 2) - 2));
        else if (section == "Options:")
            for (const std::string& name : optionsOfTag(line))
                options.insert(name);
    }
}

// The visible text of a roff line: macro name, font escapes, quotes and "\-" turned into plain text.
std::string roffText(std::string line)
{
    if (!line.empty() && line[0] == '.')
        line = line.find(' ') == std::string::npos ? std::string() : line.substr(line.find(' ') + 1);
    line = std::regex_replace(line, std::regex(R"(\\f[BIRP])"), "");
    line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
    line = std::regex_replace(line, std::regex(R"(\\&|")"), "");
    return line;
}

// Manual page: the tag (the line after ".TP") of each item under COMMANDS gives a command, under
// OPTIONS its option spellings.
void parsePage(const std::string& page, Names& commands, Names& options)
{
    std::string section;
    bool tagNext = false;
    for (const std::string& line : lines(page)) {
        if (line.rfind(".SH ", 0) == 0) {
            section = roffText(line);
            tagNext = false;
        } else if (line == ".TP") {
            tagNext = true;
        } else if (tagNext) {
            tagNext = false;
            const std::string tag = roffText(line);
            if (section == "COMMANDS")
                commands.insert(tag.substr(0, tag.find(' ')));
            else if (section == "OPTIONS")
                for (const std::string& name : optionsOfTag(tag))
                    options.insert(name);
        }
    }
}

std::string missingFrom(const Names& from, const Names& wanted)
{
    std::string missing;
    for (const std::string& name : wanted)
        if (!from.count(name))
            missing += (missing.empty() ? "" : ", ") + name;
    return missing;
}

struct Program {
    std::string name;
    std::string binary;
    std::string page;   // source path of its manual page
};

const Program kCli{"kavrin-cli", KAVRIN_CLI, KAVRIN_CLI_PAGE};
const Program kGui{"kavrin", KAVRIN_GUI, KAVRIN_GUI_PAGE};

// Runs a program with no display of any kind: --help and --version must not need one.
CmdResult runWithoutDisplay(const std::string& binary, const std::string& argument, bool stderrOnly = false)
{
    std::string command = "exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \"$0\" \"$1\"";
    if (stderrOnly)
        command += " 2>&1 >/dev/null";
    return run({"sh", "-c", command, binary, argument});
}

void expectPageMatchesUsage(const Program& program, Names& commands, Names& options)
{
    const CmdResult help = runWithoutDisplay(program.binary, "--help");
    ASSERT_EQ(help.status, 0) << help.output;
    Names usageCommands, usageOptions;
    parseUsage(help.output, usageCommands, usageOptions);
    const std::string page = readText(program.page);
    ASSERT_FALSE(page.empty()) << "cannot read " << program.page;
    Names pageCommands, pageOptions;
    parsePage(page, pageCommands, pageOptions);

    const std::string where = program.name + " --help and the manual page " + program.page;
    EXPECT_EQ(missingFrom(pageCommands, usageCommands), "")
        << where << ": commands listed by --help but missing from the page (add a .TP item under COMMANDS)";
    EXPECT_EQ(missingFrom(usageCommands, pageCommands), "")
        << where << ": commands in the page that --help does not list";
    EXPECT_EQ(missingFrom(pageOptions, usageOptions), "")
        << where << ": options listed by --help but missing from the page (add a .TP item under OPTIONS)";
    EXPECT_EQ(missingFrom(usageOptions, pageOptions), "")
        << where << ": options in the page that --help does not list";
    EXPECT_TRUE(usageOptions.count("--help") && usageOptions.count("--version")) << help.output;
    commands = usageCommands;
    options = usageOptions;
}

} // namespace

TEST(ManualPage, KavrinCliPageListsEveryCommandAndOptionOfTheUsage)
{
    Names commands, options;
    expectPageMatchesUsage(kCli, commands, options);
    EXPECT_TRUE(commands.count("songs") && commands.count("order")) << "the usage's command list was not found";

    // What the usage lists, the program accepts.
    for (const std::string& command : commands) {
        const CmdResult r = run({kCli.binary, command});
        EXPECT_EQ(r.output.find("unknown command"), std::string::npos) << command << ": " << r.output;
    }
    for (const std::string& option : options) {
        const CmdResult r = run({kCli.binary, option, "songs"});
        EXPECT_EQ(r.output.find("unknown option"), std::string::npos) << option << ": " << r.output;
    }
}

TEST(ManualPage, KavrinPageListsEveryOptionOfTheUsage)
{
    Names commands, options;
    expectPageMatchesUsage(kGui, commands, options);
    EXPECT_TRUE(options.count("--debug"));
}

TEST(ManualPage, PagesRenderWithoutWarnings)
{
    for (const Program& program : {kCli, kGui}) {
        const CmdResult r = run({"sh", "-c", "groff -k -man -ww -z -Tutf8 \"$0\" 2>&1", program.page});
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output, "") << program.page;
    }
}

TEST(ManualPage, HelpAndVersionGoToStandardOutputAndSucceed)
{
    for (const Program& program : {kCli, kGui}) {
        for (const char* help : {"--help", "-h"}) {
            const CmdResult r = runWithoutDisplay(program.binary, help);
            EXPECT_EQ(r.status, 0) << r.output;
            EXPECT_EQ(r.output.rfind("Usage: " + program.name + " ", 0), 0u) << r.output;
            EXPECT_EQ(runWithoutDisplay(program.binary, help, true).output, "") << program.name << " " << help;
        }
        const CmdResult version = runWithoutDisplay(program.binary, "--version");
        EXPECT_EQ(version.status, 0) << version.output;
        EXPECT_EQ(version.output, program.name + " " KAVRIN_VERSION "\n");
        EXPECT_EQ(runWithoutDisplay(program.binary, "--version", true).output, "") << program.name;
    }
    // --help wins wherever it stands, also after a command.
    const CmdResult r = run({kCli.binary, "songs", "--help"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.rfind("Usage: kavrin-cli ", 0), 0u) << r.output;
}
