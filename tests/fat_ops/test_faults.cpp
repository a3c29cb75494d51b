// A device that fails one write: the operation reports the failure and the image is as before.
#include "fat/fat_file_ops.h"
#include "fat/fat_log.h"
#include "engine_fixture.h"
#include "ops_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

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

// Kills the process on the spot at write number killAt.
int killAt = 0;
int writesSoFar = 0;
class DyingDevice : public enginetest::ForwardingDevice {
public:
    bool write(const void* buffer, size_t length) override
    {
        if (++writesSoFar == killAt)
            ::_exit(77);
        return ForwardingDevice::write(buffer, length);
    }
};

// The process dies on the spot at each write of a rename that moves the entry to a new
// cluster in turn (no rollback): the file keeps an entry at every moment, under its old name or
// its new one, with its content.
TEST_F(FaultTest, ARenameKilledAtAnyWriteNeverLeavesTheFileWithoutAnEntry)
{
    const std::string oldName = "Song04.mp3";
    const std::string newName = "Song four with a much longer name.mp3";
    const auto before = imageBytes(img);
    for (int k = 1; k < 100; ++k) {
        SCOPED_TRACE("killed at write " + std::to_string(k));
        writeHostFile(img, std::vector<uint8_t>(before.begin(), before.end()));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            killAt = k;
            CVolumeAccess::setDeviceFactory([] { return std::make_unique<DyingDevice>(); });
            std::string error;
            ::_exit(fatops::renameFile(img, u"Full", u16(oldName), u16(newName), error) ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        const std::vector<std::string> listed = listDir(img, "/Full");
        const bool hasOld = std::count(listed.begin(), listed.end(), oldName) == 1;
        const bool hasNew = std::count(listed.begin(), listed.end(), newName) == 1;
        EXPECT_TRUE(hasOld || hasNew);
        EXPECT_EQ(readFile(img, "/Full/" + (hasNew ? newName : oldName)), content(2004, 4));
        if (WEXITSTATUS(status) == 0) {
            EXPECT_GT(k, 5);   // new cluster, FAT sectors in two copies, FSInfo, old directory cluster
            EXPECT_TRUE(hasNew && !hasOld);
            expectHealthy(img, "/Full");
            return;
        }
        EXPECT_EQ(WEXITSTATUS(status), 77);
    }
    ADD_FAILURE() << "the rename never finished";
}

} // namespace
