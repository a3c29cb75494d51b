// A device that fails one write: the operation reports the failure and the image is as before.
#include "fat/fat_file_ops.h"
#include "fat/fat_log.h"
#include "fat/volume_access.h"
#include "ops_fixture.h"
#include "platform/volume_device.h"

#include <gtest/gtest.h>

#include <functional>

using namespace testsupport;
using namespace opstest;

namespace {

// The system's device, but write number failAt (counted from 1 over the whole operation) fails.
class FailingDevice : public platform::VolumeDevice {
public:
    FailingDevice(int& writes, int failAt) : _inner(platform::createSystemVolumeDevice()), _writes(writes), _failAt(failAt) {}
    bool open(const std::string& path, bool readOnly) override { return _inner->open(path, readOnly); }
    bool dismount() override { return _inner->dismount(); }
    bool lock() override { return _inner->lock(); }
    bool sectorSize(uint32_t& bytes) override { return _inner->sectorSize(bytes); }
    uint64_t size() const override { return _inner->size(); }
    bool seek(uint64_t offset) override { return _inner->seek(offset); }
    bool read(void* buffer, size_t length) override { return _inner->read(buffer, length); }
    bool write(const void* buffer, size_t length) override
    {
        if (++_writes == _failAt) {
            _failed = true;
            return false;
        }
        return _inner->write(buffer, length);
    }
    bool flush() override { return _inner->flush(); }
    void close() override { _inner->close(); }
    bool isOpen() const override { return _inner->isOpen(); }
    uint32_t lastError() const override { return _failed ? 5 : _inner->lastError(); }

private:
    std::unique_ptr<platform::VolumeDevice> _inner;
    int& _writes;
    int _failAt;
    bool _failed = false;
};

class FaultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fatlog::setSink({});
        img = dir.file("card.img");
        ASSERT_TRUE(makeFat32Image(img, {"-s", "1"}, kSmallImage));
        makeDir(img, "/Full");
        for (int i = 1; i <= 7; ++i)
            putFile(img, "/Full/Song0" + std::to_string(i) + ".mp3", content(2000 + i, i));
    }
    void TearDown() override
    {
        CVolumeAccess::setDeviceFactory({});
        fatlog::resetSink();
    }

    // Runs op with write k failing, for k = 1, 2, ... until it succeeds; every failed run must
    // leave the image's bytes as they were. Returns the writes of the successful run.
    int failEveryWrite(const std::function<bool(std::string&)>& op)
    {
        const auto before = imageBytes(img);
        for (int k = 1; k < 100; ++k) {
            int writes = 0;
            CVolumeAccess::setDeviceFactory([&writes, k] { return std::make_unique<FailingDevice>(writes, k); });
            std::string error;
            const bool ok = op(error);
            CVolumeAccess::setDeviceFactory({});
            if (ok) {
                EXPECT_LT(writes, k) << "succeeded although write " << k << " failed";
                return k - 1;
            }
            EXPECT_FALSE(error.empty());
            EXPECT_TRUE(imageBytes(img) == before) << "write " << k << " failed and the image changed";
        }
        ADD_FAILURE() << "never succeeded";
        return 0;
    }

    TempDir dir;
    std::string img;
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
