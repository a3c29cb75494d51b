// Which engine serves a volume, and the save's operations through the one interface: real
// images made by mkfs.fat and mkfs.exfat, read back with mtools.
#include "exfat/exfat_engine.h"
#include "fat/fat_engine.h"
#include "support/exfat_image.h"
#include "support/fat_image.h"
#include "volume/engines.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace testsupport;

namespace {

// Narrows each UTF-16 unit to one char. That equals UTF-8 only below 0x80, so a test with other
// names needs a real conversion here.
std::string utf8(const std::u16string& text)
{
    return std::string(text.begin(), text.end());   // the names here are ASCII
}

std::vector<std::string> namesOf(const std::vector<volume::FolderItem>& items)
{
    std::vector<std::string> names;
    for (const volume::FolderItem& item : items)
        names.push_back(utf8(item.name));
    return names;
}

// Makes a zero-filled image of imageBytes with sector at its start; sector must not be longer than
// the image, as the copy is not bounded. The temporary stream closes at the end of its statement,
// so the file is complete on return, and an earlier file of that name is truncated.
void writeSector(const std::string& path, const std::vector<uint8_t>& sector, size_t imageBytes)
{
    std::vector<uint8_t> image(imageBytes, 0);
    std::copy(sector.begin(), sector.end(), image.begin());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
}

} // namespace

TEST(Engines, EachVolumeGoesToTheEngineOfItsFileSystem)
{
    TempDir dir;
    const std::string fat32 = dir.file("fat32.img");
    ASSERT_TRUE(makeFat32Image(fat32));
    // Compares addresses: engineFor must hand out the very object that fatEngine() returns, not an
    // equal one.
    EXPECT_EQ(&volume::engineFor(fat32), &fatops::fatEngine());
    EXPECT_TRUE(volume::isRecognised(fat32));

    const std::string exfatImage = dir.file("exfat.img");
    ASSERT_TRUE(makeExfatImage(exfatImage));
    EXPECT_EQ(&volume::engineFor(exfatImage), &exfat::exfatEngine());
    volume::VolumeProbe probe;
    std::string error;
    ASSERT_TRUE(volume::engineFor(exfatImage).probeVolume(exfatImage, false, probe, error)) << error;
    EXPECT_EQ(probe.fileSystemName, "exFAT");

    // An NTFS boot sector (no reserved sectors, no FATs) and an empty image: no engine knows
    // them; the FAT engine takes them and its own checks say what is wrong.
    std::vector<uint8_t> ntfs(512, 0);
    // These 14 bytes fill offsets 0 to 13. The reserved sector count at 14 and the FAT count at 16
    // keep the vector's zeros.
    const uint8_t head[] = {0xEB, 0x52, 0x90, 'N', 'T', 'F', 'S', ' ', ' ', ' ', ' ', 0x00, 0x02, 0x08};
    std::copy(std::begin(head), std::end(head), ntfs.begin());
    ntfs[510] = 0x55;
    ntfs[511] = 0xAA;
    for (const std::vector<uint8_t>& sector : {ntfs, std::vector<uint8_t>(512, 0)}) {
        const std::string other = dir.file("other.img");
        writeSector(other, sector, 1 << 20);
        EXPECT_FALSE(volume::isRecognised(other));
        const volume::Engine& engine = volume::engineFor(other);
        EXPECT_EQ(&engine, &fatops::fatEngine());
        std::vector<volume::FolderItem> items;
        // Emptied each round, so that the check below proves this listing set the message and not
        // an earlier call.
        error.clear();
        EXPECT_FALSE(engine.listFolder(other, u"", false, items, error, nullptr, nullptr));
        EXPECT_FALSE(error.empty());
    }
}

// Deletes, renames and reorders through one batch, using keys from a listing made before the
// batch. The result is then read back from the image by other means than the engine.
TEST(Engines, TheSaveActsOnTheFilesItsKeysName)
{
    TempDir dir;
    const std::string img = dir.file("card.img");
    ASSERT_TRUE(makeFat32Image(img));
    makeDir(img, "/Music");
    // Each file holds its own name as content, so its content still identifies it after a rename.
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
        putFile(img, std::string("/Music/") + name, name);

    const volume::Engine& engine = volume::engineFor(img);
    std::vector<volume::FolderItem> items;
    std::string error;
    ASSERT_TRUE(engine.listFolder(img, u"Music", false, items, error, nullptr, nullptr)) << error;
    // The order is required, not just expected: the steps below pick files by index, 0 to delete,
    // 1 to keep and 2 to rename.
    ASSERT_EQ(namesOf(items), (std::vector<std::string>{"a.mp3", "b.mp3", "c.mp3"}));

    std::unique_ptr<volume::FolderBatch> batch = engine.folderBatch(img, u"Music");
    bool missing = false;
    // A key of another engine's kind names no file here: refused, nothing done.
    volume::FileKey foreign;
    foreign.set = volume::SetKey{0, 0, 1, u"a.mp3"};
    EXPECT_FALSE(batch->deleteEntry(foreign, error, missing));
    EXPECT_FALSE(error.empty());

    error.clear();
    ASSERT_TRUE(batch->deleteEntry(items[0].fileKey(), error, missing)) << error;
    volume::FileKey renamed;
    // The key was listed before the deletion above and must still find c.mp3 after it. The file's
    // key under its new name comes back in renamed.
    ASSERT_TRUE(batch->renameEntry(items[2].fileKey(), u"01 c.mp3", renamed, error, missing)) << error;
    ASSERT_TRUE(renamed.entry.has_value());
    // Puts the renamed file before b.mp3, mixing the key the rename returned with one from the
    // first listing.
    ASSERT_TRUE(batch->reorder({{u"01 c.mp3", renamed, false}, {u"b.mp3", items[1].fileKey(), false}}, error))
        << error;
    batch->close();

    EXPECT_EQ(listDir(img, "/Music"), (std::vector<std::string>{"01 c.mp3", "b.mp3"}));
    // The content is still c.mp3, so the entry now called 01 c.mp3 leads to the data of the third
    // file.
    EXPECT_EQ(readFile(img, "/Music/01 c.mp3"), "c.mp3");
    EXPECT_TRUE(fsckClean(img));
}
