// The block-device path, on a loop device made from an image (root only; skipped elsewhere).
#include "engine_fixture.h"

#include "fat/fat_file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace testsupport;
using namespace enginetest;

namespace {

class LoopDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "loop devices need root";
        img = tmp.file("card.img");
        ASSERT_TRUE(makeFat32Image(img, {"-s", "1"}));
        for (const char* n : {"first.mp3", "second.mp3", "third.mp3"})
            putFile(img, std::string("/") + n, n);
        device = attachLoopDevice(img);
        if (device.empty())
            GTEST_SKIP() << "no usable loop device here";
    }
    void TearDown() override { detachLoopDevice(device); }
    TempDir tmp;
    std::string img;
    std::string device;
};

TEST_F(LoopDevice, ReordersThroughTheBlockDeviceAndRespectsExclusiveHolders)
{
    {
        // Someone else holds the device exclusively: a lock failure, nothing written.
        int holder = ::open(device.c_str(), O_RDONLY | O_EXCL);
        ASSERT_GE(holder, 0);
        DiagnosticCapture diag;
        CFatFileSystem fs(device, u"");
        EXPECT_FALSE(fs.initFDT(false));
        EXPECT_TRUE(diag.contains("Error locking the volume (Error=0x10)\n")) << diag.text(); // EBUSY
        ::close(holder);
    }
    {
        CFatFileSystem fs(device, u"");
        ASSERT_TRUE(fs.initFDT(false));
        fs.sortByOrderList({u"third.mp3", u"first.mp3"});
        ASSERT_TRUE(fs.flushDataToDevice());
    }
    detachLoopDevice(device);
    device.clear();
    EXPECT_EQ(listDir(img, "/"), (std::vector<std::string>{"third.mp3", "first.mp3", "second.mp3"}));
    EXPECT_TRUE(fsckClean(img));
}

// The image itself, while the system has it attached to a loop device: a loop device held by
// someone (as a mount holds it) or mounted refuses the save with the reason; an idle one is
// held by the save itself, so that nobody mounts it meanwhile.
TEST_F(LoopDevice, AnImageAttachedToABusyLoopDeviceIsRefused)
{
    const auto before = readHostFile(img);
    {
        int holder = ::open(device.c_str(), O_RDONLY | O_EXCL);
        ASSERT_GE(holder, 0);
        CFatFileSystem fs(img, u"");
        EXPECT_FALSE(fs.initFDT(false));
        EXPECT_NE(fs.failureReason().find("attached to " + device), std::string::npos) << fs.failureReason();
        ::close(holder);
    }
    EXPECT_TRUE(readHostFile(img) == before);
    {
        CFatFileSystem fs(img, u"");
        ASSERT_TRUE(fs.initFDT(false)) << fs.failureReason();
        // While the save holds the image, the loop device cannot be taken (nor mounted).
        EXPECT_LT(::open(device.c_str(), O_RDONLY | O_EXCL), 0);
        fs.sortByOrderList({u"third.mp3"});
        ASSERT_TRUE(fs.flushDataToDevice());
    }
    EXPECT_EQ(listDir(img, "/"), (std::vector<std::string>{"third.mp3", "first.mp3", "second.mp3"}));
}

// A mounted loop device: this kernel mounts no vfat, so an ext4 image stands in; the refusal
// comes before the boot record is even read.
TEST(LoopDeviceMounted, AnImageWhoseLoopDeviceIsMountedIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "loop devices need root";
    TempDir tmp;
    const std::string img = tmp.file("ext4.img");
    ASSERT_EQ(run({"truncate", "-s", "16M", img}).status, 0);
    if (run({"mkfs.ext4", "-q", img}).status != 0)
        GTEST_SKIP() << "no mkfs.ext4 here";
    const std::string device = attachLoopDevice(img);
    if (device.empty())
        GTEST_SKIP() << "no usable loop device here";
    const std::string mountPoint = tmp.file("mnt");
    ASSERT_EQ(run({"mkdir", mountPoint}).status, 0);
    if (run({"mount", device, mountPoint}).status != 0) {
        detachLoopDevice(device);
        GTEST_SKIP() << "mounting is not allowed here";
    }
    {
        DiagnosticCapture diag;
        CFatFileSystem fs(img, u"");
        EXPECT_FALSE(fs.initFDT(false));
        EXPECT_NE(fs.failureReason().find("attached to " + device + ", which is mounted at " + mountPoint),
                  std::string::npos)
            << fs.failureReason();
        EXPECT_FALSE(diag.contains("not a usable FAT volume"));
    }
    run({"umount", mountPoint});
    detachLoopDevice(device);
}

} // namespace
