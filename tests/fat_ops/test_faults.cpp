// A device that fails one write: the operation reports the failure and the image is as before.
#include "fat/fat_file_ops.h"
#include "fat/fat_log.h"
#include "engine_fixture.h"
#include "ops_fixture.h"

#include <gtest/gtest.h>

#include <functional>

using namespace testsupport;
using namespace opstest;

namespace {

class FaultTest : public ImageTest {
protected:
    void SetUp() override
    {
        ImageTest::SetUp();
        makeDir(img, "/Full");
        for (int i = 1; i <= 7; ++i)
            putFile(img, "/Full/Song0" + std::to_string(i) + ".mp3", content(2000 + i, i));
    }

    // Runs op with write k failing, for k = 1, 2, ... until it succeeds; every failed run must
    // leave the image's bytes as they were. Returns the writes of the successful run.
    int failEveryWrite(const std::function<bool(std::string&)>& op)
    {
        const auto before = imageBytes(img);
        for (int k = 1; k < 100; ++k) {
            enginetest::FaultPlan plan;
            plan.failWrite = k;
            std::string error;
            bool ok = false;
            {
                enginetest::FaultyDeviceScope faults(plan);
                ok = op(error);
            }
            if (ok) {
                EXPECT_LT(plan.writes, k) << "succeeded although write " << k << " failed";
                return k - 1;
            }
            EXPECT_FALSE(error.empty());
            EXPECT_TRUE(imageBytes(img) == before) << "write " << k << " failed and the image changed";
        }
        ADD_FAILURE() << "never succeeded";
        return 0;
    }

};

TEST_F(FaultTest, ADeleteThatFailsAtAnyWriteLeavesTheImageAsItWas)
{
    const int writes = failEveryWrite([&](std::string& error) { return fatops::deleteFile(img, u"Full", u"Song04.mp3", error); });
    // Directory cluster, FAT sectors in two copies, FSInfo.
    EXPECT_GE(writes, 4);
    EXPECT_EQ(listDir(img, "/Full").size(), 6u);
    expectHealthy(img, "/Full");
}

TEST_F(FaultTest, ARenameThatGrowsTheFolderAndFailsAtAnyWriteLeavesTheImageAsItWas)
{
    const std::u16string newName = u"Song four with a much longer name.mp3";
    const int writes = failEveryWrite([&](std::string& error) { return fatops::renameFile(img, u"Full", u"Song04.mp3", newName, error); });
    // New cluster, FAT sectors in two copies, FSInfo, old directory cluster.
    EXPECT_GE(writes, 5);
    EXPECT_EQ(listDir(img, "/Full").back(), "Song four with a much longer name.mp3");
    EXPECT_EQ(readFile(img, "/Full/Song four with a much longer name.mp3"), content(2004, 4));
    expectHealthy(img, "/Full");
}

} // namespace
