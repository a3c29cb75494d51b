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
