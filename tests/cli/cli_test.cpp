// kavrin-cli run as a program on real FAT32 images: output, exit status, and the image read back
// with mtools and checked with fsck.fat.
#include "fat/journal/undo_record.h"
#include "fat/volume_access.h"
#include "library/musicfilemgr.h"
#include "library/savelist.h"
#include "platform/fuse_driver.h"

#include "engine_fixture.h"
#include "support/exfat_image.h"
#include "support/fat_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <csignal>
#include <chrono>
#include <spawn.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace testsupport;

namespace {

class Cli : public ::testing::Test {
protected:
    TempDir dir;
    std::string img = dir.file("card.img");
    std::map<std::string, std::string> contents;   // file name in the folder -> content
    std::string folder = "/";

    // The undo records of this test's saves are kept in its own folder.
    void SetUp() override { ::setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1); }

    CmdResult cli(std::vector<std::string> args)
    {
        args.insert(args.begin(), KAVRIN_CLI);
        return run(args);
    }
    void put(const std::string& name)
    {
        const std::string data = "content of " + name + std::string(name.size() * 97 % 3000, 'x');
        putFile(img, folder + name, data);
        contents[name] = data;
    }
    std::vector<std::string> onDisk() { return listDir(img, folder); }
    struct OrderCase {
        const char* order;
        std::vector<std::string> expected;
    };
    // sort --by ORDER --dry-run on target prints the expected order for each case.
    void expectDryRunOrders(const std::string& target, const std::vector<OrderCase>& cases)
    {
        for (const OrderCase& c : cases) {
            CmdResult dry = cli({"sort", "--by", c.order, "--dry-run", target});
            EXPECT_EQ(dry.status, 0) << dry.output;
            EXPECT_EQ(lines(dry.output), c.expected) << c.order;
        }
    }
    // Files of the folder (no sub-folders), in on-disk order.
    std::vector<std::string> filesOnDisk()
    {
        std::vector<std::string> files;
        for (const std::string& n : onDisk())
            if (n.back() != '/')
                files.push_back(n);
        return files;
    }
    void expectCleanAndUnchanged(const std::map<std::string, std::string>& renamed = {})
    {
        std::string report;
        EXPECT_TRUE(fsckClean(img, &report)) << report;
        for (const auto& [name, data] : contents) {
            auto it = renamed.find(name);
            EXPECT_EQ(readFile(img, folder + (it == renamed.end() ? name : it->second)), data) << name;
        }
    }
    // A failure: status 1, exactly one line, on standard error, beginning "kavrin-cli: ".
    static void expectOneLineFailure(const CmdResult& r, const std::string& about)
    {
        EXPECT_EQ(r.status, 1) << r.output;
        const auto out = lines(r.output);
        ASSERT_EQ(out.size(), 1u) << r.output;
        EXPECT_EQ(out[0].rfind("kavrin-cli: ", 0), 0u) << r.output;
        EXPECT_NE(out[0].find(about), std::string::npos) << r.output;
    }
};

} // namespace

// A usage error: one line naming the mistake and a hint to --help, not the whole help.
TEST_F(Cli, UsageErrorsExitTwoWithOneLineAndAHint)
{
    ASSERT_TRUE(makeFat32Image(img));
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, ""},
        {{"frob", img}, "frob"},
        {{"ls"}, ""},
        {{"rm", img}, ""},
        {{"order", img}, ""},
        {{"sort", img, "extra"}, ""},
        {{"-x", "ls", img}, "-x"},
        {{"--dry-run"}, ""},
    };
    for (const auto& [args, named] : cases) {
        CmdResult r = cli(args);
        EXPECT_EQ(r.status, 2) << r.output;
        const auto out = lines(r.output);
        ASSERT_EQ(out.size(), 2u) << r.output;
        EXPECT_EQ(out[0].rfind("kavrin-cli: ", 0), 0u) << r.output;
        EXPECT_NE(out[0].find(named), std::string::npos) << r.output;
        EXPECT_EQ(out[1], "Try 'kavrin-cli --help' for more information.") << r.output;
        EXPECT_EQ(r.output.find("Usage:"), std::string::npos) << r.output;
    }
}

TEST_F(Cli, LsAndSongsShowTheOnDiskOrder)
{
    ASSERT_TRUE(makeFat32Image(img, {"-s", "1", "-n", "CARD"}));
    put("zeta.mp3");
    put("cover.jpg");
    put("temp.mp3");
    makeDir(img, "/Sub Folder");
    put("A Long Name Of Fourteen.flac");
    put("晴天.wav");
    put("notes.txt");
    deleteFile(img, "/temp.mp3");   // deleted entries between live ones
    contents.erase("temp.mp3");
    makeDir(img, "/Sub Folder/Deeper");
    putFile(img, "/Sub Folder/Deeper/in.ogg", "x");

    CmdResult ls = cli({"ls", img});
    EXPECT_EQ(ls.status, 0) << ls.output;
    EXPECT_EQ(lines(ls.output), onDisk());
    EXPECT_EQ(lines(ls.output), (std::vector<std::string>{"zeta.mp3", "cover.jpg", "Sub Folder/",
                                                          "A Long Name Of Fourteen.flac", "晴天.wav", "notes.txt"}));

    CmdResult songs = cli({"songs", img + "::/"});
    EXPECT_EQ(songs.status, 0) << songs.output;
    EXPECT_EQ(lines(songs.output), (std::vector<std::string>{"zeta.mp3", "A Long Name Of Fourteen.flac", "晴天.wav"}));

    CmdResult deep = cli({"ls", img + "::/Sub Folder/Deeper"});
    EXPECT_EQ(deep.status, 0) << deep.output;
    EXPECT_EQ(lines(deep.output), std::vector<std::string>{"in.ogg"});
}

TEST_F(Cli, OrderPutsTheNamedSongsFirst)
{
    ASSERT_TRUE(makeFat32Image(img));
    makeDir(img, "/Music");
    folder = "/Music/";
    for (const char* n : {"a.mp3", "cover.jpg", "b.mp3", "c.mp3", "歌.mp3", "d.mp3"})
        put(n);

    // ASCII case does not matter; an unknown name and a second use of a name take nothing.
    CmdResult r = cli({"order", img + "::/Music", "D.MP3", "nothing.mp3", "歌.mp3", "b.mp3", "d.mp3"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "");   // the engine and the library are silent without -v
    EXPECT_EQ(filesOnDisk(), (std::vector<std::string>{"d.mp3", "歌.mp3", "b.mp3", "a.mp3", "c.mp3", "cover.jpg"}));
    expectCleanAndUnchanged();

    CmdResult verbose = cli({"-v", "order", img + "::/Music", "a.mp3"});
    ASSERT_EQ(verbose.status, 0) << verbose.output;
    EXPECT_NE(verbose.output.find("Data flushed to device successfully!"), std::string::npos) << verbose.output;
    EXPECT_NE(verbose.output.find("MusicFileMgr::saveToDisk() end."), std::string::npos) << verbose.output;
    EXPECT_EQ(filesOnDisk().front(), "a.mp3");
}

TEST_F(Cli, SortAndDryRun)
{
    ASSERT_TRUE(makeFat32Image(img));
    for (const char* n : {"10-b.mp3", "x.mp3", "9-a.mp3", "readme.txt", "1-z.mp3", "01-y.mp3"})
        put(n);
    // 1-z and 01-y have equal numbers: the rest of the names decides.
    const std::vector<std::string> sorted{"01-y.mp3", "1-z.mp3", "9-a.mp3", "10-b.mp3", "x.mp3"};

    const std::vector<uint8_t> before = readHostFile(img);
    CmdResult dry = cli({"sort", "--dry-run", img});
    ASSERT_EQ(dry.status, 0) << dry.output;
    EXPECT_EQ(lines(dry.output), sorted);
    EXPECT_EQ(readHostFile(img), before);

    CmdResult r = cli({"sort", img});
    ASSERT_EQ(r.status, 0) << r.output;
    std::vector<std::string> expected = sorted;
    expected.push_back("readme.txt");
    EXPECT_EQ(filesOnDisk(), expected);
    expectCleanAndUnchanged();
}

TEST_F(Cli, NumberAndUnnumberAHundredSongs)
{
    ASSERT_TRUE(makeFat32Image(img, {"-s", "1"}));
    makeDir(img, "/Many");
    folder = "/Many/";
    std::vector<std::string> original;
    for (int i = 0; i < 100; ++i) {
        const std::string name = (i % 3 == 0 ? "歌曲 " : "Song number ") + std::to_string(100 - i) + ".mp3";
        put(name);
        original.push_back(name);
    }
    put("cover.jpg");

    CmdResult dry = cli({"--dry-run", "number", img + "::/Many"});
    ASSERT_EQ(dry.status, 0) << dry.output;
    EXPECT_EQ(lines(dry.output).front(), "001-" + original.front());

    CmdResult r = cli({"number", img + "::/Many"});
    ASSERT_EQ(r.status, 0) << r.output;
    std::vector<std::string> numbered;
    std::map<std::string, std::string> renamed;
    for (size_t i = 0; i < original.size(); ++i) {
        std::string number = std::to_string(i + 1);
        number.insert(0, 3 - number.size(), '0');
        numbered.push_back(number + "-" + original[i]);
        renamed[original[i]] = numbered.back();
    }
    std::vector<std::string> expected = numbered;
    expected.push_back("cover.jpg");
    EXPECT_EQ(filesOnDisk(), expected);
    expectCleanAndUnchanged(renamed);

    CmdResult back = cli({"unnumber", img + "::/Many"});
    ASSERT_EQ(back.status, 0) << back.output;
    expected = original;
    expected.push_back("cover.jpg");
    EXPECT_EQ(filesOnDisk(), expected);
    expectCleanAndUnchanged();
}

TEST_F(Cli, RmDeletesTheNamedSongs)
{
    ASSERT_TRUE(makeFat32Image(img, {"-s", "1"}));
    for (const char* n : {"a.mp3", "big.mp3", "cover.jpg", "c.mp3", "d.mp3"})
        put(n);
    putFile(img, "/big.mp3", std::string(20000, 'B'));   // many clusters to free
    contents["big.mp3"] = std::string(20000, 'B');

    const std::vector<uint8_t> before = readHostFile(img);
    expectOneLineFailure(cli({"rm", img, "a.mp3", "nothing.mp3"}), "nothing.mp3");
    EXPECT_EQ(readHostFile(img), before);

    CmdResult dry = cli({"rm", "--dry-run", img, "BIG.mp3"});
    ASSERT_EQ(dry.status, 0) << dry.output;
    EXPECT_EQ(lines(dry.output), (std::vector<std::string>{"a.mp3", "c.mp3", "d.mp3"}));
    EXPECT_EQ(readHostFile(img), before);

    CmdResult r = cli({"rm", img, "BIG.mp3", "c.mp3"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(filesOnDisk(), (std::vector<std::string>{"a.mp3", "d.mp3", "cover.jpg"}));
    contents.erase("big.mp3");
    contents.erase("c.mp3");
    expectCleanAndUnchanged();   // fsck would report the freed clusters as lost if they were not
}

TEST_F(Cli, BadInputFailsWithOneLineAndChangesNothing)
{
    ASSERT_TRUE(makeFat32Image(img));
    put("a.mp3");
    put(std::string(250, 'n') + ".mp3");   // numbering makes it 256 characters long
    const std::vector<uint8_t> before = readHostFile(img);

    const std::string blank = dir.file("blank.img");   // no file system at all
    writeHostFile(blank, std::vector<uint8_t>(16u << 20, 0));

    struct Case { std::vector<std::string> args; std::string about; };
    const Case cases[] = {
        {{"songs", dir.file("missing.img")}, "missing.img"},
        {{"ls", dir.file("missing.img") + "::/Music"}, "missing.img"},
        {{"sort", blank}, "no FAT file system"},
        {{"ls", img + "::/NoSuchFolder"}, "NoSuchFolder"},
        {{"sort", img + "::/NoSuchFolder"}, "NoSuchFolder"},
        {{"number", img}, "nnnn"},
        {{"number", "--dry-run", img}, "255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        expectOneLineFailure(cli(c.args), c.about);
    }
    EXPECT_EQ(readHostFile(img), before);
}

TEST_F(Cli, RenamesOntoNamesThatLaterRenamesFreeSucceed)
{
    ASSERT_TRUE(makeFat32Image(img));
    put("a.mp3");
    put("1-a.mp3");   // numbering a.mp3 (first of 2) gives 1-a.mp3, which is free only once 1-a.mp3 is renamed
    CmdResult r = cli({"number", img});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(filesOnDisk(), (std::vector<std::string>{"1-a.mp3", "2-1-a.mp3"}));
    expectCleanAndUnchanged({{"a.mp3", "1-a.mp3"}, {"1-a.mp3", "2-1-a.mp3"}});
}

TEST_F(Cli, EightDotThreeNamesKeepTheirCaseThroughNumberingAndStripping)
{
    ASSERT_TRUE(makeFat32Image(img));
    put("VIDEO.WMV");
    put("SONG.MP3");
    patchShortEntry(img, "VIDEO   WMV", "VIDEO   WMV", 0x08);   // base shown lower-case
    patchShortEntry(img, "SONG    MP3", "SONG    MP3", 0x10);   // extension shown lower-case
    const std::vector<std::string> shown = {"video.WMV", "SONG.mp3"};
    EXPECT_EQ(lines(cli({"songs", img}).output), shown);
    ASSERT_EQ(cli({"number", img}).status, 0);
    EXPECT_EQ(lines(cli({"songs", img}).output), (std::vector<std::string>{"1-video.WMV", "2-SONG.mp3"}));
    ASSERT_EQ(cli({"unnumber", img}).status, 0);
    EXPECT_EQ(lines(cli({"songs", img}).output), shown);
    EXPECT_EQ(onDisk(), shown);   // as mtools reads the case byte
    expectCleanAndUnchanged({{"VIDEO.WMV", "video.WMV"}, {"SONG.MP3", "SONG.mp3"}});
}

// --codepage names the code page of the card's 8.3-only names: the bytes 0x9A 0x58 are one
// character in CP936 and "ÜX" in CP437. The names listed, matched and written all follow it.
TEST_F(Cli, TheCodePageDecidesHowEightDotThreeNamesRead)
{
    ASSERT_TRUE(makeFat32Image(img));
    put("AX.MP3");
    put("B.MP3");
    patchShortEntry(img, "AX      MP3", "\x9AX      MP3");
    const std::string inCp936 = "\xE6\xAD\x91.MP3";   // U+6B51
    const std::string inCp437 = "\xC3\x9CX.MP3";       // U+00DC X
    const std::vector<uint8_t> before = readHostFile(img);

    struct Case { std::vector<std::string> args; std::vector<std::string> shown; };
    const Case cases[] = {
        {{"songs", img}, {inCp936, "B.MP3"}},
        {{"--codepage", "CP936", "ls", img}, {inCp936, "B.MP3"}},
        {{"--codepage", "CP437", "songs", img}, {inCp437, "B.MP3"}},
        {{"--codepage=CP437", "ls", img}, {inCp437, "B.MP3"}},
        {{"--codepage", "CP437", "--dry-run", "rm", img, inCp437}, {"B.MP3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const CmdResult r = cli(c.args);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(lines(r.output), c.shown);
    }
    // A name is looked for as the code page shows it.
    expectOneLineFailure(cli({"--codepage", "CP437", "rm", img, inCp936}), inCp936);
    expectOneLineFailure(cli({"rm", img, inCp437}), inCp437);
    EXPECT_EQ(readHostFile(img), before);

    // Numbered under CP437, the name keeps its bytes: CP850 (mtools) reads 0x9A as "Ü" too.
    ASSERT_EQ(cli({"--codepage", "CP437", "number", img}).status, 0);
    EXPECT_EQ(lines(cli({"--codepage", "CP437", "songs", img}).output),
              (std::vector<std::string>{"1-" + inCp437, "2-B.MP3"}));
    EXPECT_EQ(onDisk(), (std::vector<std::string>{"1-" + inCp437, "2-B.MP3"}));
    std::string report;
    EXPECT_TRUE(fsckClean(img, &report)) << report;
    EXPECT_EQ(readFile(img, "/2-B.MP3"), contents["B.MP3"]);
}

TEST_F(Cli, ADryRunFailsWhereTheSaveFailsAndNeitherWrites)
{
    ASSERT_TRUE(makeFat32Image(img));
    for (const char* name : {"01-a.mp3", "02-a.mp3", "b.mp3", "locked.mp3"})
        put(name);
    ASSERT_EQ(run({"mattrib", "-i", img, "+r", "::/locked.mp3"}).status, 0);
    const std::vector<uint8_t> before = readHostFile(img);

    struct Case { std::vector<std::string> args; std::string about; };
    const Case cases[] = {
        {{"unnumber", img}, "would both be named \"a.mp3\""},   // stripping gives two a.mp3
        {{"rm", img, "locked.mp3"}, "read-only"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> dryArgs = c.args;
        dryArgs.insert(dryArgs.begin() + 1, "--dry-run");
        SCOPED_TRACE(c.args[0]);
        const CmdResult dry = cli(dryArgs);
        const CmdResult real = cli(c.args);
        expectOneLineFailure(dry, c.about);
        expectOneLineFailure(real, c.about);
        EXPECT_EQ(dry.output, real.output);
        EXPECT_EQ(readHostFile(img), before);
    }
}

TEST_F(Cli, SortByTheOtherOrders)
{
    ASSERT_TRUE(makeFat32Image(img));
    for (const char* name : {"Track 10.mp3", "track 2.mp3", "Track 1.mp3", "北京.mp3", "阿里.mp3"})
        put(name);
    const std::vector<OrderCase> cases = {
        {"natural", {"Track 1.mp3", "track 2.mp3", "Track 10.mp3", "北京.mp3", "阿里.mp3"}},
        {"pinyin", {"阿里.mp3", "北京.mp3", "Track 1.mp3", "track 2.mp3", "Track 10.mp3"}},
        {"reverse", {"阿里.mp3", "北京.mp3", "Track 1.mp3", "track 2.mp3", "Track 10.mp3"}},
    };
    expectDryRunOrders(img, cases);
    CmdResult saved = cli({"sort", "--by=natural", img});
    EXPECT_EQ(saved.status, 0) << saved.output;
    EXPECT_EQ(filesOnDisk(), cases[0].expected);
    expectCleanAndUnchanged();

    // A shuffle prints its seed; the seed given again repeats the order.
    CmdResult first = cli({"sort", "--by", "shuffle", "--dry-run", img});
    ASSERT_EQ(first.status, 0) << first.output;
    std::vector<std::string> shuffled = lines(first.output);
    const auto seedLine = std::find_if(shuffled.begin(), shuffled.end(),
                                       [](const std::string& l) { return l.rfind("shuffle seed: ", 0) == 0; });
    ASSERT_NE(seedLine, shuffled.end()) << first.output;
    const std::string seed = seedLine->substr(14);
    shuffled.erase(seedLine);
    CmdResult again = cli({"sort", "--by", "shuffle:" + seed, "--dry-run", img});
    EXPECT_EQ(lines(again.output), shuffled) << again.output;

    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"sort", "--by", "size", img}, {"sort", img, "--by"}, {"ls", "--by", "name", img},
             {"sort", "--by=shuffle:x", img}}) {
        CmdResult r = cli(bad);
        EXPECT_EQ(r.status, 2) << r.output;
    }
    EXPECT_EQ(filesOnDisk(), cases[0].expected);
}

TEST_F(Cli, SortByTagsAndByDateReadTheFiles)
{
    ASSERT_TRUE(makeFat32Image(img));
    makeDir(img, "/Album");
    const struct {
        const char* name;
        const char* track;   // empty: no tags
        const char* stamp;   // modification time, touch -d
    } songs[] = {
        {"a.mp3", "3", "2021-01-01 10:00"}, {"b.mp3", "1", "2023-06-01 10:00"},
        {"c.mp3", "2", "2022-03-01 10:00"}, {"10-x.mp3", "", "2020-01-01 10:00"},
        {"9-x.mp3", "", "2024-01-01 10:00"},
    };
    for (const auto& song : songs) {
        const std::string path = dir.file(song.name);
        ASSERT_EQ(run({"sox", "-n", "-r", "8000", "-c", "1", path, "synth", "0.2", "sine", "300"}).status, 0);
        if (*song.track) {
            ASSERT_EQ(run({"id3v2", "-A", "Album", "-T", song.track, path}).status, 0);
        }
        ASSERT_EQ(run({"touch", "-d", song.stamp, path}).status, 0);
        // -m keeps the file's modification time on the image.
        CmdResult r = run({"mcopy", "-m", "-i", img, path, std::string("::/Album/") + song.name});
        ASSERT_EQ(r.status, 0) << r.output;
    }
    const std::string target = img + "::/Album";
    const std::vector<OrderCase> cases = {
        {"tags", {"b.mp3", "c.mp3", "a.mp3", "9-x.mp3", "10-x.mp3"}},
        {"date", {"9-x.mp3", "b.mp3", "c.mp3", "a.mp3", "10-x.mp3"}},
        {"date-old", {"10-x.mp3", "a.mp3", "c.mp3", "b.mp3", "9-x.mp3"}},
    };
    expectDryRunOrders(target, cases);
    CmdResult saved = cli({"sort", "--by", "tags", target});
    EXPECT_EQ(saved.status, 0) << saved.output;
    EXPECT_EQ(listDir(img, "/Album"), cases[0].expected);
    std::string report;
    EXPECT_TRUE(fsckClean(img, &report)) << report;
}

namespace {

// The lines of r's output that contain text.
size_t countLinesWith(const CmdResult& r, const std::string& text)
{
    const auto out = lines(r.output);
    return static_cast<size_t>(std::count_if(out.begin(), out.end(), [&](const std::string& line) {
        return line.find(text) != std::string::npos;
    }));
}

} // namespace

// history lists the saves newest first; undo gives the image back byte for byte, newest first,
// and refuses, writing nothing, after a later change or when nothing is left to undo.
TEST_F(Cli, HistoryAndUndo)
{
    ASSERT_TRUE(makeFat32Image(img, {"-s", "1"}));
    makeDir(img, "/Music");
    folder = "/Music/";
    for (const char* n : {"c.mp3", "a.mp3", "A song with a rather long name.mp3", "b.mp3", "notes.txt"})
        put(n);
    const std::string music = img + "::/Music";
    const std::vector<uint8_t> original = readHostFile(img);

    CmdResult none = cli({"history", img});
    EXPECT_EQ(none.status, 0) << none.output;
    EXPECT_EQ(lines(none.output), std::vector<std::string>{"no saves of this volume are recorded"});
    expectOneLineFailure(cli({"undo", img}), "no save");

    ASSERT_EQ(cli({"number", music}).status, 0);   // renames that grow the folder
    const std::vector<uint8_t> numbered = readHostFile(img);
    ASSERT_EQ(cli({"rm", music, "2-a.mp3"}).status, 0);

    CmdResult history = cli({"history", music});
    ASSERT_EQ(history.status, 0) << history.output;
    auto out = lines(history.output);
    ASSERT_EQ(out.size(), 2u) << history.output;
    EXPECT_NE(out[0].find("/Music: 3 songs in order; deleted 1 (2-a.mp3)"), std::string::npos) << out[0];
    EXPECT_NE(out[1].find("/Music: 4 songs in order; renamed 4 (c.mp3 -> 1-c.mp3"), std::string::npos) << out[1];

    CmdResult undo = cli({"undo", img});
    ASSERT_EQ(undo.status, 0) << undo.output;
    EXPECT_EQ(lines(undo.output), std::vector<std::string>{"undone: /Music: 3 songs in order; deleted 1 (2-a.mp3)"});
    EXPECT_TRUE(readHostFile(img) == numbered);
    ASSERT_EQ(cli({"undo", music}).status, 0);
    EXPECT_TRUE(readHostFile(img) == original);
    expectCleanAndUnchanged();
    expectOneLineFailure(cli({"undo", img}), "no save");
    EXPECT_TRUE(readHostFile(img) == original);
    history = cli({"history", img});
    EXPECT_EQ(countLinesWith(history, "(undone)"), 2u) << history.output;

    // A file copied onto the card after a save: that save cannot be undone any more.
    ASSERT_EQ(cli({"sort", music}).status, 0);
    putFile(img, "/Music/copied later.mp3", "copied after the save");
    const std::vector<uint8_t> changed = readHostFile(img);
    expectOneLineFailure(cli({"undo", img}), "changed since");
    EXPECT_TRUE(readHostFile(img) == changed);
}

namespace {

// Writes to the image fail for good after stopAfter of them (the stick was pulled).
int stopAfter = -1;
int writes = 0;
class PulledDevice : public enginetest::ForwardingDevice {
public:
    bool write(const void* buffer, size_t length) override
    {
        if (stopAfter >= 0 && writes >= stopAfter)
            return failWith(EIO);
        ++writes;
        return ForwardingDevice::write(buffer, length);
    }
};

// A save of folder's songs in reverse order, in this process, through the pulled device.
int saveReversedPulledAfter(const QString& folder, int k)
{
    MusicFileMgr loaded;
    loaded.setBaseDir(folder);
    if (loaded.loadFromDir() != 0)
        return -1;
    QList<SongFileRecord> rows;
    for (auto it = loaded.fileList().crbegin(); it != loaded.fileList().crend(); ++it) {
        SongFileRecord row = *it;
        rows.append(row);
    }
    MusicFileMgr saveMgr;
    buildSaveList(loaded.fileList(), rows, saveMgr);
    saveMgr.setBaseDir(folder);
    writes = 0;
    stopAfter = k;
    CVolumeAccess::setDeviceFactory([] { return std::make_unique<PulledDevice>(); });
    const int result = saveMgr.saveToDisk();
    CVolumeAccess::setDeviceFactory(nullptr);
    return result;
}

} // namespace

// A save interrupted half-way is put back by recover, or first by any other command, which says so.
TEST_F(Cli, RecoverPutsBackAnInterruptedSave)
{
    ASSERT_TRUE(makeFat32Image(img, {"-s", "1"}));
    for (int i = 0; i < 12; ++i)
        put("Song with a long name " + std::to_string(i) + ".mp3");
    const std::vector<uint8_t> original = readHostFile(img);
    const QString root = QString::fromStdString(img) + "::/";

    CmdResult nothing = cli({"recover", img});
    EXPECT_EQ(nothing.status, 0) << nothing.output;
    EXPECT_EQ(lines(nothing.output), std::vector<std::string>{"no interrupted save to put back"});

    ASSERT_NE(saveReversedPulledAfter(root, 2), 0);
    ASSERT_FALSE(readHostFile(img) == original);   // half-written
    CmdResult recover = cli({"recover", img});
    EXPECT_EQ(recover.status, 0) << recover.output;
    EXPECT_EQ(countLinesWith(recover, "was put back"), 1u) << recover.output;
    EXPECT_TRUE(readHostFile(img) == original);
    expectCleanAndUnchanged();

    ASSERT_NE(saveReversedPulledAfter(root, 1), 0);
    CmdResult songs = cli({"songs", img});
    EXPECT_EQ(songs.status, 0) << songs.output;
    EXPECT_EQ(countLinesWith(songs, "kavrin-cli: an interrupted save"), 1u) << songs.output;
    EXPECT_EQ(lines(songs.output).size(), 13u) << songs.output;
    EXPECT_TRUE(readHostFile(img) == original);
}

// A dry run first puts back an interrupted save, as every command does, and says so: what it
// then prints is the order of the card as it is again, and the card is the one before the save.
TEST_F(Cli, ADryRunPutsBackAnInterruptedSaveFirst)
{
    ASSERT_TRUE(makeFat32Image(img, {"-s", "1"}));
    for (int i = 0; i < 12; ++i)
        put("Song with a long name " + std::to_string(i) + ".mp3");
    const std::vector<uint8_t> original = readHostFile(img);
    std::vector<std::string> sorted;
    for (const auto& [name, data] : contents)
        sorted.push_back(name);
    std::sort(sorted.begin(), sorted.end());   // no leading numbers: by name alone

    ASSERT_NE(saveReversedPulledAfter(QString::fromStdString(img) + "::/", 2), 0);
    ASSERT_FALSE(readHostFile(img) == original);   // half-written
    const CmdResult dry = cli({"sort", "--dry-run", img});
    EXPECT_EQ(dry.status, 0) << dry.output;
    EXPECT_EQ(countLinesWith(dry, "kavrin-cli: an interrupted save"), 1u) << dry.output;
    std::vector<std::string> printed;
    for (const std::string& line : lines(dry.output))
        if (line.rfind("kavrin-cli: ", 0) != 0)
            printed.push_back(line);
    EXPECT_EQ(printed, sorted);
    EXPECT_TRUE(readHostFile(img) == original);
    expectCleanAndUnchanged();
    EXPECT_EQ(countLinesWith(cli({"recover", img}), "no interrupted save"), 1u);
}

namespace {

const std::string kAppleDoubleHead("\x00\x05\x16\x07\x00\x02\x00\x00Mac OS X        ", 24);

} // namespace

// clean deletes AppleDouble files (by their magic number), .DS_Store, Thumbs.db and desktop.ini
// and keeps the order; a song whose name starts with "._" stays a song.
TEST_F(Cli, CleanDeletesWhatComputersLeaveBesideSongs)
{
    ASSERT_TRUE(makeFat32Image(img, {"-s", "1"}));
    makeDir(img, "/Music");
    folder = "/Music/";
    for (const char* n : {"b.mp3", "a.mp3", "._not apple double.mp3", "cover.jpg"})
        put(n);
    putFile(img, "/Music/._b.mp3", kAppleDoubleHead + "resource fork of b");
    putFile(img, "/Music/.DS_Store", "Bud1 store");
    putFile(img, "/Music/Thumbs.DB", "thumbnails");
    putFile(img, "/Music/._cover.jpg", kAppleDoubleHead);
    putFile(img, "/Music/desktop.ini", "[.ShellClassInfo]");
    put("c.mp3");
    const std::string music = img + "::/Music";
    const std::vector<uint8_t> original = readHostFile(img);
    const std::vector<std::string> leftovers{"._b.mp3", ".DS_Store", "Thumbs.DB", "._cover.jpg", "desktop.ini"};

    CmdResult songs = cli({"songs", music});
    EXPECT_EQ(lines(songs.output), (std::vector<std::string>{"b.mp3", "a.mp3", "._not apple double.mp3", "c.mp3"}));

    CmdResult dry = cli({"clean", "--dry-run", music});
    ASSERT_EQ(dry.status, 0) << dry.output;
    EXPECT_EQ(lines(dry.output), leftovers);
    EXPECT_TRUE(readHostFile(img) == original);

    CmdResult r = cli({"clean", music});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(lines(r.output), leftovers);
    EXPECT_EQ(filesOnDisk(), (std::vector<std::string>{"b.mp3", "a.mp3", "._not apple double.mp3", "cover.jpg", "c.mp3"}));
    expectCleanAndUnchanged();

    CmdResult again = cli({"clean", music});
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_EQ(again.output, "");

    CmdResult history = cli({"history", img});
    EXPECT_EQ(countLinesWith(history, "/Music: clean-up; deleted 5 (._b.mp3, .DS_Store, Thumbs.DB, ... 2 more)"), 1u)
        << history.output;
    ASSERT_EQ(cli({"undo", img}).status, 0);
    EXPECT_TRUE(readHostFile(img) == original);
}

// -r: every folder from TARGET down, each saved on its own with a line of its own; a folder that
// fails is reported and the others are still saved; the exit status tells that one failed.
TEST_F(Cli, RecursiveCommandsWorkOnEveryFolderBelowTheTarget)
{
    ASSERT_TRUE(makeFat32Image(img, {"-s", "1"}));
    for (const char* d : {"/A", "/A/Deeper", "/B", "/Empty"})
        makeDir(img, d);
    for (const char* f : {"/z.mp3", "/y.mp3", "/A/b.mp3", "/A/a.mp3", "/A/Deeper/two.mp3", "/A/Deeper/one.mp3"})
        putFile(img, f, std::string("song ") + f);
    putFile(img, "/B/" + std::string(250, 'n') + ".mp3", "numbering makes its name too long");
    putFile(img, "/A/._a.mp3", kAppleDoubleHead);
    putFile(img, "/B/.DS_Store", "store");

    CmdResult dry = cli({"-r", "sort", "--dry-run", img});
    ASSERT_EQ(dry.status, 0) << dry.output;
    EXPECT_EQ(lines(dry.output), (std::vector<std::string>{img + "::/:", "  y.mp3", "  z.mp3", img + "::/A:", "  a.mp3",
                                                           "  b.mp3", img + "::/A/Deeper:", "  one.mp3", "  two.mp3",
                                                           img + "::/B:", "  " + std::string(250, 'n') + ".mp3",
                                                           img + "::/Empty: no songs"}));

    CmdResult number = cli({"number", "-r", img + "::/"});
    EXPECT_EQ(number.status, 1) << number.output;
    EXPECT_EQ(countLinesWith(number, ": saved ("), 3u) << number.output;
    EXPECT_EQ(countLinesWith(number, "kavrin-cli: " + img + "::/B: save failed: cannot rename"), 1u) << number.output;
    EXPECT_EQ(countLinesWith(number, img + "::/Empty: no songs"), 1u) << number.output;
    EXPECT_EQ(listDir(img, "/A/Deeper"), (std::vector<std::string>{"1-two.mp3", "2-one.mp3"}));
    EXPECT_EQ(listDir(img, "/A"), (std::vector<std::string>{"Deeper/", "1-b.mp3", "2-a.mp3", "._a.mp3"}));
    EXPECT_EQ(listDir(img, "/"), (std::vector<std::string>{"A/", "B/", "Empty/", "1-z.mp3", "2-y.mp3"}));

    CmdResult clean = cli({"clean", "-r", img});
    EXPECT_EQ(clean.status, 0) << clean.output;
    EXPECT_EQ(lines(clean.output), (std::vector<std::string>{img + "::/: nothing to clean", img + "::/A: deleted 1",
                                                             "  ._a.mp3", img + "::/A/Deeper: nothing to clean",
                                                             img + "::/B: deleted 1", "  .DS_Store",
                                                             img + "::/Empty: nothing to clean"}));
    std::string report;
    EXPECT_TRUE(fsckClean(img, &report)) << report;
    EXPECT_EQ(readFile(img, "/A/Deeper/1-two.mp3"), "song /A/Deeper/two.mp3");

    CmdResult unnumber = cli({"unnumber", "-r", img + "::/A"});
    EXPECT_EQ(unnumber.status, 0) << unnumber.output;
    EXPECT_EQ(lines(unnumber.output),
              (std::vector<std::string>{img + "::/A: saved (2 songs)", img + "::/A/Deeper: saved (2 songs)"}));
    EXPECT_EQ(listDir(img, "/A/Deeper"), (std::vector<std::string>{"two.mp3", "one.mp3"}));

    for (const std::vector<std::string>& args : {std::vector<std::string>{"-r", "rm", img, "a.mp3"},
                                                 {"-r", "history", img}, {"--dry-run", "undo", img}}) {
        CmdResult usage = cli(args);
        EXPECT_EQ(usage.status, 2) << usage.output;
    }
}

// A card damaged by one bad link: rm refuses the file whose chain runs into another song's (and
// with it the whole save),
// a card with two songs in one cluster is listed with a warning, and no save writes to it.
TEST_F(Cli, ADamagedCardIsListedButNotWritten)
{
    ASSERT_TRUE(makeFat32Image(img, {"-s", "1"}));
    putFile(img, "/a.mp3", std::string(600, 'a'));   // two 512-byte clusters
    putFile(img, "/b.mp3", std::string(1000, 'b'));
    putFile(img, "/c.mp3", std::string(100, 'c'));
    const auto boot = readBytesAt(img, 0, 64);
    const uint64_t bps = boot[11] | boot[12] << 8;
    const uint64_t fat = (boot[14] | boot[15] << 8) * bps;
    const uint64_t fatBytes = (boot[36] | boot[37] << 8 | boot[38] << 16) * bps;
    const auto firstCluster = [&](const char* path) {
        const std::string chain = run({"mshowfat", "-i", img, std::string("::") + path}).output;
        return static_cast<uint32_t>(std::stoul(chain.substr(chain.find('<') + 1)));
    };
    const uint32_t a = firstCluster("/a.mp3"), b = firstCluster("/b.mp3");
    // a.mp3's second cluster goes on into b.mp3, in both FATs.
    const std::vector<uint8_t> link = {static_cast<uint8_t>(b), static_cast<uint8_t>(b >> 8), 0, 0};
    for (uint64_t copy = 0; copy < 2; ++copy)
        writeBytesAt(img, fat + copy * fatBytes + (a + 1) * 4ull, link);

    std::vector<uint8_t> before = readHostFile(img);
    const CmdResult rm = cli({"rm", img, "a.mp3"});
    EXPECT_EQ(rm.status, 1) << rm.output;
    EXPECT_NE(rm.output.find("cannot delete \"a.mp3\""), std::string::npos) << rm.output;
    EXPECT_NE(rm.output.find("repair the card with fsck.fat first"), std::string::npos) << rm.output;
    EXPECT_EQ(readFile(img, "/b.mp3"), std::string(1000, 'b'));
    // A save that cannot be done in full writes nothing, not even the new order.
    EXPECT_NE(rm.output.find("nothing was written"), std::string::npos) << rm.output;
    EXPECT_EQ(readHostFile(img), before);

    // c.mp3 starts in b.mp3's first cluster: listed with a warning, every save refused.
    const std::vector<uint8_t> start = {static_cast<uint8_t>(b), static_cast<uint8_t>(b >> 8)};
    const uint64_t root = fat + 2 * fatBytes + ((boot[44] | boot[45] << 8) - 2ull) * boot[13] * bps;
    ASSERT_EQ(readBytesAt(img, root + 2 * 32, 1)[0], 'C');
    writeBytesAt(img, root + 2 * 32 + 26, start);
    before = readHostFile(img);
    const CmdResult songs = cli({"songs", img});
    EXPECT_EQ(songs.status, 0) << songs.output;
    EXPECT_NE(songs.output.find("warning: "), std::string::npos) << songs.output;
    EXPECT_NE(songs.output.find("\"b.mp3\" and \"c.mp3\""), std::string::npos) << songs.output;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"order", img, "c.mp3"},
                                                 std::vector<std::string>{"number", img}}) {
        const CmdResult r = cli(args);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find("repair the card with fsck.fat first"), std::string::npos) << r.output;
        EXPECT_EQ(readHostFile(img), before) << args[0];
    }
}

// Two songs carry the same name (a card damaged elsewhere): rm of that name does not guess which
// to delete; it names their 8.3 names, and an 8.3 name takes exactly that song.
TEST_F(Cli, RmOfANameTwoSongsCarryAsksForTheEightDotThreeName)
{
    ASSERT_TRUE(makeFat32Image(img, {"-s", "1"}));
    for (const char* n : {"Song A.mp3", "Song B.mp3", "c.mp3"})
        put(n);
    // "Song B.mp3" becomes "Song A.mp3": its long-name piece holds character 6 at byte 14.
    const auto g = enginetest::readGeometry(img);
    const uint64_t root = g.clusterOffset(g.rootCluster);
    int patched = 0;
    for (uint64_t at = root; at < root + g.clusterBytes(); at += 32) {
        const auto r = readBytesAt(img, at, 32);
        if (r[11] == 0x0F && r[1] == 'S' && r[14] == 'B') {
            writeBytesAt(img, at + 14, {'A'});
            ++patched;
        }
    }
    ASSERT_EQ(patched, 1);
    const CmdResult songs = cli({"songs", img});
    ASSERT_EQ(lines(songs.output), (std::vector<std::string>{"Song A.mp3", "Song A.mp3", "c.mp3"}));

    const std::vector<uint8_t> before = readHostFile(img);
    const CmdResult rm = cli({"rm", img, "Song A.mp3"});
    EXPECT_EQ(rm.status, 1) << rm.output;
    EXPECT_NE(rm.output.find("2 songs are named \"Song A.mp3\" (8.3 names SONGA~1.MP3, SONGB~1.MP3)"),
              std::string::npos)
        << rm.output;
    EXPECT_EQ(readHostFile(img), before);

    const CmdResult picked = cli({"rm", img, "songb~1.mp3"});
    ASSERT_EQ(picked.status, 0) << picked.output;
    const auto listing = run({"mdir", "-i", img, "::/"}).output;
    EXPECT_NE(listing.find("SONGA~1"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("SONGB~1"), std::string::npos) << listing;
    EXPECT_EQ(readFile(img, "/SONGA~1.MP3"), contents["Song A.mp3"]);
    EXPECT_TRUE(fsckClean(img));
}

// An exFAT card is treated like a FAT32 one: listed in on-disk order, sorted, numbered and
// stripped of songs, read back through exfat-fuse and checked with fsck.exfat.
TEST_F(Cli, ExfatCardsAreArrangedLikeFat32Ones)
{
    if (!canMountExfat())
        GTEST_SKIP() << "exFAT images need root, a loop device and /dev/fuse";
    ASSERT_TRUE(makeExfatImage(img, {"-c", "4K", "-L", "EXCARD"}, 8ull << 20));
    const std::vector<std::string> songs = {"c song.mp3", "a song.mp3", "歌曲.flac", "b song.mp3"};
    {
        ExfatMount m(img);
        ASSERT_TRUE(m.ok());
        m.makeDir("Music");
        for (const std::string& s : songs)
            m.write("Music/" + s, "content of " + s);
        m.write("Music/cover.jpg", "not a song");
        ASSERT_TRUE(m.unmount());
    }
    const std::string target = img + "::/Music";
    CmdResult ls = cli({"ls", target});
    EXPECT_EQ(ls.status, 0) << ls.output;
    EXPECT_EQ(lines(ls.output), (std::vector<std::string>{"c song.mp3", "a song.mp3", "歌曲.flac", "b song.mp3", "cover.jpg"}));

    CmdResult sorted = cli({"sort", target});
    EXPECT_EQ(sorted.status, 0) << sorted.output;
    CmdResult numbered = cli({"number", target});
    EXPECT_EQ(numbered.status, 0) << numbered.output;
    CmdResult removed = cli({"rm", target, "2-b song.mp3"});
    EXPECT_EQ(removed.status, 0) << removed.output;

    std::string report;
    EXPECT_TRUE(fsckExfatClean(img, &report)) << report;
    ExfatMount m(img);
    ASSERT_TRUE(m.ok());
    const std::vector<std::string> expected = {"1-a song.mp3", "3-c song.mp3", "4-歌曲.flac", "cover.jpg"};
    EXPECT_EQ(m.list("Music"), expected);
    EXPECT_EQ(m.read("Music/1-a song.mp3"), "content of a song.mp3");
    EXPECT_EQ(m.read("Music/4-歌曲.flac"), "content of 歌曲.flac");
}

namespace {

// The mount at point, as the system lists it; empty fields when nothing is mounted there.
struct MountLine {
    std::string fsType, source, options;
};
MountLine mountAt(const std::string& point)
{
    MountLine found;
    std::ifstream mountinfo("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mountinfo, line)) {
        std::istringstream in(line);
        std::string id, parent, number, root, at, options;
        in >> id >> parent >> number >> root >> at >> options;
        const size_t dash = line.find(" - ");
        if (at != point || dash == std::string::npos)
            continue;
        std::istringstream tail(line.substr(dash + 3));
        found = MountLine{};
        tail >> found.fsType >> found.source;
        found.options = options;
    }
    return found;
}

// Owner and permissions of a file, as "1234 750".
std::string ownerAndMode(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return "missing";
    std::ostringstream text;
    text << st.st_uid << ' ' << std::oct << (st.st_mode & 0777);
    return text.str();
}

// A program run in the background in a process group of its own, killed with its group at the end.
class Background {
public:
    explicit Background(const std::vector<std::string>& args)
    {
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        if (::posix_spawn(&_pid, argv[0], nullptr, &attr, argv.data(), environ) != 0)
            _pid = 0;
        posix_spawnattr_destroy(&attr);
    }
    ~Background()
    {
        if (_pid <= 0)
            return;
        ::kill(-_pid, SIGKILL);
        ::waitpid(_pid, nullptr, 0);
    }
    pid_t pid() const { return _pid; }

private:
    pid_t _pid = 0;
};

// Waits up to 2 s for what `ready` tells.
bool waitFor(const std::function<bool()>& ready)
{
    for (int i = 0; i < 200 && !ready(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ready();
}

// Another user's process (nobody's) that holds /dev/fuse and names the card's device on its
// command line, as a FUSE driver would.
class FuseImpostor {
public:
    explicit FuseImpostor(const std::string& device)
        : _process({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/bin/sh", "-c",
                    "exec 3<>/dev/fuse; sleep 600", "impostor", device})
    {
        waitFor([this] { return holdsFuse(); });
    }
    bool holdsFuse() const
    {
        std::error_code e;
        return std::filesystem::read_symlink("/proc/" + std::to_string(_process.pid()) + "/fd/3", e) == "/dev/fuse";
    }

private:
    Background _process;
};

} // namespace

// A card mounted by exfat-fuse: found by discovery with its file system, listed through its device
// beside the mount, and saved by unmounting it, writing the device and starting exfat-fuse again
// at the same point with the options it had; songs read back through the mount and with fsck.
TEST_F(Cli, MountedExfatCardsAreSavedAndMountedAgainAsTheyWere)
{
    if (!canMountExfat())
        GTEST_SKIP() << "exFAT images need root, a loop device and /dev/fuse";
    ASSERT_TRUE(makeExfatImage(img, {"-c", "4K", "-L", "FUSECARD"}, 8ull << 20));
    ExfatMount m(img, "uid=1234,gid=2345,umask=027");
    ASSERT_TRUE(m.ok());
    const std::string point = m.path("");
    const std::string mountPoint = point.substr(0, point.size() - 1);
    const std::string music = m.path("Music");
    m.makeDir("Music");
    std::map<std::string, std::string> content;
    for (const std::string name : {"c song.mp3", "a song.mp3", "歌曲.flac", "b song.mp3", "cover.jpg"}) {
        content[name] = "content of " + name + std::string(name.size() * 811, 'x');
        m.write("Music/" + name, content[name]);
    }
    m.write("elsewhere.txt", "not in the folder");
    ASSERT_EQ(mountAt(mountPoint).fsType, "fuseblk");

    CmdResult volumes = cli({"volumes"});
    EXPECT_EQ(volumes.status, 0) << volumes.output;
    const std::regex line(m.loopDevice() + "\t" + mountPoint + "\tFUSECARD\t[0-9A-F]{4}-[0-9A-F]{4}\t8388608\texFAT");
    const auto found = lines(volumes.output);
    EXPECT_EQ(std::count_if(found.begin(), found.end(), [&](const std::string& l) { return std::regex_match(l, line); }), 1)
        << volumes.output;

    // Root may read the device: the engine lists it beside the mount, in on-disk order (which
    // exfat-fuse's own readdir does not keep for files made while it is mounted).
    CmdResult songs = cli({"-v", "songs", music});
    EXPECT_EQ(songs.status, 0) << songs.output;
    const size_t listing = songs.output.find("MusicFileMgr::loadFromDir()");
    ASSERT_NE(listing, std::string::npos) << songs.output;
    EXPECT_NE(songs.output.find("Reading " + m.loopDevice() + " beside the system's mount", listing), std::string::npos)
        << songs.output;
    const std::vector<std::string> before = {"c song.mp3", "a song.mp3", "歌曲.flac", "b song.mp3"};
    EXPECT_EQ(lines(cli({"songs", music}).output), before);

    // A program holding a song: the card cannot be unmounted; nothing changes, it stays mounted.
    {
        std::ifstream held(m.path("Music/a song.mp3"));
        ASSERT_TRUE(held);
        CmdResult busy = cli({"sort", music});
        expectOneLineFailure(busy, "in use");
        EXPECT_NE(busy.output.find("nothing was changed"), std::string::npos) << busy.output;
        EXPECT_EQ(mountAt(mountPoint).fsType, "fuseblk");
        EXPECT_EQ(lines(cli({"songs", music}).output), before);
    }

    // Each save unmounts, writes the device and mounts again at the same point, as before.
    const auto expectMountedAsBefore = [&](const char* step) {
        const MountLine now = mountAt(mountPoint);
        EXPECT_EQ(now.fsType, "fuseblk") << step;
        EXPECT_EQ(now.source, m.loopDevice()) << step;
        EXPECT_EQ(ownerAndMode(m.path("Music/cover.jpg")), "1234 750") << step;
    };
    EXPECT_EQ(ownerAndMode(m.path("Music/cover.jpg")), "1234 750");
    // Another user's process holding /dev/fuse and naming the device, listed before the driver
    // the first save starts: every save still takes the mount's own driver and never runs the
    // impostor's program.
    FuseImpostor impostor(m.loopDevice());
    ASSERT_TRUE(impostor.holdsFuse());
    CmdResult sorted = cli({"sort", music});
    EXPECT_EQ(sorted.status, 0) << sorted.output;
    expectMountedAsBefore("sort");
    EXPECT_EQ(m.list("Music"),
              (std::vector<std::string>{"a song.mp3", "b song.mp3", "c song.mp3", "歌曲.flac", "cover.jpg"}));
    CmdResult numbered = cli({"number", music});
    EXPECT_EQ(numbered.status, 0) << numbered.output;
    expectMountedAsBefore("number");
    CmdResult removed = cli({"rm", music, "2-b song.mp3"});
    EXPECT_EQ(removed.status, 0) << removed.output;
    expectMountedAsBefore("rm");
    EXPECT_EQ(m.list("Music"), (std::vector<std::string>{"1-a song.mp3", "3-c song.mp3", "4-歌曲.flac", "cover.jpg"}));

    // The rm undone the same way: the song comes back with its content, in its place.
    CmdResult undo = cli({"undo", music});
    EXPECT_EQ(undo.status, 0) << undo.output;
    expectMountedAsBefore("undo");
    EXPECT_EQ(m.list("Music"),
              (std::vector<std::string>{"1-a song.mp3", "2-b song.mp3", "3-c song.mp3", "4-歌曲.flac", "cover.jpg"}));
    EXPECT_EQ(lines(cli({"songs", music}).output),
              (std::vector<std::string>{"1-a song.mp3", "2-b song.mp3", "3-c song.mp3", "4-歌曲.flac"}));
    const std::map<std::string, std::string> now = {{"1-a song.mp3", "a song.mp3"}, {"2-b song.mp3", "b song.mp3"},
                                                    {"3-c song.mp3", "c song.mp3"}, {"4-歌曲.flac", "歌曲.flac"},
                                                    {"cover.jpg", "cover.jpg"}};
    for (const auto& [name, was] : now)
        EXPECT_EQ(m.read("Music/" + name), content[was]) << name;
    EXPECT_EQ(m.read("elsewhere.txt"), "not in the folder");

    // A save interrupted on the mounted card (the stick pulled out: its record still says it was
    // being written) is put back by the next command that opens the card, through the same steps.
    const std::vector<std::string> undone = lines(cli({"songs", music}).output);
    ASSERT_EQ(cli({"unnumber", music}).status, 0);
    std::string newest;
    for (const auto& entry : std::filesystem::directory_iterator(dir.file("data/kavrin/undo")))
        if (newest.empty() || std::filesystem::last_write_time(entry.path())
                                  > std::filesystem::last_write_time(newest))
            newest = entry.path().string();
    {
        std::string error;
        ASSERT_TRUE(savejournal::UndoStore(dir.file("data/kavrin/undo"))
                        .setState(std::filesystem::path(newest).stem().string(), savejournal::RecordState::Writing, error))
            << error;
    }
    CmdResult recovered = cli({"songs", music});
    EXPECT_EQ(recovered.status, 0) << recovered.output;
    EXPECT_NE(recovered.output.find("was put back"), std::string::npos) << recovered.output;
    expectMountedAsBefore("recovery");
    EXPECT_EQ(lines(cli({"songs", music}).output), undone);

    ASSERT_TRUE(m.unmount());
    std::string report;
    EXPECT_TRUE(fsckExfatClean(img, &report)) << report;
}

TEST_F(Cli, PlaylistsOrderTheSongsAndAFolderPrintsAsOne)
{
    ASSERT_TRUE(makeFat32Image(img));
    makeDir(img, "/Music");
    folder = "/Music/";
    for (const char* name : {"第2集.mp3", "a.mp3", "cover.jpg", "B.mp3", "c.mp3"})
        put(name);
    makeDir(img, "/Music/Live");
    putFile(img, "/Music/Live/l1.mp3", "x");
    putFile(img, "/Music/Live/l0.mp3", "x");
    const std::string target = img + "::/Music";
    auto writeList = [&](const std::string& name, const std::string& text) {
        writeHostFile(dir.file(name), std::vector<uint8_t>(text.begin(), text.end()));
        return dir.file(name);
    };

    // A playlist of a Windows player: byte order mark, CRLF, Windows and relative paths, a URL,
    // a missing file and an entry given twice.
    const std::string m3u = writeList("list.m3u8", "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:61,Someone - C\r\n"
                                                   "C:\\Music\\c.mp3\r\nhttp://radio.example/a.mp3\r\n"
                                                   "../Music/第2集.mp3\r\nmissing.mp3\r\nC.MP3\r\n");
    const std::vector<std::string> playlistOrder = {"c.mp3", "第2集.mp3", "a.mp3", "B.mp3"};
    const std::string summary = "2 of 4 playlist entries matched; not found: missing.mp3; listed twice: C.MP3";
    CmdResult dry = cli({"order", "--dry-run", "--playlist", m3u, target});
    EXPECT_EQ(dry.status, 0) << dry.output;
    std::vector<std::string> expected = playlistOrder;
    expected.push_back(summary);
    EXPECT_EQ(lines(dry.output), expected);
    EXPECT_EQ(filesOnDisk().front(), "第2集.mp3");

    CmdResult saved = cli({"order", "--playlist=" + m3u, target});
    EXPECT_EQ(saved.status, 0) << saved.output;
    EXPECT_EQ(lines(saved.output), std::vector<std::string>{summary});
    expected = playlistOrder;
    expected.push_back("cover.jpg");
    EXPECT_EQ(filesOnDisk(), expected);
    expectCleanAndUnchanged();

    // The folder printed as a playlist, with -r as a player walks it; saved to a file and given
    // back after another order, it brings the order back.
    CmdResult printed = cli({"playlist", target});
    EXPECT_EQ(printed.status, 0) << printed.output;
    expected = {"#EXTM3U"};
    expected.insert(expected.end(), playlistOrder.begin(), playlistOrder.end());
    EXPECT_EQ(lines(printed.output), expected);
    CmdResult walked = cli({"playlist", "-r", target});
    EXPECT_EQ(walked.status, 0) << walked.output;
    expected.push_back("Live/l1.mp3");
    expected.push_back("Live/l0.mp3");
    EXPECT_EQ(lines(walked.output), expected);

    const std::string kept = writeList("kept.m3u8", printed.output);
    ASSERT_EQ(cli({"sort", target}).status, 0);
    ASSERT_NE(filesOnDisk().front(), "c.mp3");
    CmdResult back = cli({"order", "--playlist", kept, target});
    EXPECT_EQ(back.status, 0) << back.output;
    EXPECT_EQ(lines(back.output), std::vector<std::string>{"4 of 4 playlist entries matched"});
    EXPECT_EQ(filesOnDisk(), (std::vector<std::string>{"c.mp3", "第2集.mp3", "a.mp3", "B.mp3", "cover.jpg"}));
    expectCleanAndUnchanged();

    // A PLS playlist, ordered by its entries' numbers.
    const std::string pls = writeList("list.pls", "[playlist]\nFile2=b.mp3\nFile1=/x/a.mp3\nNumberOfEntries=2\n");
    CmdResult fromPls = cli({"order", "--playlist", pls, target});
    EXPECT_EQ(fromPls.status, 0) << fromPls.output;
    EXPECT_EQ(filesOnDisk(), (std::vector<std::string>{"a.mp3", "B.mp3", "c.mp3", "第2集.mp3", "cover.jpg"}));
    expectCleanAndUnchanged();

    // A playlist that cannot be read: one line, nothing written.
    const std::vector<uint8_t> before = readHostFile(img);
    expectOneLineFailure(cli({"order", "--playlist", dir.file("none.m3u"), target}), "none.m3u");
    EXPECT_EQ(readHostFile(img), before);
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"order", "--playlist", m3u, target, "a.mp3"}, {"sort", "--playlist", m3u, target},
             {"order", target, "--playlist"}, {"playlist", "--dry-run", target}, {"playlist", target, "a.mp3"}}) {
        CmdResult r = cli(bad);
        EXPECT_EQ(r.status, 2) << r.output;
    }
}

TEST_F(Cli, SubFoldersAreArrangedLikeSongs)
{
    ASSERT_TRUE(makeFat32Image(img));
    for (const char* name : {"b.mp3", "a.mp3"})
        put(name);
    for (const char* sub : {"/Pop", "/track 10", "/Rock", "/track 2", "/Pop/Zed", "/Pop/Alpha"})
        makeDir(img, sub);
    putFile(img, "/Pop/p.mp3", "p");
    auto folders = [&](const std::string& in) {
        std::vector<std::string> names;
        for (const std::string& n : listDir(img, in))
            if (n.back() == '/')
                names.push_back(n);
        return names;
    };

    // order: a NAME ending in "/" names a sub-folder; the named ones first, the others behind.
    CmdResult dry = cli({"order", "--dry-run", img, "rock/", "a.mp3", "track 2/", "missing/"});
    EXPECT_EQ(dry.status, 0) << dry.output;
    EXPECT_EQ(lines(dry.output),
              (std::vector<std::string>{"Rock/", "track 2/", "Pop/", "track 10/", "a.mp3", "b.mp3"}));
    EXPECT_EQ(folders("/"), (std::vector<std::string>{"Pop/", "track 10/", "Rock/", "track 2/"}));
    CmdResult ordered = cli({"order", img, "rock/", "a.mp3", "track 2/"});
    EXPECT_EQ(ordered.status, 0) << ordered.output;
    EXPECT_EQ(onDisk(), (std::vector<std::string>{"Rock/", "track 2/", "Pop/", "track 10/", "a.mp3", "b.mp3"}));
    expectCleanAndUnchanged();
    EXPECT_EQ(readFile(img, "/Pop/p.mp3"), "p");

    // sort --folders: the sub-folders by the same order as the songs; -r: in every folder.
    CmdResult sorted = cli({"sort", "--folders", "--by", "natural", img});
    EXPECT_EQ(sorted.status, 0) << sorted.output;
    EXPECT_EQ(onDisk(), (std::vector<std::string>{"Pop/", "Rock/", "track 2/", "track 10/", "a.mp3", "b.mp3"}));
    CmdResult all = cli({"sort", "-r", "--folders", "--by=reverse", img});
    EXPECT_EQ(all.status, 0) << all.output;
    EXPECT_EQ(folders("/"), (std::vector<std::string>{"track 10/", "track 2/", "Rock/", "Pop/"}));
    EXPECT_EQ(listDir(img, "/Pop"), (std::vector<std::string>{"Alpha/", "Zed/", "p.mp3"}));
    expectCleanAndUnchanged();

    // Undone like any save.
    ASSERT_EQ(cli({"undo", img}).status, 0);
    EXPECT_EQ(listDir(img, "/Pop"), (std::vector<std::string>{"Zed/", "Alpha/", "p.mp3"}));

    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"order", "--folders", img, "a.mp3"}, {"sort", "--folders", "--by", "tags", img},
             {"sort", "--folders", "--by", "artist", img}}) {
        CmdResult r = cli(bad);
        EXPECT_EQ(r.status, 2) << r.output;
    }
}

// A folder's date is the last write its entry records, as a song's is: sort --folders --by date
// puts the newest folder first, date-old the oldest.
TEST_F(Cli, SubFoldersAreSortedByTheirEntriesDates)
{
    ASSERT_TRUE(makeFat32Image(img));
    put("a.mp3");
    // mtools stamps what it makes with SOURCE_DATE_EPOCH instead of the clock's time.
    for (const auto& [name, when] : std::vector<std::pair<const char*, const char*>>{
             {"/Mid", "1270000000"}, {"/Old", "800000000"}, {"/New", "1600000000"}, {"/Older", "700000000"}}) {
        ::setenv("SOURCE_DATE_EPOCH", when, 1);
        makeDir(img, name);
    }
    ::unsetenv("SOURCE_DATE_EPOCH");
    // The songs' dates still come from the songs: a.mp3 alone here.
    CmdResult newest = cli({"sort", "--folders", "--by", "date", img});
    EXPECT_EQ(newest.status, 0) << newest.output;
    EXPECT_EQ(onDisk(), (std::vector<std::string>{"New/", "Mid/", "Old/", "Older/", "a.mp3"}));
    CmdResult oldest = cli({"sort", "--folders", "--by=date-old", img});
    EXPECT_EQ(oldest.status, 0) << oldest.output;
    EXPECT_EQ(onDisk(), (std::vector<std::string>{"Older/", "Old/", "Mid/", "New/", "a.mp3"}));
    expectCleanAndUnchanged();
}

TEST_F(Cli, ExfatSubFoldersAreArrangedToo)
{
    if (!canMountExfat())
        GTEST_SKIP() << "exFAT images need root, a loop device and /dev/fuse";
    ASSERT_TRUE(makeExfatImage(img, {"-c", "4K"}, 8ull << 20));
    {
        ExfatMount m(img);
        ASSERT_TRUE(m.ok());
        for (const char* sub : {"Pop", "Jazz", "Rock"})
            m.makeDir(sub);
        m.write("b.mp3", "b");
        m.write("Jazz/j.mp3", "j");
        // Last written (as their entries record) in 2020, 2001 and 2010: set after the files in
        // them were, which write the folders too.
        for (const auto& [sub, when] : std::vector<std::pair<const char*, time_t>>{
                 {"Pop", 1600000000}, {"Jazz", 1000000000}, {"Rock", 1270000000}}) {
            const struct timeval times[2] = {{when, 0}, {when, 0}};
            ASSERT_EQ(::utimes(m.path(sub).c_str(), times), 0) << sub;
        }
        ASSERT_TRUE(m.unmount());
    }
    CmdResult byDate = cli({"sort", "--folders", "--by", "date-old", "--dry-run", img});
    EXPECT_EQ(byDate.status, 0) << byDate.output;
    EXPECT_EQ(lines(byDate.output), (std::vector<std::string>{"Jazz/", "Rock/", "Pop/", "b.mp3"}));
    CmdResult ordered = cli({"order", img, "rock/", "b.mp3"});
    EXPECT_EQ(ordered.status, 0) << ordered.output;
    CmdResult ls = cli({"ls", img});
    EXPECT_EQ(lines(ls.output), (std::vector<std::string>{"Rock/", "Pop/", "Jazz/", "b.mp3"}));
    CmdResult sorted = cli({"sort", "--folders", img});
    EXPECT_EQ(sorted.status, 0) << sorted.output;
    ls = cli({"ls", img});
    EXPECT_EQ(lines(ls.output), (std::vector<std::string>{"Jazz/", "Pop/", "Rock/", "b.mp3"}));
    std::string report;
    EXPECT_TRUE(fsckExfatClean(img, &report)) << report;
    ExfatMount m(img);
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(m.read("Jazz/j.mp3"), "j");
}

// Makes /Music on a mounted exFAT card with c.mp3, b.mp3 and a.mp3, in that order on the card;
// returns the mount point.
static std::string putThreeSongs(const ExfatMount& m)
{
    m.makeDir("Music");
    for (const char* name : {"c.mp3", "b.mp3", "a.mp3"})
        m.write(std::string("Music/") + name, name);
    const std::string point = m.path("");
    return point.substr(0, point.size() - 1);
}

// A FUSE driver that has not ended 5 s after the unmount may still write the card: the save
// stops there with nothing written and says how to mount the card once the driver has ended.
// The stand-in: exfat-fuse itself, its exit held back by strace.
TEST_F(Cli, AFuseDriverStillRunningAfterTheUnmountStopsTheSave)
{
    if (!canMountExfat() || ::access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "needs root, a loop device, /dev/fuse and strace";
    ASSERT_TRUE(makeExfatImage(img, {"-c", "4K"}, 8ull << 20));
    ExfatMount m(img);
    ASSERT_TRUE(m.ok());
    const std::string mountPoint = putThreeSongs(m);
    platform::MountEntry mount;
    ASSERT_TRUE(platform::mountHolding(mountPoint, mount));
    platform::FuseDriver driver;
    std::string why;
    ASSERT_TRUE(platform::findFuseDriver(mount, driver, why)) << why;
    const std::string status = "/proc/" + std::to_string(driver.pid) + "/status";
    const auto traced = [&] {
        std::ifstream in(status);
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("TracerPid:", 0) == 0)
                return std::atoi(line.c_str() + 10) != 0;
        return false;
    };
    Background holdExit({"/usr/bin/strace", "-qq", "-o", "/dev/null", "-p", std::to_string(driver.pid), "-e",
                         "trace=exit_group", "-e", "inject=exit_group:delay_enter=8s"});
    ASSERT_TRUE(waitFor(traced));

    CmdResult sorted = cli({"sort", m.path("Music")});
    expectOneLineFailure(sorted, "still runs 5 seconds after the unmount");
    EXPECT_NE(sorted.output.find("nothing was written"), std::string::npos) << sorted.output;
    const std::string command = "\"/usr/sbin/mount.exfat-fuse " + m.loopDevice() + " " + mountPoint + "\"";
    EXPECT_NE(sorted.output.find(command), std::string::npos) << sorted.output;
    EXPECT_EQ(mountAt(mountPoint).fsType, "");
    // No record of a save (the card's lock file may stay beside them).
    if (std::filesystem::exists(dir.file("data/kavrin/undo")))
        for (const auto& e : std::filesystem::directory_iterator(dir.file("data/kavrin/undo")))
            EXPECT_NE(e.path().extension(), ".kvrundo") << e.path();

    // Once the driver has ended, the card mounts as the message says, in its old order.
    const auto ended = [&] { return ::access(status.c_str(), F_OK) != 0; };
    for (int i = 0; i < 60 && !ended(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(ended());
    ASSERT_EQ(run({"/usr/sbin/mount.exfat-fuse", m.loopDevice(), mountPoint}).status, 0);
    EXPECT_EQ(lines(cli({"songs", m.path("Music")}).output), (std::vector<std::string>{"c.mp3", "b.mp3", "a.mp3"}));
    ASSERT_TRUE(m.unmount());
    std::string report;
    EXPECT_TRUE(fsckExfatClean(img, &report)) << report;
}

// A card mounted by exfat-fuse that another mount namespace (here one made by unshare) also
// mounts, as a private copy that no unmount here reaches: the copy would keep the card in use and
// its FUSE driver running after the unmount here, so the save is refused before anything is
// unmounted, naming that namespace's process. Once it has ended, the save goes through.
TEST_F(Cli, ACardMountedInAnotherMountNamespaceIsNotUnmountedForNothing)
{
    if (!canMountExfat() || ::access("/usr/bin/unshare", X_OK) != 0)
        GTEST_SKIP() << "needs root, a loop device, /dev/fuse and unshare";
    ASSERT_TRUE(makeExfatImage(img, {"-c", "4K"}, 8ull << 20));
    ExfatMount m(img);
    ASSERT_TRUE(m.ok());
    const std::string mountPoint = putThreeSongs(m);
    const std::string music = m.path("Music");
    // Set up once unshare has become sleep.
    const auto otherNamespace = [](const Background& holder) {
        return waitFor([&] {
            const std::string process = "/proc/" + std::to_string(holder.pid());
            std::string name;
            std::getline(std::ifstream(process + "/comm"), name);
            std::error_code e;
            const auto theirs = std::filesystem::read_symlink(process + "/ns/mnt", e);
            return name == "sleep" && !e && theirs != std::filesystem::read_symlink("/proc/self/ns/mnt");
        });
    };

    {
        Background copy({"/usr/bin/unshare", "-m", "--propagation", "private", "sleep", "600"});
        ASSERT_TRUE(otherNamespace(copy));
        CmdResult refused = cli({"sort", music});
        expectOneLineFailure(refused, "is also mounted at " + mountPoint + " in another mount namespace");
        EXPECT_NE(refused.output.find("end sleep (process " + std::to_string(copy.pid()) + ")"), std::string::npos)
            << refused.output;
        EXPECT_NE(refused.output.find("nothing was changed"), std::string::npos) << refused.output;
        EXPECT_EQ(mountAt(mountPoint).fsType, "fuseblk");
        EXPECT_EQ(lines(cli({"songs", music}).output), (std::vector<std::string>{"c.mp3", "b.mp3", "a.mp3"}));
    }
    CmdResult sorted = cli({"sort", music});
    EXPECT_EQ(sorted.status, 0) << sorted.output;
    EXPECT_EQ(mountAt(mountPoint).fsType, "fuseblk");
    EXPECT_EQ(lines(cli({"songs", music}).output), (std::vector<std::string>{"a.mp3", "b.mp3", "c.mp3"}));
    ASSERT_TRUE(m.unmount());
    std::string report;
    EXPECT_TRUE(fsckExfatClean(img, &report)) << report;
}
