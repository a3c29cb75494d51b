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

} // namespace
