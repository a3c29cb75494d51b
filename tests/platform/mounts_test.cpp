// The mount table, the udev database and the mount(2) arguments, read from fixture files.
#include "platform/block_identity.h"
#include "platform/fuse_driver.h"
#include "platform/mount_control.h"
#include "platform/mountinfo.h"

#include "support/fat_image.h"

#include <gtest/gtest.h>
#include <cerrno>
#include <sys/mount.h>
#include <unistd.h>
#include <sys/sysmacros.h>

#include <fstream>

using namespace testsupport;

namespace {

std::string writeText(const TempDir& dir, const std::string& name, const std::string& text)
{
    const std::string path = dir.file(name);
    std::ofstream(path) << text;
    return path;
}

const char kMountinfo[] =
    "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw,errors=remount-ro\n"
    "40 22 0:5 / /dev rw,nosuid - devtmpfs udev rw,size=100k\n"
    "51 22 8:17 / /media/anna/CAR\\040STICK rw,nosuid,nodev,relatime shared:300 master:1 - vfat /dev/sdb1 "
    "rw,fmask=0022,dmask=0022,codepage=437,iocharset=ascii,shortname=mixed,utf8,errors=remount-ro\n"
    "52 51 8:17 / /media/anna/CAR\\040STICK/Music/inner rw,noatime - vfat /dev/sdb1 rw\n"
    "60 22 8:33 /Music /srv/music ro,noexec - vfat /dev/sdc1 ro,fmask=0133\n"
    "broken line without separator\n";

} // namespace

TEST(Mounts, ParsesEveryLineWithItsFieldsUnescaped)
{
    TempDir dir;
    const std::string file = writeText(dir, "mountinfo", kMountinfo);
    const std::vector<platform::MountEntry> mounts = platform::readMounts(file);
    ASSERT_EQ(mounts.size(), 5u);
    const platform::MountEntry& stick = mounts[2];
    EXPECT_EQ(stick.device, makedev(8, 17));
    EXPECT_EQ(stick.mountPoint, "/media/anna/CAR STICK");   // optional fields skipped, \040 undone
    EXPECT_EQ(stick.mountOptions, "rw,nosuid,nodev,relatime");
    EXPECT_EQ(stick.fsType, "vfat");
    EXPECT_EQ(stick.source, "/dev/sdb1");
    EXPECT_EQ(stick.root, "/");
    EXPECT_EQ(mounts[4].root, "/Music");
}

TEST(Mounts, TheMountHoldingAPathIsTheLongestMountPoint)
{
    TempDir dir;
    const std::string file = writeText(dir, "mountinfo", kMountinfo);
    const struct {
        const char* path;
        const char* mountPoint;
    } cases[] = {
        {"/media/anna/CAR STICK/Music", "/media/anna/CAR STICK"},
        {"/media/anna/CAR STICK", "/media/anna/CAR STICK"},
        {"/media/anna/CAR STICK/Music/inner/x", "/media/anna/CAR STICK/Music/inner"},
        {"/media/anna/CAR STICKER", "/"},   // a longer name is not below the mount point
        {"/home/anna", "/"},
        {"/srv/music/Pop", "/srv/music"},
    };
    for (const auto& c : cases) {
        platform::MountEntry mount;
        ASSERT_TRUE(platform::mountHolding(c.path, mount, file)) << c.path;
        EXPECT_EQ(mount.mountPoint, c.mountPoint) << c.path;
    }
    platform::MountEntry none;
    EXPECT_FALSE(platform::mountHolding("/x", none, dir.file("missing")));
}

TEST(Mounts, MountedAgainWithTheFlagsAndFileSystemOptionsItHad)
{
    platform::MountEntry was;
    was.mountOptions = "rw,nosuid,nodev,relatime";
    was.superOptions = "rw,fmask=0022,dmask=0022,codepage=437,iocharset=ascii,shortname=mixed,utf8,errors=remount-ro";
    unsigned long flags = 0;
    std::string data;
    platform::mountArguments(was, flags, data);
    EXPECT_EQ(flags, static_cast<unsigned long>(MS_NOSUID | MS_NODEV | MS_RELATIME));
    EXPECT_EQ(data, "fmask=0022,dmask=0022,codepage=437,iocharset=ascii,shortname=mixed,utf8,errors=remount-ro");

    was.mountOptions = "ro,noexec,noatime";
    was.superOptions = "ro";
    platform::mountArguments(was, flags, data);
    EXPECT_EQ(flags, static_cast<unsigned long>(MS_RDONLY | MS_NOEXEC | MS_NOATIME));
    EXPECT_EQ(data, "");
}

// A FUSE driver (exfat-fuse) is started again with the -o options of its command line, as
// mount(8) or a user gave them; its other flags and its positional arguments are left out.
TEST(Mounts, FuseDriverOptionsFromItsCommandLine)
{
    const struct {
        std::vector<std::string> argv;
        std::vector<std::string> options;
    } cases[] = {
        {{"mount.exfat-fuse", "/dev/sdb1", "/mnt/card"}, {}},
        {{"mount.exfat-fuse", "-o", "noexec,umask=027", "/dev/loop0", "m"}, {"noexec", "umask=027"}},
        {{"/sbin/mount.exfat-fuse", "/dev/sdb1", "/media/a b", "-n", "-o", "rw,uid=1000,,gid=1000"},
         {"rw", "uid=1000", "gid=1000"}},
        {{"mount.exfat-fuse", "-ouid=5", "-t", "exfat", "-v", "-o", "ro", "/dev/sdc", "/x"}, {"uid=5", "ro"}},
        {{"mount.exfat-fuse", "/dev/sdc", "/x", "--", "-o", "ro"}, {}},
        {{"mount.exfat-fuse", "/dev/sdc", "/x", "-o"}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::mountHelperOptions(c.argv), c.options) << c.argv.size();

    platform::FuseDriver driver;
    driver.program = "/usr/sbin/mount.exfat-fuse";
    driver.options = {"noexec", "umask=027"};
    EXPECT_EQ(platform::fuseDriverCommand(driver, "/dev/sdb1", "/media/a b"),
              (std::vector<std::string>{"/usr/sbin/mount.exfat-fuse", "-o", "noexec,umask=027", "/dev/sdb1",
                                        "/media/a b"}));
    platform::MountEntry kernel;
    kernel.fsType = "vfat";
    EXPECT_FALSE(platform::isFuseBlockMount(kernel));
    EXPECT_FALSE(platform::findFuseDriver(kernel, driver));
}

TEST(Mounts, LabelSerialAndFatVersionFromTheUdevDatabase)
{
    TempDir dir;
    writeText(dir, "b8:17",
              "S:disk/by-uuid/1234-ABCD\nE:ID_FS_TYPE=vfat\nE:ID_FS_VERSION=FAT32\nE:ID_FS_LABEL=CAR_STICK\n"
              "E:ID_FS_LABEL_ENC=CAR\\x20STICK\nE:ID_FS_UUID=1234-ABCD\nG:systemd\n");
    writeText(dir, "b8:33", "E:ID_FS_TYPE=vfat\nE:ID_FS_VERSION=FAT16\nE:ID_FS_UUID=0A0B-0C0D\n");
    writeText(dir, "b8:0", "E:ID_PART_TABLE_TYPE=dos\n");   // a whole disk: no file system

    platform::BlockIdentity id;
    ASSERT_TRUE(platform::identityFromUdev(makedev(8, 17), id, dir.path()));
    EXPECT_EQ(id.fsType, "vfat");
    EXPECT_EQ(id.version, "FAT32");
    EXPECT_EQ(id.label, "CAR STICK");
    EXPECT_EQ(id.uuid, "1234-ABCD");
    ASSERT_TRUE(platform::identityFromUdev(makedev(8, 33), id, dir.path()));
    EXPECT_EQ(id.version, "FAT16");
    EXPECT_EQ(id.label, "");
    EXPECT_FALSE(platform::identityFromUdev(makedev(8, 0), id, dir.path()));
    EXPECT_FALSE(platform::identityFromUdev(makedev(8, 99), id, dir.path()));

    uint32_t serial = 0;
    EXPECT_TRUE(platform::fatSerialFromUuid("1234-ABCD", serial));
    EXPECT_EQ(serial, 0x1234ABCDu);
    for (const char* bad : {"", "1234ABCD", "1234-ABCG", "0f1e2d3c-aaaa-bbbb", "12345-ABCD"})
        EXPECT_FALSE(platform::fatSerialFromUuid(bad, serial)) << bad;
}

// The unmount and mount of a save as root, on a loop device with ext4 (this kernel may lack
// vfat; the tests/vm guest covers vfat itself). Skipped where loop devices or mounts are denied.
TEST(Mounts, UnmountRefusedWhileBusyThenMountedAgainAsItWas)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting needs root";
    TempDir dir;
    const std::string img = dir.file("ext4.img");
    writeHostFile(img, std::vector<uint8_t>(8u << 20, 0));
    if (run({"mkfs.ext4", "-q", img}).status != 0)
        GTEST_SKIP() << "no mkfs.ext4 here";
    const std::string device = attachLoopDevice(img);
    if (device.empty())
        GTEST_SKIP() << "no loop device here";
    const std::string point = dir.file("mnt");
    run({"mkdir", point});
    if (run({"mount", "-o", "nosuid,noexec,noatime", device, point}).status != 0) {
        detachLoopDevice(device);
        GTEST_SKIP() << "mounting is not allowed here";
    }
    platform::MountEntry was;
    ASSERT_TRUE(platform::mountHolding(point + "/x", was));
    ASSERT_EQ(was.mountPoint, point);

    // A program holds a file: refused with EBUSY, still mounted.
    {
        std::ofstream held(point + "/held.txt");
        int error = 0;
        EXPECT_FALSE(platform::unmountFileSystem(point, error));
        EXPECT_EQ(error, EBUSY);
        platform::MountEntry still;
        ASSERT_TRUE(platform::mountHolding(point, still));
        EXPECT_EQ(still.mountPoint, point);
    }

    int error = 0;
    ASSERT_TRUE(platform::unmountFileSystem(point, error)) << error;
    platform::MountEntry gone;
    ASSERT_TRUE(platform::mountHolding(point, gone));
    EXPECT_NE(gone.mountPoint, point);
    ASSERT_TRUE(platform::mountAgain(was, device, error)) << error;
    platform::MountEntry again;
    ASSERT_TRUE(platform::mountHolding(point, again));
    EXPECT_EQ(again.mountPoint, point);
    EXPECT_EQ(again.mountOptions, was.mountOptions);
    EXPECT_EQ(again.fsType, "ext4");
    EXPECT_TRUE(platform::unmountFileSystem(point, error));
    detachLoopDevice(device);
}
