// The mount table, the udev database and the mount(2) arguments, read from fixture files.
#include "platform/block_identity.h"
#include "platform/fuse_driver.h"
#include "platform/mount_control.h"
#include "platform/mount_namespaces.h"
#include "platform/mountinfo.h"

#include "support/fat_image.h"

#include <gtest/gtest.h>
#include <cerrno>
#include <sys/mount.h>
#include <unistd.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <climits>
#include <cstdlib>

#include <fstream>

using namespace testsupport;

namespace {

// The unnamed stream is closed at the end of its statement, so the text is completely written
// before the path is returned.
std::string writeText(const TempDir& dir, const std::string& name, const std::string& text)
{
    const std::string path = dir.file(name);
    std::ofstream(path) << text;
    return path;
}

// The fields are id, parent id, major:minor, root, mount point and mount options, then optional
// fields up to a lone dash, then type, source and file system options. Mount 52 lies inside mount
// 51, mount 60 shows only a subfolder of its volume, and the last line has no dash.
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
    // Six lines give five mounts: the one without a separator is dropped and does not stop the
    // others from being read.
    ASSERT_EQ(mounts.size(), 5u);
    const platform::MountEntry& stick = mounts[2];
    EXPECT_EQ(stick.device, makedev(8, 17));
    EXPECT_EQ(stick.mountPoint, "/media/anna/CAR STICK");   // optional fields skipped, \040 undone
    EXPECT_EQ(stick.mountOptions, "rw,nosuid,nodev,relatime");
    EXPECT_EQ(stick.fsType, "vfat");
    EXPECT_EQ(stick.source, "/dev/sdb1");
    EXPECT_EQ(stick.root, "/");
    EXPECT_EQ(stick.id, 51);
    EXPECT_EQ(stick.parentId, 22);
    // Mount 51 carries two optional fields at once, its own peer group and the group it is a slave
    // of.
    EXPECT_EQ(stick.sharedGroup, 300);
    EXPECT_EQ(stick.masterGroup, 1);
    EXPECT_EQ(mounts[4].root, "/Music");
    // A mount without such fields reports 0, so 0 stands for no group.
    EXPECT_EQ(mounts[4].sharedGroup, 0);
    EXPECT_EQ(mounts[4].masterGroup, 0);
}

// A card's mounts in other mount namespaces that an unmount here leaves: those on a parent that
// receives no unmount from the parent here (its peer group, directly or through a chain of slaves).
TEST(Mounts, AnUnmountLeavesOnlyTheMountsElsewhereItDoesNotPropagateTo)
{
    // The two groups belong to the parent mount, not to the card's mount itself, since an unmount
    // propagates from the parent. 0 means that the parent is in no such group.
    const auto mount = [](long id, long parentShared, long parentMaster) {
        platform::CardMount m;
        m.id = id;
        m.parentShared = parentShared;
        m.parentMaster = parentMaster;
        m.mountPoint = "/m" + std::to_string(id);
        return m;
    };
    // Reduces a result to its ids, in the order returned, so that a case can state what it expects
    // as a plain list.
    const auto ids = [](const std::vector<platform::CardMount>& mounts) {
        std::vector<long> out;
        for (const platform::CardMount& m : mounts)
            out.push_back(m.id);
        return out;
    };
    // In the chain case the parent here shares group 2. Mount 80's parent is a slave of 2 and
    // shares group 5, and mount 81's parent is a slave of 5, so the unmount reaches both. Mount 81
    // is listed first, so the chain must be followed whatever the order of the entries.
    const struct {
        const char* what;
        std::vector<platform::CardMount> here, there;
        std::vector<long> left;
    } cases[] = {
        {"a private copy (unshare -m) stays", {mount(46, 2, 0)}, {mount(67, 0, 0)}, {67}},
        {"a slave of the peer group goes", {mount(46, 2, 0)}, {mount(47, 0, 2)}, {}},
        {"a peer of the group goes", {mount(46, 2, 0)}, {mount(48, 2, 0)}, {}},
        {"a slave of a slave goes", {mount(46, 2, 0)}, {mount(81, 0, 5), mount(80, 5, 2)}, {}},
        {"a slave of another group stays", {mount(46, 2, 0)}, {mount(90, 0, 7)}, {90}},
        {"nothing shared here: every copy stays", {mount(46, 0, 0)}, {mount(47, 0, 2), mount(48, 3, 0)}, {47, 48}},
        {"this namespace's own mount, seen through another process, and twice", {mount(46, 2, 0)},
         {mount(46, 2, 0), mount(67, 0, 0), mount(67, 0, 0)}, {67}},
        {"after the unmount here, everything elsewhere is left", {}, {mount(47, 0, 2)}, {47}},
    };
    // The comparison covers order and repeats too: mount 67, given twice, must come back once, and
    // mount 46, which is also here, not at all.
    for (const auto& c : cases)
        EXPECT_EQ(ids(platform::mountsAnUnmountLeaves(c.here, c.there)), c.left) << c.what;
}

// Mount points nest, and "/" holds everything, so several may match a path; the deepest one must
// win. The match must end at a slash or at the end of the path.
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
        // The last argument replaces the machine's own mount table with the fixture, so the paths
        // need not exist on this machine.
        ASSERT_TRUE(platform::mountHolding(c.path, mount, file)) << c.path;
        EXPECT_EQ(mount.mountPoint, c.mountPoint) << c.path;
    }
    platform::MountEntry none;
    // Without a readable table there is no answer, not even "/".
    EXPECT_FALSE(platform::mountHolding("/x", none, dir.file("missing")));
}

// The options of the mount become flag bits and those of the file system become the data string,
// which is how mount(2) takes them.
TEST(Mounts, MountedAgainWithTheFlagsAndFileSystemOptionsItHad)
{
    platform::MountEntry was;
    was.mountOptions = "rw,nosuid,nodev,relatime";
    was.superOptions = "rw,fmask=0022,dmask=0022,codepage=437,iocharset=ascii,shortname=mixed,utf8,errors=remount-ro";
    unsigned long flags = 0;
    std::string data;
    platform::mountArguments(was, flags, data);
    // The word rw sets no bit, as writable is simply the absence of MS_RDONLY; it is also left out
    // of the data string.
    EXPECT_EQ(flags, static_cast<unsigned long>(MS_NOSUID | MS_NODEV | MS_RELATIME));
    EXPECT_EQ(data, "fmask=0022,dmask=0022,codepage=437,iocharset=ascii,shortname=mixed,utf8,errors=remount-ro");

    // The same flags and data are passed again on purpose: the second call must replace the
    // earlier values, so neither MS_NOSUID nor fmask may remain.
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
    // Both spellings count, "-o value" and "-ovalue", and several of them add up in order. Lists
    // are split at commas and empty items are dropped, so "rw,uid=1000,,gid=1000" gives three
    // options. Whatever follows "--" is positional, and a final -o without a value adds nothing.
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
    // The options are joined into one -o argument again. The folder with a space stays a single
    // argument, since the command is a list and not a shell line.
    EXPECT_EQ(platform::fuseDriverCommand(driver, "/dev/sdb1", "/media/a b"),
              (std::vector<std::string>{"/usr/sbin/mount.exfat-fuse", "-o", "noexec,umask=027", "/dev/sdb1",
                                        "/media/a b"}));
    // A file system driven by the kernel has no driver process, so there is nothing to find.
    platform::MountEntry kernel;
    kernel.fsType = "vfat";
    EXPECT_FALSE(platform::isFuseBlockMount(kernel));
    std::string why;
    EXPECT_FALSE(platform::findFuseDriver(kernel, driver, why));

    // A driver that ends without error but mounts nothing is a failure, not a mount.
    TempDir dir;
    platform::FuseDriver quiet;
    // This program exits with 0 at once, so the exit status alone would look like success; only
    // checking the mount itself shows the failure.
    quiet.program = "/bin/true";
    EXPECT_FALSE(platform::startFuseDriver(quiet, "/dev/null", dir.path(), why));
    EXPECT_NE(why.find("is not mounted at " + dir.path()), std::string::npos) << why;
}

// The driver of a FUSE mount is the process that serves the mount's own connection, owned by
// root or the mount's user; another user's process that holds /dev/fuse and names the device is
// never taken.
TEST(Mounts, TheFuseDriverIsTakenFromTheMountsConnection)
{
    // A mount of type fuseblk carries the device number of its block device, here 7:3, and the
    // connection is derived from that number.
    platform::MountEntry mount;
    mount.device = makedev(7, 3);
    mount.fsType = "fuseblk";
    mount.source = "/dev/loop3";
    mount.superOptions = "rw,user_id=0,group_id=0,default_permissions,allow_other,blksize=4096";
    const dev_t loop3 = makedev(7, 3);
    // The connection number puts the major number above 20 bits of minor number: 7 * 1048576 + 3 =
    // 7340035. That differs from what makedev gives for the same pair, 0x703, so the two must not
    // be compared directly.
    const unsigned long connection = (7ul << 20) | 3;
    EXPECT_EQ(platform::fuseConnectionOf(mount), connection);
    EXPECT_EQ(platform::fuseMountUserId(mount), 0);

    // Every process made here has the same arguments and holds /dev/fuse. Only the pid, owner,
    // connections and block devices vary, so the choice must rest on those.
    const auto process = [](pid_t pid, uid_t uid, std::vector<unsigned long> connections,
                            std::vector<dev_t> blocks) {
        platform::ProcessFacts p;
        p.pid = pid;
        p.uids = {uid, uid, uid, uid};
        p.argv = {"mount.exfat-fuse", "-o", "noexec", "/dev/loop3", "/mnt/card"};
        p.exe = "/usr/sbin/mount.exfat-fuse";
        p.holdsFuseDevice = true;
        p.fuseConnections = connections;
        p.blockDevices = blocks;
        return p;
    };
    // Another user's process first, naming the device and holding /dev/fuse (its own connection).
    platform::ProcessFacts impostor = process(100, 1000, {(7ul << 20) | 9}, {});
    // A different program path, so the check of driver.program would also show a wrong choice.
    impostor.exe = "/home/eve/driver";
    const platform::ProcessFacts real = process(200, 0, {connection}, {loop3});
    platform::ProcessFacts bystander = process(300, 0, {}, {});
    // It names the device in its arguments like the others, but without /dev/fuse open it cannot
    // be the driver.
    bystander.holdsFuseDevice = false;

    // The owner is checked even when the connection matches. In the set-uid case the ids are 1000,
    // 0, 1000, 1000: one id of root does not make the process root's. A process whose ids could
    // not be read is refused, and so are two that serve the same connection, as neither can be
    // preferred.
    const struct {
        const char* what;
        std::vector<platform::ProcessFacts> processes;
        const char* userId;      // the mount's user_id option
        pid_t chosen;            // 0: refused
        const char* refusal;
    } cases[] = {
        {"the connection's process", {impostor, bystander, real}, "0", 200, ""},
        {"no process serves it", {impostor, bystander}, "0", 0, "no process serves"},
        {"its process is another user's", {process(100, 1000, {connection}, {})}, "0", 0, "belongs to user 1000"},
        {"the mount's own user", {process(100, 1000, {connection}, {})}, "1000", 100, ""},
        {"a set-uid mix", {[&] { auto p = process(100, 1000, {connection}, {}); p.uids[1] = 0; return p; }()},
         "0", 0, "belongs to user 1000"},
        {"unknown owner", {[&] { auto p = process(100, 0, {connection}, {}); p.uids.clear(); return p; }()},
         "0", 0, "unknown user"},
        {"two serve it", {real, process(201, 0, {connection}, {})}, "0", 0, "several processes"},
        // A kernel that names no connections: the process holding /dev/fuse and the device.
        {"without connections", {process(100, 1000, {}, {}), process(200, 0, {}, {loop3})}, "0", 200, ""},
        {"without connections, another user's", {process(100, 1000, {}, {loop3})}, "0", 0, "belongs to user"},
    };
    for (const auto& c : cases) {
        platform::MountEntry m = mount;
        // The user_id option decides which user besides root may own the driver: process 100 of
        // user 1000 is refused with user_id=0 and taken with user_id=1000.
        m.superOptions = std::string("rw,user_id=") + c.userId + ",group_id=0";
        platform::FuseDriver driver;
        std::string why;
        const bool found = platform::chooseFuseDriver(m, loop3, c.processes, driver, why);
        EXPECT_EQ(found, c.chosen != 0) << c.what << ": " << why;
        if (found) {
            EXPECT_EQ(driver.pid, c.chosen) << c.what;
            // The program comes from the process's executable; its first argument is only a bare
            // name that the process could set freely.
            EXPECT_EQ(driver.program, "/usr/sbin/mount.exfat-fuse") << c.what;
            EXPECT_EQ(driver.options, std::vector<std::string>{"noexec"}) << c.what;
        } else {
            // The reason must match as well, so that a case cannot pass by being refused on other
            // grounds.
            EXPECT_NE(why.find(c.refusal), std::string::npos) << c.what << ": " << why;
        }
    }

    // The texts the facts come from.
    EXPECT_EQ(platform::statusUserIds("Name:\tx\nUmask:\t0022\nUid:\t1000\t0\t0\t1000\nGid:\t5\t5\t5\t5\n"),
              (std::vector<uid_t>{1000, 0, 0, 1000}));
    // Without a Uid line the list is empty, which the choice above treats as an unknown user.
    EXPECT_TRUE(platform::statusUserIds("Name:\tx\n").empty());
    unsigned long found = 0;
    // The text holds 7340035, the connection worked out above.
    EXPECT_TRUE(platform::fdinfoFuseConnection("pos:\t0\nflags:\t0100002\nmnt_id:\t24\nino:\t89\n"
                                               "fuse_connection:\t7340035\n",
                                               found));
    EXPECT_EQ(found, connection);
    EXPECT_FALSE(platform::fdinfoFuseConnection("pos:\t0\nflags:\t0100002\n", found));
    // The option is missing, empty, followed by letters, or only the end of another name. Each
    // must give -1 and not 0, because 0 would mean root.
    for (const char* options : {"rw,group_id=0", "rw,user_id=,x", "rw,user_id=12a", "rw,xuser_id=5"}) {
        platform::MountEntry m = mount;
        m.superOptions = options;
        EXPECT_EQ(platform::fuseMountUserId(m), -1) << options;
    }
}

// The database has one file per block device, named b and then major:minor; the lines starting
// with E: hold the properties read here.
TEST(Mounts, LabelSerialAndFatVersionFromTheUdevDatabase)
{
    TempDir dir;
    // The plain label has an underscore where the card's name has a space. The encoded one keeps
    // the space as \x20, so it is the one that must be decoded and used.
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
    // The same id is filled a second time. This device has no label, so the empty label below
    // shows that CAR STICK from the first call was cleared.
    ASSERT_TRUE(platform::identityFromUdev(makedev(8, 33), id, dir.path()));
    EXPECT_EQ(id.version, "FAT16");
    EXPECT_EQ(id.label, "");
    // An entry without a file system counts as no identity, the same as a device with no entry at
    // all.
    EXPECT_FALSE(platform::identityFromUdev(makedev(8, 0), id, dir.path()));
    EXPECT_FALSE(platform::identityFromUdev(makedev(8, 99), id, dir.path()));

    uint32_t serial = 0;
    EXPECT_TRUE(platform::fatSerialFromUuid("1234-ABCD", serial));
    // The two halves are read as one hex number, 1234 in the upper 16 bits and ABCD in the lower.
    EXPECT_EQ(serial, 0x1234ABCDu);
    // The form is exactly four hex digits, a dash and four more. These are empty, lack the dash,
    // hold a letter beyond F, are a longer UUID, or have five digits in front.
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
    // Options that differ from the defaults, so that a second mount without them would be noticed.
    if (run({"mount", "-o", "nosuid,noexec,noatime", device, point}).status != 0) {
        // There is no fixture to clean up here, so this early way out detaches the device itself.
        detachLoopDevice(device);
        GTEST_SKIP() << "mounting is not allowed here";
    }
    platform::MountEntry was;
    // The file x does not exist; the lookup needs only the path. The entry is kept from before the
    // unmount, since the table no longer lists the mount afterwards.
    ASSERT_TRUE(platform::mountHolding(point + "/x", was));
    ASSERT_EQ(was.mountPoint, point);

    // A program holds a file: refused with EBUSY, still mounted.
    {
        // The block closes the file at its end. If it stayed open, the unmount that follows would
        // be refused as well.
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
    // The lookup still succeeds after the unmount, because the empty folder now belongs to the
    // mount around it. Only the changed mount point shows that the device is gone.
    ASSERT_TRUE(platform::mountHolding(point, gone));
    EXPECT_NE(gone.mountPoint, point);
    ASSERT_TRUE(platform::mountAgain(was, device, error)) << error;
    platform::MountEntry again;
    ASSERT_TRUE(platform::mountHolding(point, again));
    EXPECT_EQ(again.mountPoint, point);
    // Compares the whole option text, so an option that was lost or added would both fail.
    EXPECT_EQ(again.mountOptions, was.mountOptions);
    EXPECT_EQ(again.fsType, "ext4");
    // Unmounted before the device is detached, as the mount is still using it.
    EXPECT_TRUE(platform::unmountFileSystem(point, error));
    detachLoopDevice(device);
}

// Root runs a driver's program only when no other user could have placed or changed it: every
// folder and link on its way root's and closed to others, the file root's and writable by root
// alone.
TEST(Mounts, RootRunsOnlyProgramsNoOtherUserControls)
{
    std::string resolved, why;
    // /bin/sh through the links of a merged /usr, if any.
    ASSERT_TRUE(platform::trustedProgram("/bin/sh", resolved, why)) << why;
    char real[PATH_MAX];
    ASSERT_NE(::realpath("/bin/sh", real), nullptr);
    // The resolved path is the one with all links followed, so the caller can run exactly the file
    // that was checked.
    EXPECT_EQ(resolved, real);
    // Dots in the path are worked out and do not cause a refusal by themselves.
    EXPECT_TRUE(platform::trustedProgram("/usr/bin/../bin/./env", resolved, why)) << why;

    // A bare name would depend on a search path, so it is refused; a folder is refused although
    // its execute bits are set.
    EXPECT_FALSE(platform::trustedProgram("sh", resolved, why));
    EXPECT_FALSE(platform::trustedProgram("/bin", resolved, why));
    EXPECT_FALSE(platform::trustedProgram("/etc/passwd", resolved, why));   // not executable
    EXPECT_NE(why.find("no executable"), std::string::npos) << why;
    EXPECT_FALSE(platform::trustedProgram("/nonexistent/driver", resolved, why));

    // Anything below a folder others can write (/tmp) is refused, whoever owns it.
    TempDir dir;
    const std::string program = dir.file("driver");
    writeText(dir, "driver", "#!/bin/sh\nexit 0\n");
    ::chmod(program.c_str(), 0755);
    // The file itself is executable and closed to others with mode 0755, so the refusal can only
    // come from the folders above it.
    EXPECT_FALSE(platform::trustedProgram(program, resolved, why));
    EXPECT_NE(why.find("other users may change"), std::string::npos) << why;

    // The remaining cases change owners and create a folder in /run, which needs root.
    if (::geteuid() != 0)
        return;
    // A root-owned folder closed to others, as root: the file's owner and mode decide, and a
    // link that another user owns is not followed.
    const std::string safe = std::string("/run/kavrin-test-") + std::to_string(::getpid());
    // The process id keeps parallel runs apart. mkdir must succeed, so a folder that already
    // existed is never taken over with someone else's owner or mode.
    ASSERT_EQ(::mkdir(safe.c_str(), 0755), 0);
    const std::string file = safe + "/driver";
    std::ofstream(file) << "#!/bin/sh\nexit 0\n";
    // Clears the reason first, so that a text left by an earlier case cannot satisfy a later
    // check.
    const auto check = [&](const std::string& path) {
        why.clear();
        return platform::trustedProgram(path, resolved, why);
    };
    ::chmod(file.c_str(), 0755);
    EXPECT_TRUE(check(file)) << why;
    ::chmod(file.c_str(), 0775);   // root's group may write
    EXPECT_TRUE(check(file)) << why;
    ::chown(file.c_str(), 0, 100);
    // The mode is still 0775; only the group changed from 0 to 100. The group write bit therefore
    // has to be judged together with the group that owns the file.
    EXPECT_FALSE(check(file));      // another group may write
    ::chmod(file.c_str(), 0757);
    // Now the group may not write, but everybody else may.
    EXPECT_FALSE(check(file));
    ::chmod(file.c_str(), 0755);
    ::chown(file.c_str(), 1000, 0);
    // With mode 0755 nobody but the owner can write, yet the owner is user 1000, who could change
    // the file at any time.
    EXPECT_FALSE(check(file));
    EXPECT_NE(why.find("another user"), std::string::npos) << why;
    ::chown(file.c_str(), 0, 0);
    const std::string link = safe + "/link";
    // The link's target is relative, so it has to be resolved from the link's own folder for the
    // result to equal the file's path.
    ASSERT_EQ(::symlink("driver", link.c_str()), 0);
    EXPECT_TRUE(check(link)) << why;
    EXPECT_EQ(resolved, file);
    ::lchown(link.c_str(), 1000, 1000);
    // lchown changed the link and not its target, which is root's again and passed a moment ago.
    // The refusal is for the link alone, since its owner could point it elsewhere.
    EXPECT_FALSE(check(link));
    EXPECT_NE(why.find("link of another user"), std::string::npos) << why;
    ::unlink(link.c_str());
    ::unlink(file.c_str());
    ::rmdir(safe.c_str());
}
