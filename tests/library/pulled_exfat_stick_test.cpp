// An exFAT stick pulled at any single sector write of a save or an undo: the card is read right
// after, with nothing of this program's saving run in between, by fsck.exfat and the engine's
// own listing and reading, as another system would find it; the program's next opening then
// puts it back byte for byte.
#include "library/musicfilemgr.h"
#include "library/namehelpers.h"
#include "library/savehistory.h"
#include "library/savelist.h"

#include "exfat/exfat_ops.h"
#include "platform/codepage.h"
#include "pullable_device.h"
#include "support/exfat_image.h"
#include "support/fat_image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>

using namespace testsupport;
using namespace pulltest;

namespace {

std::string s(const QString& t) { return t.toStdString(); }

struct Card {
    const char* name;
    uint32_t sector;
    const char* folder;   // "" for the root folder
    bool inPlace;         // written in place (no single write can switch the folder)
};

// What fsck.exfat -n may report while a save is under way: nothing but its banner and "clean".
// (Clusters marked in use that no file holds, the state between the bits of a new directory
// and the switch or between the switch and the frees, and the volume's dirty flag, are not
// reported by it: both are harmless.)
bool onlyAllowedFindings(const std::string& report, std::string& bad)
{
    static const std::regex allowed("exfatprogs version : .*|.*: clean\\. directories \\d+, files \\d+|");
    for (const std::string& line : lines(report))
        if (!std::regex_match(line, allowed))
            bad += line + "\n";
    return bad.empty();
}

class PulledExfatStick : public CardFixture<Card> {
protected:
    void SetUp() override
    {
        if (!canMountExfat())
            GTEST_SKIP() << "exFAT images need root, a loop device and /dev/fuse";
        ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        plan = SectorPlan{GetParam().sector};
        CVolumeAccess::setDeviceFactory([] { return std::make_unique<PullableDevice>(); });
        ASSERT_TRUE(makeExfatImage(img, {"-c", "4K", "-L", "SONGS"}, 4ull << 20, GetParam().sector));
        folder = GetParam().folder;
        ExfatMount m(img);
        ASSERT_TRUE(m.ok());
        if (!folder.empty()) {
            m.makeDir(folder);
            // Sub-folders of its own, with a file each.
            for (const char* sub : {"/Live", "/Extra"}) {
                m.makeDir(folder + sub);
                m.write(folder + sub + "/inside.txt", std::string("inside ") + sub);
            }
        }
        for (int i = 0; i < kSongs; ++i)
            m.write(folder + "/" + songName(i), songContent(i));
        ASSERT_TRUE(m.unmount());
        original = readHostFile(img);
    }
    void TearDown() override { CVolumeAccess::setDeviceFactory(nullptr); }

    void restore(const std::vector<uint8_t>& bytes) { writeBytesAt(img, 0, bytes); }

    // The songs the folder lists, by number, each read back and checked against its content and
    // listed once; the sub-folders with their files.
    std::set<int> songsOn(const std::string& context)
    {
        std::set<int> numbers;
        const std::u16string path = platform::fromUtf8(folder);
        std::vector<volume::FolderItem> items;
        std::string error;
        if (!exfat::listFolder(img, path, items, error)) {
            ADD_FAILURE() << context << ": " << error;
            return numbers;
        }
        for (const volume::FolderItem& item : items) {
            const std::string name = platform::toUtf8(item.name);
            if (item.isFolder || name.find(".mp3") == std::string::npos)
                continue;
            const size_t at = name.find("number ");
            if (at == std::string::npos) {
                ADD_FAILURE() << context << ": unexpected entry " << name;
                continue;
            }
            const int i = std::stoi(name.substr(at + 7, 2));
            EXPECT_TRUE(numbers.insert(i).second) << context << ": song " << i << " listed twice";
            std::vector<uint8_t> data;
            EXPECT_TRUE(exfat::readFile(img, path, item.name, data, error)) << context << ": " << error;
            EXPECT_EQ(std::string(data.begin(), data.end()), songContent(i)) << context << ": " << name;
        }
        for (const char* sub : {"Live", "Extra"}) {
            if (folder.empty())
                break;
            std::vector<uint8_t> data;
            EXPECT_TRUE(exfat::readFile(img, path + u"/" + platform::fromUtf8(sub), u"inside.txt", data, error))
                << context << ": " << error;
            EXPECT_EQ(std::string(data.begin(), data.end()), std::string("inside /") + sub) << context;
        }
        return numbers;
    }
    // The card as another system finds it now: all songs or the kept ones, each once with its
    // content, and fsck.exfat -n finds nothing beyond the allowed. True when the volume's
    // dirty flag is set (the save was stopped between its first and its last write).
    bool expectWholeCard(const std::string& context, const std::set<int>& kept)
    {
        const std::set<int> listed = songsOn(context);
        EXPECT_TRUE(listed == allSongs() || listed == kept) << context;
        const CmdResult fsck = run({"fsck.exfat", "-n", img});
        std::string bad;
        EXPECT_TRUE(onlyAllowedFindings(fsck.output, bad)) << context << ":\n" << bad << fsck.output;
        EXPECT_EQ(fsck.status, 0) << context << ":\n" << fsck.output;
        return (readBytesAt(img, 106, 1)[0] & 2) != 0;
    }
};

} // namespace

// For each save kind: the save stopped after every single sector in turn. A sub-folder is
// written as a copy and switched by one sector write: right after the stop the card holds the
// folder as it was or as saved, every song once with its content, and fsck.exfat finds
// nothing beyond the allowed. The root folder is written in place (and says so): only the
// program's next opening makes it whole, and it puts the card back byte for byte either way.
TEST_P(PulledExfatStick, EverySectorWriteLeavesAWholeCard)
{
    for (const SaveKind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        restore(original);
        forgetRecords();
        plan.sectors = 0;
        plan.stopAfter = -1;
        QStringList notes;
        ASSERT_EQ(runSave(kind.kind, &notes), 0);
        ASSERT_EQ(notes.size(), GetParam().inPlace ? 1 : 0) << s(notes.join("; "));
        if (GetParam().inPlace) {
            EXPECT_TRUE(notes[0].contains("root folder") && notes[0].contains("rewritten in place")) << s(notes[0]);
        }
        const long long total = plan.sectors;
        const std::vector<uint8_t> finished = readHostFile(img);
        ASSERT_NE(finished, original);
        const std::set<int> kept = keptBy(kind.kind);
        EXPECT_EQ(songsOn("finished"), kept);
        std::string report;
        EXPECT_TRUE(fsckExfatClean(img, &report)) << report;
        int dirtyStates = 0;
        for (long long k = 0; k < total; ++k) {
            const std::string context = std::string(kind.name) + " pulled after sector " + std::to_string(k);
            restore(original);
            forgetRecords();
            plan.sectors = 0;
            plan.stopAfter = k;
            EXPECT_NE(runSave(kind.kind), 0) << context;
            plan.stopAfter = -1;
            if (!GetParam().inPlace)
                dirtyStates += expectWholeCard(context, kept) ? 1 : 0;
            openFolder();
            EXPECT_TRUE(readHostFile(img) == original) << context << ": not put back as it was";
        }
        std::printf("[ %s, %s: %lld sectors written; %d states with the dirty flag set ]\n", GetParam().name,
                    kind.name, total, dirtyStates);
    }
}

// An undo of each save kind stopped after every single sector in turn: the card holds the
// folder as saved or as it was before, whole; the next opening gives the saved state back
// byte for byte.
TEST_P(PulledExfatStick, EverySectorWriteOfAnUndoLeavesAWholeCard)
{
    for (const SaveKind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        restore(original);
        forgetRecords();
        plan.stopAfter = -1;
        ASSERT_EQ(runSave(kind.kind), 0);
        const std::vector<uint8_t> saved = readHostFile(img);
        keepRecords();
        const std::set<int> kept = keptBy(kind.kind);
        SaveHistoryEntry undone;
        QString error;
        plan.sectors = 0;
        ASSERT_TRUE(undoLastSave(base(), undone, error)) << s(error);
        const long long total = plan.sectors;
        EXPECT_TRUE(readHostFile(img) == original);
        for (long long k = 0; k < total; ++k) {
            const std::string context = std::string(kind.name) + " undo pulled after sector " + std::to_string(k);
            restore(saved);
            putRecordsBack();
            plan.sectors = 0;
            plan.stopAfter = k;
            EXPECT_FALSE(undoLastSave(base(), undone, error)) << context;
            plan.stopAfter = -1;
            if (!GetParam().inPlace)
                expectWholeCard(context, kept);
            openFolder();
            EXPECT_TRUE(readHostFile(img) == saved) << context << ": the saved state is not back";
        }
        std::printf("[ %s, undo of %s: %lld sectors written ]\n", GetParam().name, kind.name, total);
    }
}

INSTANTIATE_TEST_SUITE_P(Cards, PulledExfatStick,
                         ::testing::Values(Card{"sub_512", 512, "/Music", false}, Card{"root_512", 512, "", true},
                                           Card{"sub_4096", 4096, "/Music", false}),
                         [](const ::testing::TestParamInfo<Card>& info) { return std::string(info.param.name); });
