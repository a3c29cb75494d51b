// Drive discovery over block devices, on loop devices made from images (root only; skipped elsewhere).
#include "library/musicfilemgr.h"

#include "support/fat_image.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace testsupport;

namespace {

class LoopVolumes : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (const std::string& d : devices)
            detachLoopDevice(d);
    }
    // Attaches img to a free loop device; empty when the machine has none.
    std::string attach(const std::string& img)
    {
        std::string device = attachLoopDevice(img);
        if (!device.empty())
            devices.push_back(device);
        return device;
    }
    TempDir tmp;
    std::vector<std::string> devices;
};

} // namespace

TEST_F(LoopVolumes, FindsUnmountedFat32DevicesOnly)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "loop devices need root";
    const std::string fat32 = tmp.file("fat32.img");
    ASSERT_TRUE(makeFat32Image(fat32, {"-n", "LOOPCARD", "-i", "12345678"}));
    const std::string fat16 = tmp.file("fat16.img");
    writeHostFile(fat16, std::vector<uint8_t>(16u << 20, 0));
    ASSERT_EQ(run({"mkfs.fat", "-F", "16", "-n", "LOOP16", fat16}).status, 0);
    const std::string dev32 = attach(fat32);
    const std::string dev16 = attach(fat16);
    if (dev32.empty() || dev16.empty())
        GTEST_SKIP() << "no loop device here";

    QList<DiskInfo> found;
    MusicFileMgr::findFat32Volumes(found);
    int hits32 = 0;
    for (const DiskInfo& info : found) {
        EXPECT_TRUE(info.isFat32()) << info.rootPath.toStdString();
        EXPECT_NE(info.rootPath, QString::fromStdString(dev16) + "::/");
        if (info.rootPath == QString::fromStdString(dev32) + "::/") {
            ++hits32;
            EXPECT_EQ(info.volumeName, QStringLiteral("LOOPCARD"));
            EXPECT_EQ(info.serialNumber, 0x12345678u);
        }
    }
    EXPECT_EQ(hits32, 1);

    // The device's folder lists like the image's.
    putFile(fat32, "/song.mp3", "x");
    MusicFileMgr m;
    m.setBaseDir(QString::fromStdString(dev32) + "::/");
    ASSERT_EQ(m.loadFromDir(), 0) << m.lastError().toStdString();
    ASSERT_EQ(m.fileList().size(), 1);
    EXPECT_EQ(m.fileList()[0].fileName, QStringLiteral("song.mp3"));
}
