// Drive discovery over block devices, on loop devices made from images (root only; skipped elsewhere).
#include "library/musicfilemgr.h"

#include "library/volumelocation.h"
#include "support/exfat_image.h"
#include "support/fat_image.h"

#include <QDir>

#include <gtest/gtest.h>
#include <unistd.h>

using namespace testsupport;

namespace {

// Each test gets its own tmp and devices. TearDown runs before the members are destroyed, so the
// loop devices are released while the folder with their image files is still there.
class LoopVolumes : public ::testing::Test {
protected:
    // Runs after a failed ASSERT or a skip as well, so a test that stops halfway leaves no device
    // attached.
    void TearDown() override
    {
        for (const std::string& d : devices)
            detachLoopDevice(d);
    }
    // Attaches img to a free loop device; empty when the machine has none.
    std::string attach(const std::string& img)
    {
        // Only a device that was really attached is remembered, so TearDown never gets an empty
        // name.
        std::string device = attachLoopDevice(img);
        if (!device.empty())
            devices.push_back(device);
        return device;
    }
    TempDir tmp;
    std::vector<std::string> devices;
};

} // namespace

TEST_F(LoopVolumes, UnmountedDevicesReadButNotOfferedUnlessRemovable)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "loop devices need root";
    const std::string fat32 = tmp.file("fat32.img");
    // The label and serial given here are the values the device must report further down; -i takes
    // hex digits, so 12345678 is read back as 0x12345678.
    ASSERT_TRUE(makeFat32Image(fat32, {"-n", "LOOPCARD", "-i", "12345678"}));
    const std::string fat16 = tmp.file("fat16.img");
    // mkfs.fat formats a file that already exists, so 16 MiB of zeros are written first.
    writeHostFile(fat16, std::vector<uint8_t>(16u << 20, 0));
    ASSERT_EQ(run({"mkfs.fat", "-F", "16", "-n", "LOOP16", fat16}).status, 0);
    const std::string exfat = tmp.file("exfat.img");
    ASSERT_TRUE(makeExfatImage(exfat, {"-L", "BIGCARD"}, 8ull << 20));
    const std::string devEx = attach(exfat);
    const std::string dev32 = attach(fat32);
    const std::string dev16 = attach(fat16);
    // A partial success may skip too: the devices that did attach are in the list and TearDown
    // detaches them.
    if (dev32.empty() || dev16.empty() || devEx.empty())
        GTEST_SKIP() << "no loop device here";

    DiskInfo info32, info16;
    // The volume is named here with "::/" for its root folder, and below by the bare device path;
    // both forms must work.
    ASSERT_TRUE(MusicFileMgr::getDiskInfo(QString::fromStdString(dev32) + "::/", info32));
    EXPECT_TRUE(info32.isFat32());
    EXPECT_EQ(info32.volumeName, QStringLiteral("LOOPCARD"));
    EXPECT_EQ(info32.serialNumber, 0x12345678u);
    ASSERT_TRUE(MusicFileMgr::getDiskInfo(QString::fromStdString(dev16), info16));
    // FAT16 is still read without an error; only the type tells the caller that it is not FAT32.
    EXPECT_FALSE(info16.isFat32());
    DiskInfo infoEx;
    ASSERT_TRUE(MusicFileMgr::getDiskInfo(QString::fromStdString(devEx), infoEx));
    EXPECT_TRUE(infoEx.isExfat());
    EXPECT_EQ(infoEx.volumeName, QStringLiteral("BIGCARD"));

    // A loop device is no stick or card: the search offers only removable and USB disks.
    QList<DiskInfo> found;
    MusicFileMgr::findFat32Volumes(found);
    // Set at the first exFAT volume and never cleared, so in a list of FAT32, exFAT, FAT32 the
    // third entry fails the order check.
    bool exfatSeen = false;
    for (const DiskInfo& info : found) {
        EXPECT_TRUE(info.isFat32() || info.isExfat()) << info.rootPath.toStdString();
        EXPECT_FALSE(exfatSeen && info.isFat32()) << "a FAT32 volume after an exFAT one";
        exfatSeen = exfatSeen || info.isExfat();
        EXPECT_FALSE(info.device.startsWith(QStringLiteral("/dev/loop"))) << info.device.toStdString();
    }

    // The device's folder lists like the image's.
    putFile(fat32, "/song.mp3", "x");
    MusicFileMgr m;
    // The song went into the image file, but it is read through the loop device that the file
    // backs.
    m.setBaseDir(QString::fromStdString(dev32) + "::/");
    ASSERT_EQ(m.loadFromDir(), 0) << m.lastError().toStdString();
    // An ASSERT, because the next line reads entry 0.
    ASSERT_EQ(m.fileList().size(), 1);
    EXPECT_EQ(m.fileList()[0].fileName, QStringLiteral("song.mp3"));
}

// A whole disk with a partition table, as an image and as a block device: the volume is its one
// FAT32 partition, which "@1" names too.
TEST_F(LoopVolumes, WholeDisksAreReadAtTheirPartition)
{
    const std::string disk = tmp.file("disk.img");
    ASSERT_EQ(run({"truncate", "-s", "48M", disk}).status, 0);
    // In sectors of 512 bytes the partition starts at 2048 * 512 = 1048576 and is 81920 * 512 = 40
    // MiB long, which ends inside the 48 MiB disk.
    const CmdResult table = run({"sfdisk", "-q", disk}, "label: dos\nstart=2048, size=81920, type=c\n");
    ASSERT_EQ(table.status, 0) << table.output;
    // The offset counts sectors, while the last argument counts blocks of 1024 bytes: 40960 of
    // them are the partition's 40 MiB. One sector per cluster gives about 80000 clusters, enough
    // for FAT32, which needs at least 65525.
    ASSERT_EQ(run({"mkfs.fat", "-F", "32", "-s", "1", "-n", "PARTED", "--offset", "2048", disk, "40960"}).status, 0);
    putFile(disk + "@@1048576", "/song.mp3", "x");

    std::vector<QString> targets = {QString::fromStdString(disk), QString::fromStdString(disk) + "@1"};
    const std::string device = attach(disk);
    // Without a loop device the two image targets are still checked, so this test needs no root.
    if (!device.empty())
        targets.push_back(QString::fromStdString(device));
    for (const QString& target : targets) {
        SCOPED_TRACE(target.toStdString());
        const FolderLocation where = locateFolder(target);
        EXPECT_EQ(where.kind, LocationKind::Volume);
        DiskInfo info;
        ASSERT_TRUE(MusicFileMgr::getDiskInfo(target + "::/", info));
        EXPECT_TRUE(info.isFat32());
        EXPECT_EQ(info.volumeName, QStringLiteral("PARTED"));
        // The partition's 40 MiB, not the 48 MiB of the whole disk.
        EXPECT_EQ(info.size, 40u << 20);
        MusicFileMgr m;
        m.setBaseDir(target + "::/");
        ASSERT_EQ(m.loadFromDir(), 0) << m.lastError().toStdString();
        ASSERT_EQ(m.fileList().size(), 1);
        EXPECT_EQ(m.fileList()[0].fileName, QStringLiteral("song.mp3"));
    }
    EXPECT_EQ(locateFolder(QString::fromStdString(tmp.file("missing.img@1"))).kind, LocationKind::Invalid);
}

// A target is parsed once into where it lies.
TEST(FolderLocations, KindsOfTargets)
{
    TempDir tmp;
    const std::string img = tmp.file("card.img");
    ASSERT_TRUE(makeFat32Image(img));
    const QString q = QString::fromStdString(tmp.path());
    // The lookup uses the inner folder, the refused save at the end the outer one.
    QDir(q).mkpath(QStringLiteral("sub/deeper"));

    FolderLocation inside = locateFolder(QString::fromStdString(img) + "::/Music/Pop/");
    EXPECT_EQ(inside.kind, LocationKind::Volume);
    EXPECT_EQ(inside.volume.volume, QString::fromStdString(img));
    // The slashes at both ends are dropped, so the folder is relative to the volume's root, and
    // the root itself is an empty string.
    EXPECT_EQ(inside.volume.folder, QStringLiteral("Music/Pop"));

    FolderLocation bare = locateFolder(QString::fromStdString(img));
    EXPECT_EQ(bare.kind, LocationKind::Volume);
    EXPECT_EQ(bare.volume.folder, QString());

    EXPECT_EQ(locateFolder(q + "/missing").kind, LocationKind::Invalid);
    EXPECT_EQ(locateFolder(QString()).kind, LocationKind::Invalid);

    // A folder of this machine: found under the mount that holds it.
    FolderLocation mounted = locateFolder(q + "/sub/deeper/");
    ASSERT_EQ(mounted.kind, LocationKind::Mounted);
    EXPECT_EQ(mounted.path, q + "/sub/deeper");
    EXPECT_TRUE(mounted.path.startsWith(mounted.mountPoint)) << mounted.mountPoint.toStdString();
    EXPECT_TRUE(mounted.volume.folder.endsWith(QStringLiteral("sub/deeper"))) << mounted.volume.folder.toStdString();
    // The part of the path below the mount point moves under the new one. With mount point /tmp,
    // the path /tmp/x/sub/deeper is cut after 4 + 1 characters, leaving x/sub/deeper. The mount
    // point "/" already is the slash, so nothing is added for it.
    EXPECT_EQ(mounted.pathUnder(QStringLiteral("/media/anna/NEW")),
              QStringLiteral("/media/anna/NEW/") + mounted.path.mid(mounted.mountPoint.length() + (mounted.mountPoint == "/" ? 0 : 1)));

    // Its file system is not FAT or exFAT: the save refuses before anything is touched.
    DiskInfo info;
    // A folder on another file system still gets its information; this needs a temporary folder
    // that is not on FAT32.
    ASSERT_TRUE(MusicFileMgr::getDiskInfo(q, info));
    EXPECT_FALSE(info.isFat32());
    EXPECT_EQ(info.rootPath, mounted.mountPoint);
    MusicFileMgr m;
    m.setBaseDir(q + "/sub");
    SongFileRecord r;
    r.setFileName(QStringLiteral("a.mp3"));
    // The record is added by hand, without loading the folder, so the save has a song to write
    // when it is refused.
    m.fileList().append(r);
    EXPECT_EQ(m.saveToDisk(), 1);
    EXPECT_TRUE(m.lastError().contains(QStringLiteral("is not a FAT or exFAT volume"))) << m.lastError().toStdString();
}
