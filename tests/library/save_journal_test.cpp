// Interrupted saves, their recovery, and undo, on real FAT32 images (mkfs.fat, mtools, fsck.fat).
#include "library/musicfilemgr.h"
#include "library/namehelpers.h"
#include "library/savehistory.h"
#include "library/savelist.h"

#include "engine_fixture.h"
#include "fat/journal/save_journal.h"
#include "support/fat_image.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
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
// A write can also wait (pauseAt): the process tells pausedFd and reads resumeFd first. Reads
// of failReadPath that touch byte failReadAt fail.
struct WritePlan {
    int writes = 0;
    int stopAfter = -1;
    int killAfter = -1;
    int pauseAt = -1;
    int pausedFd = -1;
    int resumeFd = -1;
    std::string failReadPath;
    uint64_t failReadAt = 0;
};
WritePlan plan;

WritePlan planOf(int stopAfter, int killAfter)
{
    WritePlan p;
    p.stopAfter = stopAfter;
    p.killAfter = killAfter;
    return p;
}

class StoppingDevice : public enginetest::ForwardingDevice {
public:
    bool open(const std::string& path, bool readOnly) override
    {
        _path = path;
        return ForwardingDevice::open(path, readOnly);
    }
    bool seek(uint64_t offset) override
    {
        _pos = offset;
        return ForwardingDevice::seek(offset);
    }
    bool read(void* buffer, size_t length) override
    {
        if (!plan.failReadPath.empty() && _path == plan.failReadPath && plan.failReadAt >= _pos
            && plan.failReadAt < _pos + length)
            return failWith(EIO);
        _pos += length;
        return ForwardingDevice::read(buffer, length);
    }
    bool write(const void* buffer, size_t length) override
    {
        if (plan.pauseAt >= 0 && plan.writes == plan.pauseAt) {
            char byte = 1;
            (void)!::write(plan.pausedFd, &byte, 1);
            (void)!::read(plan.resumeFd, &byte, 1);
        }
        _pos += length;
        if (plan.killAfter >= 0 && plan.writes >= plan.killAfter)
            ::_exit(77);
        if (plan.stopAfter >= 0 && plan.writes >= plan.stopAfter)
            return failWith(EIO);
        ++plan.writes;
        return ForwardingDevice::write(buffer, length);
    }

private:
    std::string _path;
    uint64_t _pos = 0;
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
    std::string folder = "/Music";   // the folder the saves take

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
    QString base() const { return q(img) + "::" + q(folder.empty() ? "/" : folder); }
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
        const std::vector<std::string> listed = listDir(img, folder.empty() ? "/" : folder);
        EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()).size(), listed.size());
        for (const std::string& name : listed) {
            if (name.size() < 6 || name.compare(name.size() - 4, 4, ".mp3") != 0)
                continue;
            const int i = std::stoi(name.substr(name.size() - 6, 2));
            EXPECT_EQ(readFile(img, folder + "/" + name), "content of song " + std::to_string(i)) << name;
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
            plan = planOf(k, -1);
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
                plan = planOf(-1, k);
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
        plan = planOf(k, -1);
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

namespace {

std::vector<std::string> recordFiles(const std::string& dir)
{
    std::vector<std::string> files;
    if (!std::filesystem::exists(dir))
        return files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".kvrundo")
            files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

bool anyContains(const QStringList& lines, const char* text)
{
    for (const QString& line : lines)
        if (line.contains(QLatin1String(text)))
            return true;
    return false;
}

// Interrupted saves left behind by a process killed half-way through its writes.
class InterruptedSave : public JournalImage {
protected:
    std::string records() const { return dataHome + "/kavrin/undo"; }
    // The write half-way through a save of scenario (the card is the original again after it,
    // and no record is left).
    int halfWay(const Scenario& scenario)
    {
        int total = 0;
        finishedImageOf(scenario, total);
        restore(original);
        return total / 2;
    }
    // Kills a save of scenario before its write k (half-way when k < 0); returns the card then.
    std::vector<uint8_t> killSave(const Scenario& scenario, int k = -1, size_t records = 1)
    {
        if (k < 0)
            k = halfWay(scenario);
        const pid_t child = ::fork();
        if (child == 0) {
            plan = planOf(-1, k);
            ::_exit(runSave(scenario.arrange) == 0 ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 77);
        EXPECT_EQ(recordFiles(this->records()).size(), records);
        return readHostFile(img);
    }
    bool recover(QStringList& notes, QString& error) { return recoverInterruptedSaves(base(), notes, error); }
    QString saveError(const Arrange& arrange, VolumeFailure* failure = nullptr)
    {
        MusicFileMgr loaded;
        loaded.setBaseDir(base());
        loaded.loadFromDir();
        MusicFileMgr saveMgr;
        buildSaveList(loaded.fileList(), arrange(loaded.fileList()), saveMgr);
        saveMgr.setBaseDir(base());
        const bool saved = saveMgr.saveToDisk() == 0;
        if (failure)
            *failure = saveMgr.failure();
        return saved ? QString() : saveMgr.lastError();
    }
};

// Offset of the block holding text on the card.
uint64_t blockHolding(const std::vector<uint8_t>& card, const std::string& text)
{
    const auto at = std::search(card.begin(), card.end(), text.begin(), text.end());
    return static_cast<uint64_t>(at - card.begin()) / 512 * 512;
}

} // namespace

// A record that names a block no save writes, whose state byte was flipped, or that was cut
// short is not put back; the card is not written, and the message names the file to remove.
TEST_F(InterruptedSave, TamperedRecordsAreRefusedAndLeftAlone)
{
    struct Case {
        const char* name;
        std::function<void(const std::string& file)> tamper;
        const char* told;
        bool blocksTheCard;
    };
    const std::vector<Case> cases = {
        {"a block of a song's content", [&](const std::string& file) {
             savejournal::UndoStore store(records());
             savejournal::UndoRecord record;
             std::string error;
             const std::string id = std::filesystem::path(file).stem().string();
             ASSERT_TRUE(store.load(id, record, error)) << error;
             const uint64_t at = blockHolding(readHostFile(img), "content of song 7");
             savejournal::BlockChange change{at, std::vector<uint8_t>(512, 0x5A), readBytesAt(img, at, 512), {}};
             record.changes.push_back(change);
             ASSERT_TRUE(store.remove(id, error));
             ASSERT_TRUE(store.add(record, error)) << error;
         }, "never writes", false},
        {"a FAT entry of a song the save leaves alone", [&](const std::string& file) {
             savejournal::UndoStore store(records());
             savejournal::UndoRecord record;
             std::string error;
             const std::string id = std::filesystem::path(file).stem().string();
             ASSERT_TRUE(store.load(id, record, error)) << error;
             // The first cluster of song 7, from mshowfat's "<first-last>" (or "<first>").
             const std::string shown = run({"mshowfat", "-i", img, "::/Music/" + song(7)}).output;
             const uint64_t cluster = std::stoull(shown.substr(shown.find('<') + 1));
             const std::vector<uint8_t> boot = readBytesAt(img, 0, 512);
             const uint64_t entry = (boot[14] | boot[15] << 8) * 512ull + cluster * 4;
             const uint64_t at = entry / 512 * 512;
             std::vector<uint8_t> before = readBytesAt(img, at, 512);
             std::fill(before.begin() + (entry - at), before.begin() + (entry - at) + 4, 0);   // "free"
             auto same = std::find_if(record.changes.begin(), record.changes.end(),
                                      [&](const savejournal::BlockChange& c) { return c.offset == at; });
             if (same != record.changes.end())
                 std::copy(before.begin() + (entry - at), before.begin() + (entry - at) + 4,
                           same->before.begin() + (entry - at));
             else
                 record.changes.push_back({at, before, readBytesAt(img, at, 512), {}});
             ASSERT_TRUE(store.remove(id, error));
             ASSERT_TRUE(store.add(record, error)) << error;
         }, "never writes", false},
        {"a flipped state byte", [](const std::string& file) {
             std::vector<uint8_t> bytes = readHostFile(file);
             bytes[8] = 2;   // "finished"
             writeHostFile(file, bytes);
         }, "does not match its checksum", true},
        {"a record cut short", [](const std::string& file) {
             std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
         }, "is cut short", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restore(original);
        forgetRecords();
        const std::vector<uint8_t> broken = killSave(scenarios()[3]);
        ASSERT_NE(broken, original);
        ASSERT_EQ(recordFiles(records()).size(), 1u);
        c.tamper(recordFiles(records())[0]);
        const std::string file = recordFiles(records())[0];

        QStringList notes;
        QString error;
        EXPECT_EQ(recover(notes, error), !c.blocksTheCard);
        const QStringList told = notes + QStringList{error};
        EXPECT_TRUE(anyContains(told, c.told)) << s(told.join('\n'));
        EXPECT_TRUE(anyContains(told, file.c_str())) << s(told.join('\n'));
        EXPECT_TRUE(readHostFile(img) == broken) << "the card was written";
        EXPECT_EQ(recordFiles(records()), std::vector<std::string>{file}) << "the record was not left alone";
        if (c.blocksTheCard) {
            const QString refused = saveError(scenarios()[0].arrange);
            EXPECT_TRUE(refused.contains(QString::fromStdString(file))) << s(refused);
            EXPECT_TRUE(readHostFile(img) == broken);
        }
    }
}

// A block of a record that cannot be read holds back that card only, saying how to drop the
// record; another card's interrupted save is put back meanwhile.
TEST_F(InterruptedSave, UnreadableBlockHoldsBackOnlyItsOwnCard)
{
    const int k = halfWay(scenarios()[2]);
    const std::vector<uint8_t> broken = killSave(scenarios()[2], k);
    const std::string recordA = recordFiles(records())[0];
    savejournal::UndoRecord record;
    std::string why;
    ASSERT_TRUE(savejournal::UndoStore(records()).load(std::filesystem::path(recordA).stem().string(), record, why));

    // A second card (another image) interrupted as well.
    const std::string other = dir.file("other.img");
    writeHostFile(other, original);
    const std::string mine = img;
    img = other;
    killSave(scenarios()[2], k, 2);
    img = mine;

    plan.failReadPath = img;
    plan.failReadAt = record.changes.back().offset;
    QStringList notes;
    QString error;
    EXPECT_FALSE(recover(notes, error));
    EXPECT_TRUE(error.contains(QLatin1String("cannot be read"))) << s(error);
    EXPECT_TRUE(error.contains(QString::fromStdString(recordA))) << s(error);
    EXPECT_TRUE(readHostFile(img) == broken);

    ASSERT_TRUE(recoverInterruptedSaves(q(other) + "::/Music", notes, error)) << s(error);
    EXPECT_TRUE(readHostFile(other) == original);

    plan = WritePlan{};
    notes.clear();
    ASSERT_TRUE(recover(notes, error)) << s(error);
    EXPECT_TRUE(readHostFile(img) == original);
    expectConsistent("put back once readable");
}

// Cards of the same serial number, label and size at the card's place (as another card in the
// same reader): a copy made before the save holds only before-bytes and is not written; the
// interrupted card still gets its own record afterwards. A byte copy of the interrupted card is
// put back like the card itself, until a later save of the card is recorded.
TEST_F(InterruptedSave, CopiesOfTheCardDoNotTakeTheRecordOver)
{
    const std::vector<uint8_t> broken = killSave(scenarios()[3]);
    QStringList notes;
    QString error;

    restore(original);   // the copy made before the save
    ASSERT_TRUE(recover(notes, error)) << s(error);
    EXPECT_TRUE(anyContains(notes, "had not reached this card")) << s(notes.join('\n'));
    EXPECT_TRUE(readHostFile(img) == original);

    restore(broken);     // the interrupted card itself
    notes.clear();
    ASSERT_TRUE(recover(notes, error)) << s(error);
    EXPECT_TRUE(anyContains(notes, "was put back")) << s(notes.join('\n'));
    EXPECT_TRUE(readHostFile(img) == original);
    expectConsistent("the interrupted card put back");

    restore(broken);     // a byte copy of the interrupted card
    notes.clear();
    ASSERT_TRUE(recover(notes, error)) << s(error);
    EXPECT_TRUE(anyContains(notes, "was put back")) << s(notes.join('\n'));
    EXPECT_TRUE(readHostFile(img) == original);
    notes.clear();
    ASSERT_TRUE(recover(notes, error)) << s(error);
    EXPECT_TRUE(notes.isEmpty()) << s(notes.join('\n'));

    // Once the card was saved again, a copy standing half-way is no longer taken for it.
    ASSERT_EQ(runSave(scenarios()[0].arrange), 0);
    restore(broken);
    notes.clear();
    ASSERT_TRUE(recover(notes, error)) << s(error);
    EXPECT_TRUE(readHostFile(img) == broken);
}

// A card whose save was changed since (here: by a save of another program) is not written, and
// the record stays for the card it was written for, with how to drop it.
TEST_F(InterruptedSave, ACardChangedSinceKeepsTheRecordForItsOwnCard)
{
    killSave(scenarios()[2]);
    restore(original);
    putFile(img, "/Music/added elsewhere.mp3", "a song copied by another computer");
    const std::vector<uint8_t> changed = readHostFile(img);
    QStringList notes;
    QString error;
    ASSERT_TRUE(recover(notes, error)) << s(error);
    EXPECT_TRUE(readHostFile(img) == changed);
    EXPECT_TRUE(anyContains(notes, "does not match this card")) << s(notes.join('\n'));
    EXPECT_TRUE(anyContains(notes, recordFiles(records())[0].c_str())) << s(notes.join('\n'));
}

// While a save holds the card, a second one (and an opening) is told that a save is running,
// and writes nothing; the first save then finishes whole.
TEST_F(InterruptedSave, ASecondCommandWhileASaveRunsIsToldSo)
{
    int total = 0;
    const std::vector<uint8_t> finished = finishedImageOf(scenarios()[2], total);
    restore(original);
    int paused[2], resume[2];
    ASSERT_EQ(::pipe(paused), 0);
    ASSERT_EQ(::pipe(resume), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        plan = WritePlan{};
        plan.pauseAt = total / 2;
        plan.pausedFd = paused[1];
        plan.resumeFd = resume[0];
        ::_exit(runSave(scenarios()[2].arrange) == 0 ? 0 : 1);
    }
    char byte = 0;
    ASSERT_EQ(::read(paused[0], &byte, 1), 1);
    const std::vector<uint8_t> during = readHostFile(img);

    VolumeFailure failure = VolumeFailure::None;
    const QString refused = saveError(scenarios()[0].arrange, &failure);
    EXPECT_TRUE(refused.contains(QLatin1String("a save is running"))) << s(refused);
    EXPECT_EQ(failure, VolumeFailure::Other);   // told by its text, not as a card in use
    EXPECT_TRUE(saveRunningOn(base()));
    EXPECT_FALSE(refused.contains(QLatin1String("interrupted"))) << s(refused);
    QStringList notes;
    QString error;
    EXPECT_FALSE(recover(notes, error));
    EXPECT_TRUE(error.contains(QLatin1String("a save is running"))) << s(error);
    EXPECT_TRUE(readHostFile(img) == during);

    ASSERT_EQ(::write(resume[1], &byte, 1), 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(readHostFile(img) == finished);
    expectConsistent("the first save finished");
    for (int fd : {paused[0], paused[1], resume[0], resume[1]})
        ::close(fd);
}

// Interrupted saves of every kind are put back on cards of other layouts too: every block they
// wrote is one a save of their folder may write (the root folder, whose parent is the boot
// record; a folder with sub-folders of its own; 4096-byte sectors; a single FAT).
TEST_F(InterruptedSave, InterruptedSavesOfOtherLayoutsArePutBack)
{
    struct Layout {
        const char* name;
        std::vector<std::string> mkfs;
        std::string folder;
        bool subFolders;
        uint64_t size = 64ull << 20;
        std::vector<size_t> kinds = {0, 1, 2, 3};   // of scenarios()
    };
    const std::vector<Layout> layouts = {
        {"root folder", {"-s", "1"}, "", false},
        {"sub-folders inside", {"-s", "1"}, "/Music", true},
        // (a large image: the deletions and the growing folder only)
        {"4096-byte sectors", {"-S", "4096", "-s", "1"}, "/Music", true, 320ull << 20, {2, 3}},
        {"one FAT", {"-s", "1", "-f", "1"}, "/Music", false},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        forgetRecords();
        std::filesystem::remove(img);
        ASSERT_TRUE(makeFat32Image(img, layout.mkfs, layout.size));
        folder = layout.folder;
        if (!folder.empty())
            makeDir(img, folder);
        for (int i = 0; i < 20; ++i)
            putFile(img, folder + "/" + song(i), "content of song " + std::to_string(i));
        if (layout.subFolders) {
            makeDir(img, folder + "/Live");
            putFile(img, folder + "/Live/inside.mp3", "a song of a sub-folder");
        }
        original = readHostFile(img);
        for (size_t kind : layout.kinds) {
            const Scenario& scenario = scenarios()[kind];
            SCOPED_TRACE(scenario.name);
            int total = 0;
            finishedImageOf(scenario, total);
            restore(original);
            // Killed after some of its writes (a save of a single write: before it).
            std::set<int> points;
            for (int k : {1, total / 2, total - 1})
                if (k > 0 && k < total)
                    points.insert(k);
            if (points.empty())
                points.insert(0);
            for (int k : points) {
                SCOPED_TRACE(k);
                forgetRecords();
                killSave(scenario, k);
                QStringList notes;
                QString error;
                ASSERT_TRUE(recover(notes, error)) << s(error);
                EXPECT_TRUE(anyContains(notes, k > 0 ? "was put back" : "had not reached")) << s(notes.join('\n'));
                EXPECT_TRUE(readHostFile(img) == original);
                restore(original);
            }
        }
        expectConsistent(layout.name);
    }
}

namespace {

// The record file written again as earlier versions kept it: magic "KVRUNDO<version>", the
// state, three zero bytes, the payload's CRC-32, in the second format the CRC-32 of the 8 bytes
// from the state, then one payload of head and blocks (each block: offset, before, after,
// fingerprints).
void toOlderFormat(const std::string& file, char version)
{
    const std::filesystem::path path(file);
    savejournal::UndoRecord r;
    std::string error;
    ASSERT_TRUE(savejournal::UndoStore(path.parent_path().string()).load(path.stem().string(), r, error)) << error;
    std::vector<uint8_t> payload;
    const auto le = [&payload](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            payload.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    const auto text = [&](const std::string& t) {
        le(t.size(), 4);
        payload.insert(payload.end(), t.begin(), t.end());
    };
    le(static_cast<uint8_t>(r.kind), 1);
    le(r.volume.serialNumber, 4);
    le(r.volume.size, 8);
    text(r.volume.label);
    text(r.volume.imagePath);
    text(r.folder);
    le(static_cast<uint64_t>(r.time), 8);
    text(r.summary);
    text(r.undoes);
    le(r.changes.size(), 4);
    for (const savejournal::BlockChange& c : r.changes) {
        le(c.offset, 8);
        payload.insert(payload.end(), c.before.begin(), c.before.end());
        payload.insert(payload.end(), c.after.begin(), c.after.end());
        le(c.passed.size(), 4);
        for (uint64_t f : c.passed)
            le(f, 8);
    }
    std::vector<uint8_t> bytes = {'K', 'V', 'R', 'U', 'N', 'D', 'O', static_cast<uint8_t>(version),
                                  static_cast<uint8_t>(r.state), 0, 0, 0};
    const auto crc = [](const uint8_t* data, size_t n) { return static_cast<uint32_t>(crc32(0, data, n)); };
    const auto le32 = [&bytes](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    le32(crc(payload.data(), payload.size()));
    if (version == '2')
        le32(crc(bytes.data() + 8, 8));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    writeHostFile(file, bytes);
}

} // namespace

// Records of the first format, whose state no checksum covers, are still read: a finished save
// is listed and undone; an interrupted one is put back where the card stands half-way, and left
// as saved where every block holds what the save wrote (a finished save whose state flipped
// would look the same).
TEST_F(InterruptedSave, RecordsOfTheFirstFormatAreReadWhereThatIsSafe)
{
    ASSERT_EQ(runSave(scenarios()[2].arrange), 0);
    const std::vector<uint8_t> saved = readHostFile(img);
    const std::string file = recordFiles(records())[0];
    const std::string id = std::filesystem::path(file).stem().string();
    toOlderFormat(file, '1');
    QList<SaveHistoryEntry> history;
    QString error;
    ASSERT_TRUE(saveHistory(base(), history, error)) << s(error);
    ASSERT_EQ(history.size(), 1);

    savejournal::UndoStore store(records());
    std::string why;
    ASSERT_TRUE(store.setState(id, savejournal::RecordState::Writing, why)) << why;   // written again, third format
    toOlderFormat(file, '1');
    QStringList notes;
    ASSERT_TRUE(recover(notes, error)) << s(error);
    EXPECT_TRUE(anyContains(notes, "stays saved")) << s(notes.join('\n'));
    EXPECT_TRUE(readHostFile(img) == saved);
    SaveHistoryEntry undone;
    ASSERT_TRUE(undoLastSave(base(), undone, error)) << s(error);
    EXPECT_TRUE(readHostFile(img) == original);

    forgetRecords();
    killSave(scenarios()[3]);
    toOlderFormat(recordFiles(records())[0], '1');
    notes.clear();
    ASSERT_TRUE(recover(notes, error)) << s(error);
    EXPECT_TRUE(anyContains(notes, "was put back")) << s(notes.join('\n'));
    EXPECT_TRUE(readHostFile(img) == original);
}

// Records of the second format (a header checksum over the state, one payload) are read as they
// were: a finished save is listed and undone byte for byte, an interrupted one put back.
TEST_F(InterruptedSave, RecordsOfTheSecondFormatAreRead)
{
    ASSERT_EQ(runSave(scenarios()[2].arrange), 0);
    toOlderFormat(recordFiles(records())[0], '2');
    QList<SaveHistoryEntry> history;
    QString error;
    ASSERT_TRUE(saveHistory(base(), history, error)) << s(error);
    ASSERT_EQ(history.size(), 1);
    SaveHistoryEntry undone;
    ASSERT_TRUE(undoLastSave(base(), undone, error)) << s(error);
    EXPECT_TRUE(readHostFile(img) == original);

    forgetRecords();
    killSave(scenarios()[2]);
    toOlderFormat(recordFiles(records())[0], '2');
    QStringList notes;
    ASSERT_TRUE(recover(notes, error)) << s(error);
    EXPECT_TRUE(anyContains(notes, "was put back")) << s(notes.join('\n'));
    EXPECT_TRUE(readHostFile(img) == original);
}

// Looking through the history reads the records' heads only: a finished save whose blocks were
// damaged since is still listed, and its undo says the record cannot be read, writing nothing.
TEST_F(InterruptedSave, HistoryReadsHeadsAndUndoReadsTheBlocks)
{
    ASSERT_EQ(runSave(scenarios()[2].arrange), 0);
    const std::vector<uint8_t> saved = readHostFile(img);
    const std::string file = recordFiles(records())[0];
    std::vector<uint8_t> bytes = readHostFile(file);
    bytes[bytes.size() - 2] ^= 0x40;   // inside the blocks, behind the head
    writeHostFile(file, bytes);
    QList<SaveHistoryEntry> history;
    QString error;
    ASSERT_TRUE(saveHistory(base(), history, error)) << s(error);
    ASSERT_EQ(history.size(), 1);
    EXPECT_TRUE(hasUndoableSave(base()));
    QStringList notes;
    EXPECT_TRUE(recover(notes, error)) << s(error);   // a finished save holds back nothing
    SaveHistoryEntry undone;
    EXPECT_FALSE(undoLastSave(base(), undone, error));
    EXPECT_TRUE(error.contains(QLatin1String("does not match its checksum"))) << s(error);
    EXPECT_TRUE(error.contains(QString::fromStdString(file))) << s(error);
    EXPECT_TRUE(readHostFile(img) == saved);
}

namespace {

// A record of a save of 64 MiB card "CARD" with the given blocks.
savejournal::UndoRecord recordOf(const std::vector<savejournal::BlockChange>& changes, savejournal::RecordState state)
{
    savejournal::UndoRecord record;
    record.state = state;
    record.volume = {0x1234abcd, 64ull << 20, "CARD", "/images/card.img"};
    record.folder = "Music/Rock";
    record.time = 1700000000;
    record.summary = "sorted 3 songs";
    record.changes = changes;
    return record;
}

void expectSameBlocks(const std::vector<savejournal::BlockChange>& read, const std::vector<savejournal::BlockChange>& kept)
{
    ASSERT_EQ(read.size(), kept.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(read[i].offset, kept[i].offset);
        EXPECT_TRUE(read[i].before == kept[i].before) << i;
        EXPECT_TRUE(read[i].after == kept[i].after) << i;
        EXPECT_EQ(read[i].passed, kept[i].passed) << i;
    }
}

} // namespace

// A record keeps every block as it was given: compressible and incompressible blocks, blocks
// whose bytes the save left as they were, fingerprints; the compressible one takes less room
// than its blocks.
TEST(UndoRecordFile, KeepsEveryBlockAsGiven)
{
    TempDir dir;
    const std::string records = dir.file("records");
    std::mt19937 random(7);
    const auto noise = [&random] {
        std::vector<uint8_t> b(savejournal::kBlockSize);
        for (uint8_t& x : b)
            x = static_cast<uint8_t>(random());
        return b;
    };
    const std::vector<uint8_t> zeros(savejournal::kBlockSize, 0), names = [] {
        std::vector<uint8_t> b(savejournal::kBlockSize, 0);
        for (size_t i = 0; i < b.size(); i += 2)
            b[i] = static_cast<uint8_t>('a' + i % 26);
        return b;
    }();
    struct Case {
        const char* name;
        std::vector<savejournal::BlockChange> changes;
        bool smallerThanBlocks;
    };
    const Case cases[] = {
        {"directory-like", {{512, zeros, names, {1, 2}}, {1024, names, names, {}}, {4096, names, zeros, {3}}}, true},
        {"noise", {{0, noise(), noise(), {9}}, {1536, noise(), noise(), {}}}, false},
        {"no blocks", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        savejournal::UndoStore store(records);
        savejournal::UndoRecord record = recordOf(c.changes, savejournal::RecordState::Writing);
        std::string error;
        ASSERT_TRUE(store.add(record, error)) << error;
        ASSERT_TRUE(store.setState(record.id, savejournal::RecordState::Finished, error)) << error;
        savejournal::UndoRecord head, whole;
        ASSERT_TRUE(store.load(record.id, head, error, false)) << error;
        ASSERT_TRUE(store.load(record.id, whole, error)) << error;
        for (const savejournal::UndoRecord* r : {&head, &whole}) {
            EXPECT_EQ(r->state, savejournal::RecordState::Finished);
            EXPECT_TRUE(savejournal::sameVolume(r->volume, record.volume));
            EXPECT_EQ(r->folder, record.folder);
            EXPECT_EQ(r->time, record.time);
            EXPECT_EQ(r->summary, record.summary);
            EXPECT_FALSE(r->legacyFormat);
        }
        EXPECT_TRUE(head.changes.empty());
        expectSameBlocks(whole.changes, c.changes);
        if (c.smallerThanBlocks) {
            EXPECT_LT(std::filesystem::file_size(store.pathOf(record.id)), c.changes.size() * savejournal::kBlockSize);
        }
    }
}

// Earlier versions kept the body of a record zlib-compressed: such records are still read whole.
TEST(UndoRecordFile, ReadsBodiesKeptWithZlib)
{
    TempDir dir;
    savejournal::UndoStore store(dir.file("records"));
    std::vector<uint8_t> before(savejournal::kBlockSize, 0), after(savejournal::kBlockSize, 0);
    for (size_t i = 0; i < before.size(); i += 2) {
        before[i] = static_cast<uint8_t>('a' + i % 26);
        after[i] = static_cast<uint8_t>('z' - i % 26);
    }
    savejournal::UndoRecord record =
        recordOf({{1024, before, after, {5}}, {2048, after, after, {}}}, savejournal::RecordState::Finished);
    std::string error;
    ASSERT_TRUE(store.add(record, error)) << error;

    // The body as those versions laid it out: per block its offset, flags (1: the after-bytes
    // are the before-bytes) and fingerprints; every block's before-bytes; the after-bytes that
    // differ.
    std::vector<uint8_t> plain;
    const auto put = [&plain](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            plain.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    for (const savejournal::BlockChange& c : record.changes) {
        put(c.offset, 8);
        put(c.after == c.before ? 1 : 0, 1);
        put(c.passed.size(), 4);
        for (uint64_t f : c.passed)
            put(f, 8);
    }
    for (const savejournal::BlockChange& c : record.changes)
        plain.insert(plain.end(), c.before.begin(), c.before.end());
    for (const savejournal::BlockChange& c : record.changes)
        if (c.after != c.before)
            plain.insert(plain.end(), c.after.begin(), c.after.end());

    const std::string path = store.pathOf(record.id);
    std::vector<uint8_t> file = readHostFile(path);
    const auto le = [&file](size_t at, uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            file[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    const auto crc = [](const uint8_t* data, size_t n) { return static_cast<uint32_t>(crc32(0, data, n)); };
    constexpr size_t headerSize = 28;
    const size_t headLength = file[16] | file[17] << 8 | file[18] << 16 | static_cast<size_t>(file[19]) << 24;
    const size_t how = headerSize + headLength - 17;   // then the stored and the plain size
    std::vector<uint8_t> deflated(compressBound(plain.size()));
    uLongf deflatedSize = deflated.size();
    ASSERT_EQ(compress2(deflated.data(), &deflatedSize, plain.data(), plain.size(), 1), Z_OK);
    deflated.resize(deflatedSize);
    file.resize(headerSize + headLength);
    file.insert(file.end(), deflated.begin(), deflated.end());
    file[how] = 1;
    le(how + 1, deflated.size(), 8);
    le(how + 9, plain.size(), 8);
    le(12, crc(deflated.data(), deflated.size()), 4);
    le(20, crc(file.data() + headerSize, headLength), 4);
    le(24, crc(file.data() + 8, 16), 4);
    writeHostFile(path, file);

    savejournal::UndoRecord whole;
    ASSERT_TRUE(store.load(record.id, whole, error)) << error;
    expectSameBlocks(whole.changes, record.changes);
}

// A record reached through a symbolic link, a record file of another user (as root) and a
// record folder others may write to are not trusted: nothing is put back from them.
TEST_F(InterruptedSave, RecordsOthersControlAreNotTrusted)
{
    const std::vector<uint8_t> broken = killSave(scenarios()[2]);
    const std::string file = recordFiles(records())[0];
    const std::string elsewhere = dir.file("planted.kvrundo");
    std::filesystem::rename(file, elsewhere);
    std::filesystem::create_symlink(elsewhere, file);
    QStringList notes;
    QString error;
    recover(notes, error);
    EXPECT_TRUE(readHostFile(img) == broken);
    EXPECT_TRUE(anyContains(notes + QStringList{error}, "symbolic link")) << s((notes + QStringList{error}).join('\n'));

    std::filesystem::remove(file);
    std::filesystem::rename(elsewhere, file);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
        notes.clear();
        recover(notes, error);
        EXPECT_TRUE(readHostFile(img) == broken);
        EXPECT_TRUE(anyContains(notes + QStringList{error}, "not a file of this user"));
        ASSERT_EQ(::chown(file.c_str(), 0, 0), 0);
    }

    std::filesystem::permissions(records(), std::filesystem::perms::group_write, std::filesystem::perm_options::add);
    notes.clear();
    EXPECT_FALSE(recover(notes, error));
    EXPECT_TRUE(error.contains(QLatin1String("only this user may change"))) << s(error);
    EXPECT_TRUE(readHostFile(img) == broken);

    std::filesystem::permissions(records(), std::filesystem::perms::group_write, std::filesystem::perm_options::remove);
    notes.clear();
    ASSERT_TRUE(recover(notes, error)) << s(error);
    EXPECT_TRUE(readHostFile(img) == original);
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
