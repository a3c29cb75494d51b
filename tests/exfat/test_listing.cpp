// Boot region checks, listing in on-disk order and probing, on images filled by exfat-fuse.
#include "exfat_fixture.h"

#include "exfat/checksums.h"
#include "exfat/exfat_engine.h"
#include "exfat/exfat_ops.h"
#include "exfat/folder.h"
#include "exfat/volume.h"
#include "volume/engines.h"

// The driver's own listing serves as the expected value, so the test need not know which free
// entries the driver reuses for late.mp3.
TEST_F(ExfatTest, ListsFoldersInTheDriversOrderWithNamesOfEveryLength)
{
    makeImage({"-L", "CARD"});
    const std::string longName = std::string(251, 'x') + ".mp3";   // 255 units
    const std::vector<std::string> names = {"b.mp3", "歌曲 一.mp3", "A", "a1.MP3", "Straße.mp3", longName,
                                            "ǅemal.flac", "z.mp3"};
    {
        testsupport::ExfatMount m(_img);
        ASSERT_TRUE(m.ok());
        m.makeDir("Music");
        for (const auto& n : names)
            m.write("Music/" + n, "content of " + n);
        m.write("top.mp3", "x");
        // Deleted sets between live ones.
        m.remove("Music/a1.MP3");
        m.remove("Music/Straße.mp3");
        m.write("Music/late.mp3", "late");
        ASSERT_TRUE(m.unmount());
    }
    // The driver's listings first: the engine refuses an image that a loop device still holds.
    std::vector<std::string> expected, expectedRoot;
    {
        testsupport::ExfatMount m(_img);
        ASSERT_TRUE(m.ok());
        expected = m.list("Music");
        expectedRoot = m.list("");
        ASSERT_TRUE(m.unmount());
    }
    EXPECT_EQ(listedNames(_img, "/"), expectedRoot);
    // Of the 8 names two were removed and late.mp3 was added, which leaves 7.
    EXPECT_EQ(expected.size(), names.size() - 1);
    EXPECT_EQ(listedNames(_img, "Music"), expected);
    EXPECT_EQ(listedNames(_img, "music"), expected) << "folder names are found without case";

    std::vector<volume::FolderItem> items;
    std::string error;
    EXPECT_FALSE(exfat::listFolder(_img, u"Nope", items, error));
    EXPECT_NE(error.find("Nope"), std::string::npos) << error;
}

TEST_F(ExfatTest, ProbeGivesLabelSerialAndName)
{
    makeImage({"-L", "摇滚CARD"});
    volume::VolumeProbe probe;
    std::string error;
    ASSERT_TRUE(exfat::probeVolume(_img, probe, error)) << error;
    EXPECT_EQ(probe.fileSystemName, "exFAT");
    EXPECT_EQ(u8(probe.label), "摇滚CARD");
    const auto bytes = imageBytes();
    // The serial number stands low byte first at offset 100. The top byte is made unsigned before
    // its shift, because 0x80 or more shifted by 24 does not fit a signed int.
    const uint32_t serial = bytes[100] | (bytes[101] << 8) | (bytes[102] << 16) | (static_cast<uint32_t>(bytes[103]) << 24);
    EXPECT_EQ(probe.serialNumber, serial);
    // Engines are compared by address: the same object must be returned, not merely one of the
    // same type.
    EXPECT_EQ(&volume::engineFor(_img), &exfat::exfatEngine());

    testsupport::TempDir other;
    const std::string fat = other.file("fat.img");
    ASSERT_TRUE(testsupport::makeFat32Image(fat));
    EXPECT_NE(&volume::engineFor(fat), &exfat::exfatEngine());
    EXPECT_FALSE(exfat::probeVolume(fat, probe, error));
}

TEST_F(ExfatTest, BootRegionChecksAreMadeFieldByField)
{
    struct Case {
        const char* what;
        uint64_t offset;
        std::vector<uint8_t> bytes;
        const char* problem;   // empty: accepted
    };
    // Offsets count from the start of the image, so 11 * 512 + 8 lies in the twelfth sector. The
    // patches do not repair the boot checksum, so a case that expects a field's own message also
    // requires that field to be reported ahead of the checksum. The cluster count bytes read
    // 0x0FFFFFF0 low byte first; at 4 bytes per cluster that needs a FAT of about 1 GiB, far more
    // than a 64 MiB image holds.
    const std::vector<Case> cases = {
        {"a boot code byte changed", 200, {0x5A}, "boot checksum"},
        {"an extended boot sector changed", 512 + 100, {0x77}, "boot checksum"},
        {"the checksum sector changed", 11 * 512 + 8, {0x01, 0x02}, "boot checksum"},
        {"the dirty flag set (outside the checksum)", 106, {0x02, 0x00}, ""},
        {"percent in use changed (outside the checksum)", 112, {0x33}, ""},
        {"must-be-zero bytes", 20, {0x01}, "must-be-zero"},
        {"no boot signature", 510, {0x00, 0x00}, "boot signature"},
        {"sector shift 13", 108, {13}, "bytes per sector"},
        {"three FATs", 110, {3}, "number of FATs"},
        {"root cluster 1", 96, {1, 0, 0, 0}, "root directory"},
        {"a huge cluster count", 92, {0xF0, 0xFF, 0xFF, 0x0F}, "FAT is too short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a new image, otherwise the damage of earlier cases would add up
        // and the wrong message could appear.
        makeImage();
        patchImage(c.offset, c.bytes);
        std::vector<volume::FolderItem> items;
        std::string error;
        const bool ok = exfat::listFolder(_img, u"", items, error);
        if (*c.problem == 0) {
            EXPECT_TRUE(ok) << error;
        } else {
            EXPECT_FALSE(ok);
            EXPECT_NE(error.find(c.problem), std::string::npos) << error;
        }
    }
}

TEST_F(ExfatTest, NameHashAndSetChecksumAgreeWithTheDriver)
{
    makeImage();
    {
        testsupport::ExfatMount m(_img);
        ASSERT_TRUE(m.ok());
        m.write("Hello Wörld.mp3", "x");
        ASSERT_TRUE(m.unmount());
    }
    exfat::Volume volume;
    std::unique_ptr<exfat::Folder> root;
    std::string error;
    ASSERT_TRUE(volume.open(_img, false, error)) << error;
    ASSERT_TRUE(volume.loadVolumeEntries(error)) << error;
    ASSERT_TRUE(exfat::openFolder(volume, u"", root, error)) << error;
    // The name is asked for in upper case, while the set found keeps the name as the driver wrote
    // it.
    const exfat::EntrySet* set = root->find(volume, u"HELLO WÖRLD.MP3", true, error);
    ASSERT_NE(set, nullptr) << error;
    EXPECT_EQ(set->kind, exfat::SetKind::File);
    // The hash is taken over the up-cased name, using the volume's own up-case table, so names
    // that differ only in case hash alike.
    EXPECT_EQ(set->nameHash, exfat::nameHash(volume.upcase().upcase(set->name)));
    // Entries are 32 bytes long, so set->first * 32 is the byte where the set begins. Its first
    // entry holds the driver's checksum in bytes 2 and 3, low byte first.
    const uint8_t* bytes = root->original.data() + set->first * 32;
    EXPECT_EQ(bytes[2] | (bytes[3] << 8), exfat::entrySetChecksum(bytes, set->count));
}
