// The save's deletions, renames and reorder share one opening of the volume; when it cannot be
// opened, the save is refused with the reason and writes nothing. A small save on a large card
// reads little of it.
#include "library/musicfilemgr.h"

#include "fat/fat_log.h"
#include "fat/volume_access.h"
#include "engine_fixture.h"
#include "support/fat_image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace testsupport;

namespace {

class SaveBatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(makeFat32Image(img, {"-s", "1"}));
        makeDir(img, "/Music");
        for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3"})
            putFile(img, std::string("/Music/") + name, std::string("data of ") + name);
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        fatlog::setSink({});
    }
    void TearDown() override
    {
        CVolumeAccess::setDeviceFactory(nullptr);
        qInstallMessageHandler(nullptr);
        fatlog::resetSink();
    }

    // The loaded songs with d removed, a and b renamed, c kept: the list a save gets.
    MusicFileMgr arranged()
    {
        MusicFileMgr m;
        m.setBaseDir(QString::fromStdString(img) + "::/Music");
        EXPECT_EQ(m.loadFromDir(), 0);
        auto& list = m.fileList();
        EXPECT_EQ(list.size(), 4);
        list[0].newFileName = QStringLiteral("01-a.mp3");
        list[1].newFileName = QStringLiteral("02-b with a longer name.mp3");
        list[3].deleted = true;
        return m;
    }

    TempDir dir;
    std::string img = dir.file("card.img");
};

TEST_F(SaveBatch, DeletionsAndRenamesShareOneOpeningOfTheVolume)
{
    enginetest::TransferCounts counts;
    CVolumeAccess::setDeviceFactory([&counts] { return std::make_unique<enginetest::CountingDevice>(counts); });
    MusicFileMgr m = arranged();
    counts = {};
    ASSERT_EQ(m.saveToDisk(), 0) << m.lastError().toStdString();
    EXPECT_TRUE(m.saveProblems().isEmpty());
    EXPECT_EQ(counts.opens, 1) << "the deletions, the renames, the new order and the writing share one opening";
    EXPECT_EQ(listDir(img, "/Music"), (std::vector<std::string>{"01-a.mp3", "02-b with a longer name.mp3", "c.mp3"}));
    EXPECT_EQ(readFile(img, "/Music/02-b with a longer name.mp3"), "data of b.mp3");
    EXPECT_TRUE(fsckClean(img));

    // Nothing to delete or rename and the order the folder already has: only the engine opens
    // the volume, and with nothing changed there is nothing to write.
    const std::vector<uint8_t> saved = readHostFile(img);
    MusicFileMgr again;
    again.setBaseDir(m.baseDir());
    ASSERT_EQ(again.loadFromDir(), 0);
    counts = {};
    ASSERT_EQ(again.saveToDisk(), 0);
    EXPECT_EQ(counts.opens, 1);
    EXPECT_TRUE(readHostFile(img) == saved);
}

TEST_F(SaveBatch, ASmallSaveOnALargeCardReadsItsFolderAndAFewFatSectorsOnly)
{
    // A 32 GB card has two FATs of several MiB; a save of a small folder reads only the
    // folder's directory, the FAT sectors of the chains it walks and the few sectors it checks.
    const std::string big = dir.file("card32g.img");
    ASSERT_TRUE(makeFat32Image(big, {}, 32ull << 30));
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3"})
        putFile(big, std::string("/") + name, std::string(70000, name[0]));
    MusicFileMgr m;
    m.setBaseDir(QString::fromStdString(big) + "::/");
    ASSERT_EQ(m.loadFromDir(), 0) << m.lastError().toStdString();
    ASSERT_EQ(m.fileList().size(), 4);
    auto& list = m.fileList();
    list[0].newFileName = QStringLiteral("01-a song with a longer name.mp3");
    list[3].deleted = true;
    list.swapItemsAt(0, 2);

    enginetest::TransferCounts counts;
    CVolumeAccess::setDeviceFactory([&counts] { return std::make_unique<enginetest::CountingDevice>(counts); });
    ASSERT_EQ(m.saveToDisk(), 0) << m.lastError().toStdString();
    CVolumeAccess::setDeviceFactory(nullptr);
    EXPECT_TRUE(m.saveProblems().isEmpty()) << m.saveProblems().join('\n').toStdString();
    EXPECT_LE(counts.bytesRead, 256u * 1024) << "opened " << counts.opens << " times";

    EXPECT_EQ(listDir(big, "/"), (std::vector<std::string>{"c.mp3", "b.mp3", "01-a song with a longer name.mp3"}));
    EXPECT_EQ(readFile(big, "/01-a song with a longer name.mp3"), std::string(70000, 'a'));
    std::string report;
    EXPECT_TRUE(fsckClean(big, &report)) << report;
}

TEST_F(SaveBatch, RenamesInClustersTheReorderLeavesAloneReachTheCard)
{
    // A directory of three 512-byte clusters. The first save swaps the first two songs, which
    // changes the first cluster only, and renames two songs in place in the other clusters:
    // the renames must reach the card all the same. The second save adds a deletion and a
    // rename that needs more records.
    const std::string many = dir.file("many.img");
    ASSERT_TRUE(makeFat32Image(many, {"-s", "1"}));
    makeDir(many, "/Many");
    std::vector<std::string> expected;
    for (int i = 1; i <= 40; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "S%02d.MP3", i);
        expected.push_back(name);
        putFile(many, "/Many/" + expected.back(), "data of " + expected.back());
    }
    const auto save = [&](int songs, const std::function<void(QList<SongFileRecord>&)>& arrange) {
        MusicFileMgr m;
        m.setBaseDir(QString::fromStdString(many) + "::/Many");
        ASSERT_EQ(m.loadFromDir(), 0) << m.lastError().toStdString();
        ASSERT_EQ(m.fileList().size(), songs);
        arrange(m.fileList());
        ASSERT_EQ(m.saveToDisk(), 0) << m.lastError().toStdString();
        EXPECT_TRUE(m.saveProblems().isEmpty()) << m.saveProblems().join('\n').toStdString();
        EXPECT_EQ(listDir(many, "/Many"), expected);
        std::string report;
        EXPECT_TRUE(fsckClean(many, &report)) << report;
    };

    std::swap(expected[0], expected[1]);
    expected[20] = "R21.MP3";
    expected[39] = "R40.MP3";
    save(40, [](QList<SongFileRecord>& list) {
        list.swapItemsAt(0, 1);
        list[20].newFileName = QStringLiteral("R21.MP3");
        list[39].newFileName = QStringLiteral("R40.MP3");
    });
    EXPECT_EQ(readFile(many, "/Many/R40.MP3"), "data of S40.MP3");

    std::swap(expected[0], expected[1]);
    expected[20] = "R21 with a long name.mp3";
    expected.erase(expected.begin() + 30);
    save(40, [](QList<SongFileRecord>& list) {
        list.swapItemsAt(0, 1);
        list[20].newFileName = QStringLiteral("R21 with a long name.mp3");
        list[30].deleted = true;
    });
    EXPECT_EQ(readFile(many, "/Many/R21 with a long name.mp3"), "data of S21.MP3");
    EXPECT_EQ(readFile(many, "/Many/R40.MP3"), "data of S40.MP3");
}

TEST_F(SaveBatch, AVolumeInUseIsRefusedWithTheReasonAndNothingWritten)
{
    MusicFileMgr m = arranged();
    const std::vector<uint8_t> before = readHostFile(img);
    const int holder = ::open(img.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    const int result = m.saveToDisk();
    EXPECT_EQ(m.failure(), VolumeFailure::InUse);   // told while the other program still holds it
    ::close(holder);

    EXPECT_EQ(result, 1);
    EXPECT_TRUE(m.saveProblems().isEmpty()) << m.saveProblems().join('\n').toStdString();
    EXPECT_TRUE(m.lastError().contains(QStringLiteral("in use by another program"))) << m.lastError().toStdString();
    EXPECT_TRUE(m.lastError().endsWith(QStringLiteral("nothing was written"))) << m.lastError().toStdString();
    EXPECT_EQ(readHostFile(img), before);
}

} // namespace
