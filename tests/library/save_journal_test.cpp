// Interrupted saves, their recovery, and undo, on real FAT32 images (mkfs.fat, mtools, fsck.fat).
#include "library/musicfilemgr.h"
#include "library/namehelpers.h"
#include "library/savehistory.h"
#include "library/savelist.h"

#include "engine_fixture.h"
#include "support/fat_image.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& t) { return t.toStdString(); }

// Writes that reach the image: counted; after stopAfter of them every further write fails (the
// stick was pulled), after killAfter the process dies on the spot.
struct WritePlan {
    int writes = 0;
    int stopAfter = -1;
    int killAfter = -1;
};
WritePlan plan;

class StoppingDevice : public enginetest::ForwardingDevice {
public:
    bool write(const void* buffer, size_t length) override
    {
        if (plan.killAfter >= 0 && plan.writes >= plan.killAfter)
            ::_exit(77);
        if (plan.stopAfter >= 0 && plan.writes >= plan.stopAfter)
            return failWith(EIO);
        ++plan.writes;
        return ForwardingDevice::write(buffer, length);
    }
};

using Arrange = std::function<QList<SongFileRecord>(const QList<SongFileRecord>&)>;

struct Scenario {
    const char* name;
    Arrange arrange;
};

SongFileRecord rowOf(const SongFileRecord& loaded, const QString& shown)
{
    SongFileRecord r;
    r.setFileName(shown);
    r.setOldIndex(loaded.oldIndex);
    return r;
}

const std::vector<Scenario>& scenarios()
{
    static const std::vector<Scenario> all = {
        {"sort", [](const QList<SongFileRecord>& loaded) {
             QList<SongFileRecord> rows;
             for (int i = loaded.size() - 1; i >= 0; --i)
                 rows.append(rowOf(loaded[i], loaded[i].fileName));
             return rows;
         }},
        {"order", [](const QList<SongFileRecord>& loaded) {
             QList<SongFileRecord> rows;
             for (int i : {13, 4, 19, 0})
                 rows.append(rowOf(loaded[i], loaded[i].fileName));
             for (const SongFileRecord& r : loaded)
                 if (r.oldIndex != 13 && r.oldIndex != 4 && r.oldIndex != 19 && r.oldIndex != 0)
                     rows.append(rowOf(r, r.fileName));
             return rows;
         }},
        {"rm", [](const QList<SongFileRecord>& loaded) {
             QList<SongFileRecord> rows;
             for (const SongFileRecord& r : loaded)
                 if (r.oldIndex % 6 != 2)
                     rows.append(rowOf(r, r.fileName));
             return rows;
         }},
        {"number", [](const QList<SongFileRecord>& loaded) {
             QList<SongFileRecord> rows;
             for (const SongFileRecord& r : loaded)
                 rows.append(rowOf(r, addSeqNumPrefix(r.fileName, r.oldIndex + 1, loaded.size())));
             return rows;
         }},
    };
    return all;
}

class JournalImage : public ::testing::Test {
protected:
    TempDir dir;
    std::string img = dir.file("card.img");
    std::string dataHome = dir.file("data");
    std::vector<uint8_t> original;

    void SetUp() override
    {
        ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        plan = WritePlan{};
        CVolumeAccess::setDeviceFactory([] { return std::make_unique<StoppingDevice>(); });
        // 512-byte clusters: the folder spans several clusters, and numbering makes it grow.
        ASSERT_TRUE(makeFat32Image(img, {"-s", "1", "-n", "JOURNAL"}, 34ull << 20));
        makeDir(img, "/Music");
        for (int i = 0; i < 20; ++i)
            putFile(img, "/Music/" + song(i), "content of song " + std::to_string(i));
        putFile(img, "/Music/notes.txt", "not a song");
        original = readHostFile(img);
    }
    void TearDown() override { CVolumeAccess::setDeviceFactory(nullptr); }

    static std::string song(int i)
    {
        char name[64];
        std::snprintf(name, sizeof name, "Track title number %02d.mp3", i);
        return name;
    }
    QString base() const { return q(img) + "::/Music"; }
    // Puts the image back to bytes, writing only the pages that differ (a whole rewrite would
    // make every later fsync of the image write all of it).
    void restore(const std::vector<uint8_t>& bytes)
    {
        const std::vector<uint8_t> now = readHostFile(img);
        ASSERT_EQ(now.size(), bytes.size());
        const size_t page = 4096;
        for (size_t at = 0; at < now.size(); at += page) {
            const size_t n = std::min(page, now.size() - at);
            if (!std::equal(now.begin() + at, now.begin() + at + n, bytes.begin() + at))
                writeBytesAt(img, at, std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + n));
        }
    }
    void forgetRecords() { std::filesystem::remove_all(dataHome); }

    int runSave(const Arrange& arrange)
    {
        MusicFileMgr loaded;
        loaded.setBaseDir(base());
        if (loaded.loadFromDir() != 0)
            return -1;
        MusicFileMgr saveMgr;
        buildSaveList(loaded.fileList(), arrange(loaded.fileList()), saveMgr);
        saveMgr.setBaseDir(base());
        return saveMgr.saveToDisk();
    }
    // Opens the folder as the program does (which puts back an interrupted save) and returns
    // what it told.
    QStringList openFolder()
    {
        MusicFileMgr m;
        m.setBaseDir(base());
        EXPECT_EQ(m.loadFromDir(), 0) << s(m.lastError());
        return m.recoveryNotes();
    }
    // Every file of the folder listed exactly once, each song with its content, fsck clean.
    void expectConsistent(const std::string& context)
    {
        SCOPED_TRACE(context);
        std::string report;
        EXPECT_TRUE(fsckClean(img, &report)) << report;
        const std::vector<std::string> listed = listDir(img, "/Music");
        EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()).size(), listed.size());
        for (const std::string& name : listed) {
            if (name == "notes.txt")
                continue;
            const int i = std::stoi(name.substr(name.size() - 6, 2));
            EXPECT_EQ(readFile(img, "/Music/" + name), "content of song " + std::to_string(i)) << name;
        }
    }
    std::vector<uint8_t> finishedImageOf(const Scenario& scenario, int& writes)
    {
        restore(original);
        plan = WritePlan{};
        EXPECT_EQ(runSave(scenario.arrange), 0);
        writes = plan.writes;
        forgetRecords();
        return readHostFile(img);
    }
};

} // namespace

// The stick is pulled (every write fails from then on) after each of a save's writes in turn;
// the next opening puts the card back as it was before the save.
TEST_F(JournalImage, SaveStoppedAtEveryWriteIsPutBackOnNextOpening)
{
    for (const Scenario& scenario : scenarios()) {
        SCOPED_TRACE(scenario.name);
        int total = 0;
        const std::vector<uint8_t> finished = finishedImageOf(scenario, total);
        ASSERT_GT(total, 2);
        ASSERT_NE(finished, original);
        // Each stopped save must leave exactly one of these two images, both checked here.
        expectConsistent(std::string(scenario.name) + " finished");
        restore(original);
        expectConsistent("before the save");
        for (int k = 0; k < total; ++k) {
            const std::string context = std::string(scenario.name) + " stopped after write " + std::to_string(k);
            forgetRecords();   // the image is the original here: checked at the end of each turn
            plan = WritePlan{0, k, -1};
            EXPECT_NE(runSave(scenario.arrange), 0) << context;
            plan = WritePlan{};
            const QStringList notes = openFolder();
            if (k > 0) {
                EXPECT_FALSE(notes.isEmpty()) << context;
            }
            if (readHostFile(img) != original) {
                ADD_FAILURE() << context << ": the image is not as it was before the save";
                restore(original);
            }
        }
    }
}

// The process dies on the spot before each write in turn (no destructor, no clean-up).
TEST_F(JournalImage, ProcessKilledAtEveryWriteIsPutBackOnNextOpening)
{
    for (const Scenario& scenario : {scenarios()[2], scenarios()[3]}) {   // rm; numbering that grows the folder
        SCOPED_TRACE(scenario.name);
        int total = 0;
        restore(original);
        const std::string chainBefore = run({"mshowfat", "-i", img, "::/Music"}).output;
        const std::vector<uint8_t> finished = finishedImageOf(scenario, total);
        if (std::string(scenario.name) == "number") {
            EXPECT_NE(run({"mshowfat", "-i", img, "::/Music"}).output, chainBefore) << "the folder did not grow";
        }
        expectConsistent(std::string(scenario.name) + " finished");
        restore(original);
        for (int k = 0; k <= total; ++k) {
            const std::string context = std::string(scenario.name) + " killed before write " + std::to_string(k + 1);
            forgetRecords();
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                plan = WritePlan{0, -1, k};
                ::_exit(runSave(scenario.arrange) == 0 ? 0 : 1);
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            ASSERT_TRUE(WIFEXITED(status)) << context;
            EXPECT_EQ(WEXITSTATUS(status), k < total ? 77 : 0) << context;
            openFolder();
            const std::vector<uint8_t> now = readHostFile(img);
            EXPECT_TRUE(now == original || (k == total && now == finished)) << context;
            if (now != original)
                restore(original);
        }
    }
}

TEST_F(JournalImage, UndoGivesBackTheCardByteForByte)
{
    for (const Scenario& scenario : scenarios()) {
        SCOPED_TRACE(scenario.name);
        restore(original);
        forgetRecords();
        ASSERT_EQ(runSave(scenario.arrange), 0);
        ASSERT_NE(readHostFile(img), original);
        EXPECT_TRUE(hasUndoableSave(base()));
        SaveHistoryEntry undone;
        QString error;
        ASSERT_TRUE(undoLastSave(base(), undone, error)) << s(error);
        EXPECT_TRUE(readHostFile(img) == original);
        EXPECT_FALSE(hasUndoableSave(base()));
        expectConsistent(scenario.name);
    }
}

TEST_F(JournalImage, UndoRefusesAfterALaterChangeAndWritesNothing)
{
    ASSERT_EQ(runSave(scenarios()[2].arrange), 0);
    putFile(img, "/Music/copied later.mp3", "a file copied on the card afterwards");
    const std::vector<uint8_t> changed = readHostFile(img);
    SaveHistoryEntry undone;
    QString error;
    EXPECT_FALSE(undoLastSave(base(), undone, error));
    EXPECT_TRUE(error.contains(QLatin1String("changed"))) << s(error);
    EXPECT_TRUE(readHostFile(img) == changed);
}

TEST_F(JournalImage, TwoSavesAreUndoneNewestFirstAndListedInHistory)
{
    ASSERT_EQ(runSave(scenarios()[3].arrange), 0);   // numbered
    const std::vector<uint8_t> afterFirst = readHostFile(img);
    ASSERT_EQ(runSave(scenarios()[2].arrange), 0);   // then some deleted

    QList<SaveHistoryEntry> history;
    QString error;
    ASSERT_TRUE(saveHistory(base(), history, error)) << s(error);
    ASSERT_EQ(history.size(), 2);
    EXPECT_TRUE(history[0].summary.contains(QLatin1String("deleted 3"))) << s(history[0].summary);
    EXPECT_TRUE(history[1].summary.contains(QLatin1String("renamed 20"))) << s(history[1].summary);
    EXPECT_EQ(history[0].folder, QStringLiteral("/Music"));

    SaveHistoryEntry undone;
    ASSERT_TRUE(undoLastSave(base(), undone, error)) << s(error);
    EXPECT_EQ(undone.id, history[0].id);
    EXPECT_TRUE(readHostFile(img) == afterFirst);
    ASSERT_TRUE(undoLastSave(base(), undone, error)) << s(error);
    EXPECT_EQ(undone.id, history[1].id);
    EXPECT_TRUE(readHostFile(img) == original);
    EXPECT_FALSE(undoLastSave(base(), undone, error));
    EXPECT_TRUE(readHostFile(img) == original);

    ASSERT_TRUE(saveHistory(base(), history, error));
    ASSERT_EQ(history.size(), 2);
    EXPECT_TRUE(history[0].undone && history[1].undone);
}

// A device that stops during the undo: the card keeps the saved state, readable and clean.
TEST_F(JournalImage, DeviceStoppingDuringUndoLeavesTheSavedState)
{
    ASSERT_EQ(runSave(scenarios()[3].arrange), 0);
    const std::vector<uint8_t> saved = readHostFile(img);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        plan = WritePlan{0, k, -1};
        SaveHistoryEntry undone;
        QString error;
        EXPECT_FALSE(undoLastSave(base(), undone, error));
        plan = WritePlan{};
        openFolder();
        EXPECT_TRUE(readHostFile(img) == saved);
        expectConsistent("undo stopped");
    }
    EXPECT_TRUE(hasUndoableSave(base()));
}

TEST_F(JournalImage, KeepsTheLastTwentyRecordsPerCard)
{
    for (int i = 0; i < 22; ++i)
        ASSERT_EQ(runSave(scenarios()[i % 2].arrange), 0);
    QList<SaveHistoryEntry> history;
    QString error;
    ASSERT_TRUE(saveHistory(base(), history, error));
    EXPECT_EQ(history.size(), 20);
}

// A card without a free cluster for a copy of the folder's directory: the directory is rewritten
// in place under the journal, the save says so, and the card reads back as saved.
TEST_F(JournalImage, FullCardIsSavedInPlaceAndTold)
{
    const CmdResult fsck = run({"fsck.fat", "-n", img});
    std::smatch m;
    const std::string report = fsck.output;
    ASSERT_TRUE(std::regex_search(report, m, std::regex("(\\d+)/(\\d+) clusters"))) << report;
    const uint64_t freeClusters = std::stoull(m[2]) - std::stoull(m[1]);
    putFile(img, "/filler.bin", std::string(freeClusters * 512, 'f'));
    ASSERT_NE(run({"fsck.fat", "-n", img}).output.find(m[2].str() + "/" + m[2].str()), std::string::npos);

    MusicFileMgr loaded;
    loaded.setBaseDir(base());
    ASSERT_EQ(loaded.loadFromDir(), 0);
    MusicFileMgr saveMgr;
    buildSaveList(loaded.fileList(), scenarios()[0].arrange(loaded.fileList()), saveMgr);
    saveMgr.setBaseDir(base());
    ASSERT_EQ(saveMgr.saveToDisk(), 0) << s(saveMgr.lastError());
    ASSERT_EQ(saveMgr.saveNotes().size(), 1);
    EXPECT_TRUE(saveMgr.saveNotes().front().contains(QLatin1String("rewritten in place"))) << s(saveMgr.saveNotes().front());
    expectConsistent("saved in place");
    std::vector<std::string> expected;
    for (int i = 19; i >= 0; --i)
        expected.push_back(song(i));
    std::vector<std::string> listed = listDir(img, "/Music");
    listed.erase(std::remove(listed.begin(), listed.end(), "notes.txt"), listed.end());
    EXPECT_EQ(listed, expected);
}
