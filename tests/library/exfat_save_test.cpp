// The save on exFAT cards: deletions, renames and the new order through the exFAT engine, held
// back by the save journal like on FAT32, so that a stopped save is put back and a finished one
// undone byte for byte. Images by mkfs.exfat, filled and read back through exfat-fuse, checked
// with fsck.exfat.
#include "library/musicfilemgr.h"
#include "library/namehelpers.h"
#include "library/savehistory.h"
#include "library/savelist.h"

#include "engine_fixture.h"
#include "support/exfat_image.h"
#include "support/fat_image.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include <unistd.h>

using namespace testsupport;

namespace {

std::string s(const QString& t) { return t.toStdString(); }

struct WritePlan {
    int writes = 0;
    int stopAfter = -1;
    int opens = 0;
};
WritePlan plan;

// Counts the writes that reach the image; from stopAfter on every write fails (the card was pulled).
class StoppingDevice : public enginetest::ForwardingDevice {
public:
    bool open(const std::string& path, bool readOnly) override
    {
        ++plan.opens;
        return ForwardingDevice::open(path, readOnly);
    }
    bool write(const void* buffer, size_t length) override
    {
        if (plan.stopAfter >= 0 && plan.writes >= plan.stopAfter)
            return failWith(EIO);
        ++plan.writes;
        return ForwardingDevice::write(buffer, length);
    }
};

std::string song(int i)
{
    return "第" + std::to_string(i) + "首 Track title number " + std::to_string(10 + i) + ".mp3";
}

std::string songContent(int i)
{
    return std::string(3000 + 100 * i, static_cast<char>('a' + i));
}

using Arrange = std::function<QList<SongFileRecord>(const QList<SongFileRecord>&)>;

SongFileRecord rowOf(const SongFileRecord& loaded, const QString& shown)
{
    SongFileRecord r;
    r.setFileName(shown);
    r.setOldIndex(loaded.oldIndex);
    return r;
}

// Reversed and numbered: every file renamed to a longer name, the folder grows.
QList<SongFileRecord> reversedAndNumbered(const QList<SongFileRecord>& loaded)
{
    QList<SongFileRecord> rows;
    for (int i = loaded.size() - 1; i >= 0; --i)
        rows.append(rowOf(loaded[i], addSeqNumPrefix(loaded[i].fileName, loaded.size() - i, loaded.size())));
    return rows;
}

// Every third song removed, two put in front.
QList<SongFileRecord> removedAndOrdered(const QList<SongFileRecord>& loaded)
{
    QList<SongFileRecord> rows{rowOf(loaded[7], loaded[7].fileName), rowOf(loaded[1], loaded[1].fileName)};
    for (const SongFileRecord& r : loaded)
        if (r.oldIndex % 3 != 0 && r.oldIndex != 7 && r.oldIndex != 1)
            rows.append(rowOf(r, r.fileName));
    return rows;
}

class ExfatSave : public ::testing::Test {
protected:
    TempDir dir;
    std::string img = dir.file("card.img");
    std::vector<uint8_t> original;
    int saveOpenings = 0;   // how often the last runSave's save opened the volume

    void SetUp() override
    {
        if (!canMountExfat())
            GTEST_SKIP() << "exFAT images need root, a loop device and /dev/fuse";
        ::setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
        plan = WritePlan{};
        CVolumeAccess::setDeviceFactory([] { return std::make_unique<StoppingDevice>(); });
        // 4 KiB clusters: the folder's 21 sets fill most of its first cluster.
        ASSERT_TRUE(makeExfatImage(img, {"-c", "4K", "-L", "SONGS"}, 8ull << 20));
        ExfatMount m(img);
        ASSERT_TRUE(m.ok());
        m.makeDir("Music");
        for (int i = 0; i < 20; ++i)
            m.write("Music/" + song(i), songContent(i));
        m.write("Music/notes.txt", "not a song");
        ASSERT_TRUE(m.unmount());
        original = readHostFile(img);
    }
    void TearDown() override { CVolumeAccess::setDeviceFactory(nullptr); }

    QString base() const { return QString::fromStdString(img) + "::/Music"; }

    // Saves the arrangement; rows gets what was saved.
    int runSave(const Arrange& arrange, QList<SongFileRecord>* rows = nullptr)
    {
        MusicFileMgr loaded;
        loaded.setBaseDir(base());
        if (loaded.loadFromDir() != 0)
            return -1;
        const QList<SongFileRecord> arranged = arrange(loaded.fileList());
        if (rows)
            *rows = arranged;
        MusicFileMgr saveMgr;
        buildSaveList(loaded.fileList(), arranged, saveMgr);
        saveMgr.setBaseDir(base());
        plan.opens = 0;
        const int result = saveMgr.saveToDisk();
        saveOpenings = plan.opens;
        EXPECT_TRUE(saveMgr.saveProblems().isEmpty()) << s(saveMgr.saveProblems().join("; "));
        return result;
    }
    void putBack()
    {
        std::vector<uint8_t> bytes = original;
        FILE* f = std::fopen(img.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        std::filesystem::remove_all(dir.file("data"));
    }
};

} // namespace

TEST_F(ExfatSave, SavesTheOrderAndUndoGivesTheCardBack)
{
    for (const Arrange& arrange : {Arrange(reversedAndNumbered), Arrange(removedAndOrdered)}) {
        putBack();
        QList<SongFileRecord> rows;
        ASSERT_EQ(runSave(arrange, &rows), 0);
        EXPECT_EQ(saveOpenings, 1) << "the deletions, the renames, the new order and the writing share one opening";
        std::string report;
        EXPECT_TRUE(fsckExfatClean(img, &report)) << report;
        {
            // Read back from a copy: mounting changes the card, and the undo below needs it as saved.
            const std::string copy = dir.file("copy.img");
            std::filesystem::copy_file(img, copy, std::filesystem::copy_options::overwrite_existing);
            ExfatMount m(copy);
            ASSERT_TRUE(m.ok());
            std::vector<std::string> expected;
            for (const SongFileRecord& r : rows)
                expected.push_back(s(r.fileName));
            expected.push_back("notes.txt");
            EXPECT_EQ(m.list("Music"), expected);
            for (const SongFileRecord& r : rows) {
                const int i = std::stoi(s(r.fileName).substr(s(r.fileName).find("number ") + 7)) - 10;
                EXPECT_EQ(m.read("Music/" + s(r.fileName)), songContent(i)) << s(r.fileName);
            }
        }
        EXPECT_EQ(readHostFile(img)[106] & 2, 0) << "the dirty flag is left set";

        MusicFileMgr listed;
        listed.setBaseDir(base());
        ASSERT_EQ(listed.loadFromDir(), 0);
        ASSERT_EQ(listed.fileList().size(), rows.size());
        for (int k = 0; k < rows.size(); ++k)
            EXPECT_EQ(listed.fileList()[k].fileName, rows[k].fileName);

        SaveHistoryEntry undone;
        QString error;
        ASSERT_TRUE(undoLastSave(base(), undone, error)) << s(error);
        EXPECT_TRUE(readHostFile(img) == original) << "undo did not give the card back byte for byte";
    }
}

TEST_F(ExfatSave, ASaveStoppedAtEveryWriteIsPutBackOnTheNextOpening)
{
    ASSERT_EQ(runSave(reversedAndNumbered), 0);
    const int total = plan.writes;
    ASSERT_GT(total, 2);
    for (int k = 0; k < total; ++k) {
        SCOPED_TRACE("stopped after write " + std::to_string(k));
        putBack();
        plan = WritePlan{0, k};
        EXPECT_NE(runSave(reversedAndNumbered), 0);
        plan = WritePlan{};
        MusicFileMgr m;
        m.setBaseDir(base());
        EXPECT_EQ(m.loadFromDir(), 0) << s(m.lastError());
        EXPECT_TRUE(readHostFile(img) == original);
    }
}

namespace {

// The save list of loaded: rows (old index, shown name) in order; every loaded file not named
// is removed.
MusicFileMgr saveListOf(const MusicFileMgr& loaded, const std::vector<std::pair<int, QString>>& rows)
{
    QList<SongFileRecord> arranged;
    for (const auto& [index, shown] : rows)
        arranged.append(rowOf(loaded.fileList().at(index), shown));
    MusicFileMgr saveMgr;
    buildSaveList(loaded.fileList(), arranged, saveMgr);
    saveMgr.takeFolderOf(loaded);   // as the window does: the card and folder that were loaded
    return saveMgr;
}

MusicFileMgr loadedFrom(const QString& base)
{
    MusicFileMgr loaded;
    loaded.setBaseDir(base);
    EXPECT_EQ(loaded.loadFromDir(), 0) << s(loaded.lastError());
    return loaded;
}

} // namespace

// Each listed song is its entry set (where it stands, first cluster, length and name): a song
// replaced since loading by another file of its name is not taken for it (told, left alone),
// look-alike names act each on their own set, and another card at the same image path is
// refused with nothing written.
TEST(ExfatIdentity, TheSaveActsOnTheSetsAndTheCardThatWereListed)
{
    if (!canMountExfat())
        GTEST_SKIP() << "exFAT images need root, a loop device and /dev/fuse";
    TempDir dir;
    ::setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
    const std::string img = dir.file("card.img");
    const std::string nfc = "Caf\xC3\xA9.mp3";    // U+00E9
    const std::string nfd = "Cafe\xCC\x81.mp3";   // e and U+0301: shown alike, another name
    const auto fill = [&](const std::string& path, const std::string& label) {
        if (!makeExfatImage(path, {"-L", label}, 4ull << 20))
            return false;
        ExfatMount m(path);
        if (!m.ok())
            return false;
        m.makeDir("Music");
        for (const std::string& name : {nfc, nfd, std::string("b.mp3"), std::string("c.mp3")})
            m.write("Music/" + name, "data of " + name);
        return m.unmount();
    };
    ASSERT_TRUE(fill(img, "SONGS"));
    const QString base = QString::fromStdString(img) + "::/Music";
    const QString qnfc = QString::fromStdString(nfc), qnfd = QString::fromStdString(nfd);

    // Look-alike names: the second is removed and the first renamed, each on its own set.
    {
        MusicFileMgr loaded = loadedFrom(base);
        ASSERT_EQ(loaded.fileList().size(), 4);
        ASSERT_EQ(loaded.fileList()[0].fileName, qnfc);
        ASSERT_EQ(loaded.fileList()[1].fileName, qnfd);
        MusicFileMgr save = saveListOf(loaded, {{3, "c.mp3"}, {0, "1-" + qnfc}, {2, "b.mp3"}});
        ASSERT_EQ(save.saveToDisk(), 0) << s(save.lastError());
        EXPECT_TRUE(save.saveProblems().isEmpty()) << s(save.saveProblems().join("; "));
        std::string report;
        EXPECT_TRUE(fsckExfatClean(img, &report)) << report;
        const std::string copy = dir.file("copy.img");
        std::filesystem::copy_file(img, copy, std::filesystem::copy_options::overwrite_existing);
        ExfatMount m(copy);
        ASSERT_TRUE(m.ok());
        EXPECT_EQ(m.list("Music"), (std::vector<std::string>{"c.mp3", "1-" + nfc, "b.mp3"}));
        EXPECT_EQ(m.read("Music/1-" + nfc), "data of " + nfc);
    }

    // b.mp3 replaced by another file of that name after loading: the user's removal of b.mp3 is
    // told as not done, the new file stays; the renamed c.mp3 is still renamed.
    {
        MusicFileMgr loaded = loadedFrom(base);
        ASSERT_EQ(loaded.fileList().size(), 3);
        {
            ExfatMount m(img);
            ASSERT_TRUE(m.ok());
            m.remove("Music/b.mp3");
            m.write("Music/b.mp3", "a new b, longer than the old one");
            ASSERT_TRUE(m.unmount());
        }
        MusicFileMgr save = saveListOf(loaded, {{1, "1-" + qnfc}, {0, "2-c.mp3"}});
        ASSERT_EQ(save.saveToDisk(), 0) << s(save.lastError());
        const QStringList problems = save.saveProblems();
        ASSERT_EQ(problems.size(), 1) << s(problems.join("; "));
        EXPECT_TRUE(problems[0].startsWith("cannot delete \"b.mp3\": it is no longer in the folder")) << s(problems[0]);
        std::string report;
        EXPECT_TRUE(fsckExfatClean(img, &report)) << report;
        ExfatMount m(img);
        ASSERT_TRUE(m.ok());
        const std::vector<std::string> after = m.list("Music");
        ASSERT_EQ(after.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + 2),
                  (std::vector<std::string>{"1-" + nfc, "2-c.mp3"}));
        EXPECT_EQ(m.read("Music/b.mp3"), "a new b, longer than the old one");
        ASSERT_TRUE(m.unmount());
    }

    // Another card at the same path, with the same folder and names: refused, nothing written.
    {
        MusicFileMgr loaded = loadedFrom(base);
        const std::string other = dir.file("other.img");
        ASSERT_TRUE(fill(other, "SONGS"));
        std::filesystem::rename(other, img);
        const std::vector<uint8_t> before = readHostFile(img);
        MusicFileMgr save = saveListOf(loaded, {{1, "x.mp3"}});
        EXPECT_NE(save.saveToDisk(), 0);
        EXPECT_EQ(save.failure(), VolumeFailure::CardChanged) << s(save.lastError());
        EXPECT_TRUE(readHostFile(img) == before);
    }

    // The folder gone from the card that was loaded: refused, nothing written.
    {
        MusicFileMgr loaded = loadedFrom(base);
        {
            ExfatMount m(img);
            ASSERT_TRUE(m.ok());
            for (const std::string& name : m.list("Music"))
                m.remove("Music/" + name);
            ::rmdir(m.path("Music").c_str());
            m.makeDir("Other");
            ASSERT_TRUE(m.unmount());
        }
        const std::vector<uint8_t> before = readHostFile(img);
        MusicFileMgr save = saveListOf(loaded, {{1, "x.mp3"}});
        EXPECT_NE(save.saveToDisk(), 0);
        EXPECT_EQ(save.failure(), VolumeFailure::FolderGone) << s(save.lastError());
        EXPECT_TRUE(readHostFile(img) == before);
    }
}
