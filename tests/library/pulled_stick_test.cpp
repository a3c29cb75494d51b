// A stick pulled at any single sector write of a save: the card is read right after, with nothing
// of this program run in between, by mtools and fsck.fat, as another system would find it; then
// the program's next opening (or fsck.fat -a first) must leave every song in place.
#include "library/musicfilemgr.h"
#include "library/namehelpers.h"
#include "library/savehistory.h"
#include "library/savelist.h"

#include "pullable_device.h"
#include "support/fat_image.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>

using namespace testsupport;

namespace {

std::string s(const QString& t) { return t.toStdString(); }

std::string hostText(const std::string& path)
{
    const std::vector<uint8_t> bytes = readHostFile(path);
    return std::string(bytes.begin(), bytes.end());
}

using namespace pulltest;

struct Card {
    const char* name;
    std::vector<std::string> mkfs;
    uint32_t sector;
    const char* folder;   // "" for the root folder
    int fatBits = 32;
    uint64_t bytes = 0;   // 0: the smallest FAT32 card of that sector size
    // The FAT12/16 root is rewritten in place: only this program's next opening makes it whole.
    bool inPlace = false;
};

// What fsck.fat -n may report while a save is under way: clusters no file owns, the free
// count, FATs that differ between two writes of one change, the boot sector's backup, and
// (while a sub-folder's ".." is moved after its parent's switch) an outdated "..".
bool onlyAllowedFindings(const std::string& report, bool& dotDot, std::string& bad)
{
    static const std::regex allowed(
        "fsck\\.fat .*|Reclaimed \\d+ unused clusters? \\(\\d+ bytes\\)\\.|Free cluster summary wrong.*"
        "|  Auto-correcting\\.|  Fixing\\.|  Not automatically fixing this\\.|FATs differ but appear to be intact\\.|  Using first FAT\\."
        "|There are differences between boot sector and its backup\\.|This is mostly harmless\\..*"
        "|  Offset .*|  \\d+:.*|Leaving filesystem unchanged\\.|.*: \\d+ files, \\d+/\\d+ clusters|"
        "|WARNING: .*|Warning: .*|  but has only .*|  This may lead to problems.*");
    static const std::regex dotDotLine("  Invalid '\\.\\.' entry in the second slot\\. Fixing\\.");
    dotDot = false;
    for (const std::string& line : lines(report)) {
        if (std::regex_match(line, allowed))
            continue;
        if (std::regex_match(line, dotDotLine)) {
            dotDot = true;
            continue;
        }
        if (!line.empty() && line[0] == '/')
            continue;   // the path a finding names
        bad += line + "\n";
    }
    return bad.empty();
}

class PulledStick : public CardFixture<Card> {
protected:
    void SetUp() override
    {
        ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        plan = SectorPlan{GetParam().sector};
        CVolumeAccess::setDeviceFactory([] { return std::make_unique<PullableDevice>(); });
        // FAT32 as mtools tells it needs 65525 clusters at least.
        const uint64_t bytes = GetParam().bytes ? GetParam().bytes : 65600ull * GetParam().sector + (2ull << 20);
        ASSERT_TRUE(makeFatImage(img, GetParam().fatBits, GetParam().mkfs, bytes));
        folder = GetParam().folder;
        if (!folder.empty()) {
            makeDir(img, folder);
            // Sub-folders of its own, with a file each: their ".." follow the folder.
            for (const char* sub : {"/Live", "/Extra"}) {
                makeDir(img, folder + sub);
                putFile(img, folder + sub + "/inside.txt", std::string("inside ") + sub);
            }
        }
        for (int i = 0; i < kSongs; ++i)
            putFile(img, folder + "/" + songName(i), songContent(i));
        original = used(img);
    }
    void TearDown() override { CVolumeAccess::setDeviceFactory(nullptr); }

    // Everything these cards hold and a save writes lies in their first MiBs (the reserved
    // area, the FATs, the first clusters): the images are compared and put back there only.
    static constexpr size_t kUsedBytes = 6u << 20;
    std::vector<uint8_t> used(const std::string& path) { return readBytesAt(path, 0, kUsedBytes); }
    // Puts the image's used part back, writing only the pages that differ.
    void restore(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        if (!std::filesystem::exists(path))
            std::filesystem::copy_file(img, path);
        const std::vector<uint8_t> now = used(path);
        for (size_t at = 0; at < now.size(); at += 4096) {
            const size_t n = std::min<size_t>(4096, now.size() - at);
            if (!std::equal(now.begin() + at, now.begin() + at + n, bytes.begin() + at))
                writeBytesAt(path, at, std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + n));
        }
    }

    // The songs the folder lists, by number, each checked against its content and listed once;
    // the sub-folders with their files. Returns the numbers.
    std::set<int> songsOn(const std::string& image, const std::string& context)
    {
        std::set<int> numbers;
        // The whole folder copied out by mtools in one run, then compared.
        const std::string copied = dir.file("copied");
        std::filesystem::remove_all(copied);
        std::filesystem::create_directory(copied);
        const CmdResult copy = run({"mcopy", "-s", "-n", "-i", image, "::" + (folder.empty() ? "/" : folder) + "/*", copied});
        EXPECT_EQ(copy.status, 0) << context << ": " << copy.output;
        for (const std::string& name : listDir(image, folder.empty() ? "/" : folder)) {
            if (name == "Live/" || name == "Extra/" || name.find(".mp3") == std::string::npos)
                continue;
            const size_t at = name.find("number ");
            if (at == std::string::npos) {
                ADD_FAILURE() << context << ": unexpected entry " << name;
                continue;
            }
            const int i = std::stoi(name.substr(at + 7, 2));
            EXPECT_TRUE(numbers.insert(i).second) << context << ": song " << i << " listed twice";
            EXPECT_EQ(hostText(copied + "/" + name), songContent(i)) << context << ": " << name;
        }
        if (!folder.empty()) {
            for (const char* sub : {"Live", "Extra"})
                EXPECT_EQ(hostText(copied + "/" + sub + "/inside.txt"), std::string("inside /") + sub) << context;
        }
        return numbers;
    }
    // The card as another system finds it now: all songs or the kept ones, each once with its
    // content, and only the allowed findings of fsck.fat -n. True when a sub-folder's ".." was
    // found out of date.
    bool expectWholeCard(const std::string& context, const std::set<int>& kept)
    {
        const std::set<int> listed = songsOn(img, context);
        EXPECT_TRUE(listed == allSongs() || listed == kept) << context;
        const CmdResult fsck = run({"fsck.fat", "-n", img});
        bool dotDot = false;
        std::string bad;
        EXPECT_TRUE(onlyAllowedFindings(fsck.output, dotDot, bad)) << context << ":\n" << bad << fsck.output;
        EXPECT_TRUE(!dotDot || !folder.empty()) << context;
        return dotDot;
    }
};

} // namespace

// For each save kind: the save stopped after every single sector in turn. Right after the stop
// the card holds the folder as it was or as saved, every song once with its content, and
// fsck.fat finds nothing beyond the allowed; fsck.fat -a on a copy loses no song; the program's
// next opening puts the card back byte for byte.
TEST_P(PulledStick, EverySectorWriteLeavesAWholeCard)
{
    const bool subFolders = !folder.empty();
    for (const SaveKind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        restore(img, original);
        forgetRecords();
        plan.sectors = 0;
        plan.stopAfter = -1;
        ASSERT_EQ(runSave(kind.kind), 0);
        const long long total = plan.sectors;
        const std::vector<uint8_t> finished = used(img);
        ASSERT_NE(finished, original);
        const std::set<int> kept = keptBy(kind.kind);
        EXPECT_EQ(songsOn(img, "finished"), kept);
        std::string report;
        EXPECT_TRUE(fsckClean(img, &report)) << report;
        int dotDotStates = 0;
        for (long long k = 0; k < total; ++k) {
            const std::string context = std::string(kind.name) + " pulled after sector " + std::to_string(k);
            restore(img, original);
            forgetRecords();
            plan.sectors = 0;
            plan.stopAfter = k;
            EXPECT_NE(runSave(kind.kind), 0) << context;
            plan.stopAfter = -1;

            if (!GetParam().inPlace) {
                dotDotStates += expectWholeCard(context, kept) ? 1 : 0;

                // What a desktop offers for a pulled stick, before this program sees the card again.
                const std::string repaired = dir.file("repaired.img");
                restore(repaired, used(img));
                run({"fsck.fat", "-a", repaired});
                const std::set<int> afterRepair = songsOn(repaired, context + ", after fsck.fat -a");
                EXPECT_TRUE(afterRepair == allSongs() || afterRepair == kept) << context;
                EXPECT_TRUE(fsckClean(repaired, &report)) << context << report;
            }

            openFolder();
            EXPECT_TRUE(used(img) == original) << context << ": not put back as it was";
        }
        // A sub-folder's ".." is out of date only between the switch and its own write.
        EXPECT_LE(dotDotStates, subFolders ? 2 : 0);
        std::printf("[ %s, %s: %lld sectors written; %d states with an outdated \"..\" ]\n", GetParam().name,
                    kind.name, total, dotDotStates);
    }
}

// An undo of each save kind stopped after every single sector in turn: the card holds the
// folder as saved or as it was before, whole, with only the allowed findings; the next opening
// gives the saved state back byte for byte.
TEST_P(PulledStick, EverySectorWriteOfAnUndoLeavesAWholeCard)
{
    for (const SaveKind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        restore(img, original);
        forgetRecords();
        plan.stopAfter = -1;
        ASSERT_EQ(runSave(kind.kind), 0);
        const std::vector<uint8_t> saved = used(img);
        keepRecords();
        const std::set<int> kept = keptBy(kind.kind);
        SaveHistoryEntry undone;
        QString error;
        plan.sectors = 0;
        ASSERT_TRUE(undoLastSave(base(), undone, error)) << s(error);
        const long long total = plan.sectors;
        EXPECT_TRUE(used(img) == original);
        for (long long k = 0; k < total; ++k) {
            const std::string context = std::string(kind.name) + " undo pulled after sector " + std::to_string(k);
            restore(img, saved);
            putRecordsBack();
            plan.sectors = 0;
            plan.stopAfter = k;
            EXPECT_FALSE(undoLastSave(base(), undone, error)) << context;
            plan.stopAfter = -1;
            if (!GetParam().inPlace)
                expectWholeCard(context, kept);
            openFolder();
            EXPECT_TRUE(used(img) == saved) << context << ": the saved state is not back";
        }
        std::printf("[ %s, undo of %s: %lld sectors written ]\n", GetParam().name, kind.name, total);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cards, PulledStick,
    ::testing::Values(Card{"root_2fats_512", {"-s", "1", "-f", "2"}, 512, ""},
                      Card{"sub_2fats_512", {"-s", "1", "-f", "2"}, 512, "/Music"},
                      Card{"sub_1fat_512", {"-s", "1", "-f", "1"}, 512, "/Music"},
                      Card{"root_1fat_4096", {"-S", "4096", "-s", "1", "-f", "1"}, 4096, ""},
                      Card{"sub_2fats_4096", {"-S", "4096", "-s", "1", "-f", "2"}, 4096, "/Music"},
                      Card{"fat16_sub_512", {"-s", "1"}, 512, "/Music", 16, 16ull << 20},
                      Card{"fat16_root_512", {"-s", "1"}, 512, "", 16, 16ull << 20, true},
                      Card{"fat12_sub_512", {"-s", "4"}, 512, "/Music", 12, 6ull << 20},
                      Card{"fat12_root_512", {"-s", "4"}, 512, "", 12, 6ull << 20, true}),
    [](const ::testing::TestParamInfo<Card>& info) { return std::string(info.param.name); });
