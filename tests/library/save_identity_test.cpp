// A save acts on exactly the entries that were loaded, on the card that was loaded: names that do
// not decode stay apart, a file that went away since loading is reported and nothing else is
// taken in its place, and another card (or folder) at the same place is refused untouched.
#include "library/musicfilemgr.h"
#include "library/savelist.h"
#include "library/volumeops.h"

#include "fat/fat_log.h"
#include "support/fat_image.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <set>

using namespace testsupport;

namespace {

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

class SaveIdentity : public ::testing::Test {
protected:
    void SetUp() override
    {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        fatlog::setSink({});
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dir.file("data")));
    }
    void TearDown() override
    {
        qInstallMessageHandler(nullptr);
        fatlog::resetSink();
    }

    // A card with /Music holding the given files, in this order.
    void makeCard(const std::string& path, const std::vector<std::string>& files,
                  const std::vector<std::string>& mkfs = {"-i", "12345678", "-n", "CARD"})
    {
        ASSERT_TRUE(makeFat32Image(path, mkfs));
        makeDir(path, "/Music");
        for (const std::string& f : files)
            putFile(path, "/Music/" + f, "data of " + f);
    }

    MusicFileMgr load(const std::string& img)
    {
        MusicFileMgr m;
        m.setBaseDir(q(img) + "::/Music");
        EXPECT_EQ(m.loadFromDir(), 0) << m.lastError().toStdString();
        return m;
    }

    // The save list the window builds from rows (oldIndex, shown name); the rest deleted.
    MusicFileMgr saveListOf(const MusicFileMgr& loaded, const QList<QPair<int, QString>>& rows)
    {
        QList<SongFileRecord> list;
        for (const auto& r : rows) {
            SongFileRecord row;
            row.setFileName(r.second);
            row.setOldIndex(r.first);
            list.append(row);
        }
        MusicFileMgr m;
        EXPECT_TRUE(buildSaveList(loaded.fileList(), list, m));
        m.takeFolderOf(loaded);
        return m;
    }

    QStringList names(const MusicFileMgr& m)
    {
        QStringList out;
        for (const SongFileRecord& r : m.fileList())
            out << r.fileName;
        return out;
    }

    TempDir dir;
    std::string img = dir.file("card.img");
};

TEST_F(SaveIdentity, LookAlikeNamesAreShownApartAndOnlyTheRemovedOneIsDeleted)
{
    // Two 8.3 names whose last byte CP936 cannot decode: both would read "A\uFFFD.MP3".
    makeCard(img, {"AX.MP3", "AY.MP3", "C.MP3"});
    patchShortEntry(img, "AX      MP3", "A\xFF      MP3");
    patchShortEntry(img, "AY      MP3", "A\x81      MP3");
    MusicFileMgr loaded = load(img);
    ASSERT_EQ(names(loaded), (QStringList{"A\\xff.MP3", "A\\x81.MP3", "C.MP3"}));

    // The second is removed, the first numbered: each acts on its own entry.
    MusicFileMgr save = saveListOf(loaded, {{2, "C.MP3"}, {0, "1-A.MP3"}});
    ASSERT_EQ(save.saveToDisk(), 0) << save.lastError().toStdString();
    EXPECT_TRUE(save.saveProblems().isEmpty()) << save.saveProblems().join('\n').toStdString();
    EXPECT_EQ(listDir(img, "/Music"), (std::vector<std::string>{"C.MP3", "1-A.MP3"}));
    EXPECT_EQ(readFile(img, "/Music/1-A.MP3"), "data of AX.MP3");
    EXPECT_TRUE(fsckClean(img));
}

TEST_F(SaveIdentity, AFileGoneSinceLoadingIsReportedAndNoOtherIsTakenForIt)
{
    makeCard(img, {"a.mp3", "b.mp3", "c.mp3"});
    MusicFileMgr loaded = load(img);
    // Another program replaces b.mp3 by a new file of that name, and removes c.mp3.
    deleteFile(img, "/Music/b.mp3");
    deleteFile(img, "/Music/c.mp3");
    putFile(img, "/Music/d.mp3", "new d");
    putFile(img, "/Music/b.mp3", "new b");

    // Order c, a; b removed; a renamed.
    MusicFileMgr save = saveListOf(loaded, {{2, "c.mp3"}, {0, "01-a.mp3"}});
    ASSERT_EQ(save.saveToDisk(), 0) << save.lastError().toStdString();
    const QStringList problems = save.saveProblems();
    ASSERT_EQ(problems.size(), 1) << problems.join('\n').toStdString();
    EXPECT_TRUE(problems[0].startsWith("cannot delete \"b.mp3\": it is no longer in the folder"))
        << problems[0].toStdString();
    // The new b.mp3 is not the one the user removed: it stays, as does the new d.mp3.
    const std::vector<std::string> after = listDir(img, "/Music");
    EXPECT_EQ(after.front(), "01-a.mp3");
    EXPECT_EQ(std::set<std::string>(after.begin(), after.end()),
              (std::set<std::string>{"01-a.mp3", "b.mp3", "d.mp3"}));
    EXPECT_EQ(readFile(img, "/Music/b.mp3"), "new b");
    EXPECT_TRUE(fsckClean(img));
}

TEST_F(SaveIdentity, AnotherCardOrFolderAtTheSamePlaceIsRefusedUntouched)
{
    struct Case {
        const char* what;
        std::vector<std::string> mkfs;
        bool folderMovedOn = false;   // same card data, but /Music made anew elsewhere
    };
    const std::vector<Case> cases{
        {"another serial number", {"-i", "87654321", "-n", "CARD"}},
        {"another label", {"-i", "12345678", "-n", "OTHER"}},
        {"the folder made anew", {"-i", "12345678", "-n", "CARD"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(img.c_str());
        makeCard(img, {"a.mp3", "b.mp3", "c.mp3"});
        MusicFileMgr loaded = load(img);

        const std::string other = dir.file("other.img");
        std::remove(other.c_str());
        ASSERT_TRUE(makeFat32Image(other, c.mkfs));
        if (c.folderMovedOn)
            makeDir(other, "/Before");
        makeDir(other, "/Music");
        for (const char* f : {"b.mp3", "a.mp3", "c.mp3"})
            putFile(other, std::string("/Music/") + f, "other card");
        ASSERT_EQ(std::rename(other.c_str(), img.c_str()), 0);
        const std::vector<uint8_t> before = readHostFile(img);

        MusicFileMgr save = saveListOf(loaded, {{2, "c.mp3"}, {1, "1-b.mp3"}});
        EXPECT_EQ(save.saveToDisk(), 1);
        EXPECT_TRUE(save.lastError().contains("not the one that was loaded")) << save.lastError().toStdString();
        EXPECT_TRUE(save.lastError().contains("nothing was written")) << save.lastError().toStdString();
        EXPECT_EQ(readHostFile(img), before);
    }
}

} // namespace

// A mounted folder whose device cannot be read is listed through the system's readdir: each
// file keeps what the system told of it (size, modification time). A file the save would delete
// or rename that is gone or is another file now is set aside and told; one only moved stays.
TEST_F(SaveIdentity, AFolderListedByTheSystemSetsAsideFilesThatChangedSinceLoading)
{
    const QString folder = q(dir.file("stick"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto write = [&](const QString& name, const QByteArray& data) {
        QFile f(folder + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    };
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3"})
        write(name, QByteArray("data of ") + name);
    MusicFileMgr loaded;
    loaded.setBaseDir(folder);
    ASSERT_EQ(loaded.loadFromDir(), 0) << loaded.lastError().toStdString();
    ASSERT_EQ(loaded.fileList().size(), 5);
    for (const SongFileRecord& r : loaded.fileList())
        ASSERT_TRUE(r.listed.has_value()) << r.fileName.toStdString();

    // Since loading: b replaced by a longer file, c gone, d rewritten (same size, later time),
    // e rewritten but only moved by the save.
    write("b.mp3", "another, longer b");
    ASSERT_TRUE(QFile::remove(folder + "/c.mp3"));
    const QDateTime later = QDateTime::currentDateTime().addSecs(60);
    for (const char* name : {"d.mp3", "e.mp3"}) {
        QFile f(folder + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(later, QFileDevice::FileModificationTime));
    }

    // e first, a numbered, b and d removed, c renamed.
    // (readdir's order here is the host file system's own)
    const auto at = [&](const QString& name) {
        for (const SongFileRecord& r : loaded.fileList())
            if (r.fileName == name)
                return r.oldIndex;
        return -1;
    };
    MusicFileMgr save = saveListOf(loaded, {{at("e.mp3"), "e.mp3"}, {at("a.mp3"), "1-a.mp3"}, {at("c.mp3"), "x.mp3"}});
    QList<MusicFileMgr::SaveProblem> problems;
    QList<SongFileRecord> records = save.fileList();
    setAsideChangedFiles(folder, records, problems);
    QStringList kept;
    for (const SongFileRecord& r : records)
        kept << r.fileName + ">" + (r.deleted ? QStringLiteral("-") : r.newFileName);
    EXPECT_EQ(kept, (QStringList{"e.mp3>e.mp3", "a.mp3>1-a.mp3"}));
    ASSERT_EQ(problems.size(), 3);
    EXPECT_EQ(problems[0].fileName, "c.mp3");
    EXPECT_EQ(problems[0].newFileName, "x.mp3");
    QStringList removed{problems[1].fileName + problems[1].newFileName, problems[2].fileName + problems[2].newFileName};
    removed.sort();
    EXPECT_EQ(removed, (QStringList{"b.mp3", "d.mp3"}));
    for (const MusicFileMgr::SaveProblem& p : problems) {
        EXPECT_TRUE(p.gone);
        EXPECT_TRUE(p.text().contains("no longer the file that was loaded")) << p.text().toStdString();
    }
}

// A mounted folder listed through readdir gives names and sizes, no entries: once the save holds
// the device, each file to delete or rename must still be there with the size the system told,
// and then exactly that entry is acted on; another file under its name now is told and left
// alone. (The same save path as on an image, with records as a readdir listing makes them.)
TEST_F(SaveIdentity, AFileListedByTheSystemIsCheckedOnTheDeviceBeforeItIsDeletedOrRenamed)
{
    makeCard(img, {"a.mp3", "b.mp3", "c.mp3", "d.mp3"});
    MusicFileMgr loaded = load(img);
    ASSERT_EQ(names(loaded), (QStringList{"a.mp3", "b.mp3", "c.mp3", "d.mp3"}));
    for (SongFileRecord& r : loaded.fileList()) {
        r.entry = volume::FileKey();
        r.listed = ListedFile{qint64(std::string("data of ").size() + r.fileName.size()), 0};
    }
    // Since loading: b another (longer) file, c gone; d rewritten at the same size, which its
    // entry cannot tell apart (it goes as asked).
    deleteFile(img, "/Music/b.mp3");
    putFile(img, "/Music/b.mp3", "another, longer b");
    deleteFile(img, "/Music/c.mp3");
    deleteFile(img, "/Music/d.mp3");
    putFile(img, "/Music/d.mp3", "DATA OF d.mp3");

    // a renamed, b and d removed, c renamed.
    MusicFileMgr save = saveListOf(loaded, {{0, "1-a.mp3"}, {2, "2-c.mp3"}});
    ASSERT_EQ(save.saveToDisk(), 0) << save.lastError().toStdString();
    QStringList told = save.saveProblems();
    told.sort();
    ASSERT_EQ(told.size(), 2) << told.join('\n').toStdString();
    EXPECT_TRUE(told[0].startsWith("cannot delete \"b.mp3\": it is no longer the file that was loaded"))
        << told[0].toStdString();
    EXPECT_TRUE(told[1].startsWith("cannot rename \"c.mp3\" to \"2-c.mp3\": it is no longer the file"))
        << told[1].toStdString();
    const std::vector<std::string> after = listDir(img, "/Music");
    EXPECT_EQ(std::set<std::string>(after.begin(), after.end()), (std::set<std::string>{"1-a.mp3", "b.mp3"}));
    EXPECT_EQ(after.front(), "1-a.mp3");
    EXPECT_EQ(readFile(img, "/Music/1-a.mp3"), "data of a.mp3");
    EXPECT_EQ(readFile(img, "/Music/b.mp3"), "another, longer b");
    EXPECT_TRUE(fsckClean(img));
}

// The card check of a stick the system listed: what the system told at loading (serial number,
// label, the device's size) against what is seen later, the system's word before unmounting and
// the boot record and device once the save holds them.
TEST(SameCard, SerialLabelAndDeviceSizeMustAgree)
{
    TempDir dir;
    const std::string card = dir.file("card.img"), bigger = dir.file("bigger.img"), unnamed = dir.file("unnamed.img");
    ASSERT_TRUE(makeFat32Image(card, {"-i", "12345678", "-n", "CARD"}));
    ASSERT_TRUE(makeFat32Image(bigger, {"-i", "12345678", "-n", "CARD"}, 80ull << 20));
    ASSERT_TRUE(makeFat32Image(unnamed, {"-i", "12345678"}));
    const auto seen = [](const std::string& path) {
        volume::VolumeProbe probe;
        std::string error;
        EXPECT_TRUE(volumeops::probeBootRecord(path, probe, error)) << error;
        DiskInfo now;
        now.serialNumber = probe.serialNumber;
        now.volumeName = QString::fromStdU16String(probe.label);
        now.size = probe.deviceSize;
        return now;
    };
    const auto listed = [](quint32 serial, const char* label, quint64 size) {
        DiskInfo info;
        info.serialNumber = serial;
        info.volumeName = QString::fromLatin1(label);
        info.size = size;
        return info;
    };
    struct Case {
        const char* what;
        std::string image;
        DiskInfo loaded;
        bool same;
    };
    const std::vector<Case> cases{
        {"the same card", card, listed(0x12345678, "CARD", 64ull << 20), true},
        {"another serial number", card, listed(0x12345679, "CARD", 64ull << 20), false},
        {"another label", card, listed(0x12345678, "CARDS", 64ull << 20), false},
        {"the same serial and label on a bigger card", bigger, listed(0x12345678, "CARD", 64ull << 20), false},
        {"a size the system did not tell", bigger, listed(0x12345678, "CARD", 0), true},
        {"no label either way", unnamed, listed(0x12345678, "", 64ull << 20), true},
        {"\"NO NAME\" is no label", unnamed, listed(0x12345678, "NO NAME", 64ull << 20), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sameCard(seen(c.image), c.loaded), c.same);
    }
}
