// Many deletions and renames in one folder with one opening of the volume: each operation sees
// the ones before it, a failed write is undone without stopping the batch, and the result is
// what the same calls one by one give.
#include "fat/fat_file_ops.h"
#include "fat/volume_access.h"
#include "engine_fixture.h"
#include "ops_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

using namespace testsupport;
using namespace opstest;

namespace {

using Names = std::vector<std::string>;

struct Op {
    bool rename;          // else delete
    std::string name;
    std::string newName;  // renames only
};

struct Outcome {
    bool ok;
    std::string error;
    bool operator==(const Outcome& o) const { return ok == o.ok && error == o.error; }
};

std::ostream& operator<<(std::ostream& out, const Outcome& o)
{
    return out << (o.ok ? "ok" : "failed: " + o.error);
}

Outcome runOne(fatops::FolderBatch& batch, const Op& op)
{
    Outcome o{false, {}};
    o.ok = op.rename ? batch.renameFile(u16(op.name), u16(op.newName), o.error) : batch.deleteFile(u16(op.name), o.error);
    return o;
}

// The operations through one batch.
std::vector<Outcome> runBatch(const std::string& img, const std::vector<Op>& ops)
{
    fatops::FolderBatch batch(img, u"Full");
    std::vector<Outcome> out;
    for (const Op& op : ops)
        out.push_back(runOne(batch, op));
    return out;
}

// The same operations, each through the free functions (one opening of the volume each).
std::vector<Outcome> runSeparately(const std::string& img, const std::vector<Op>& ops)
{
    std::vector<Outcome> out;
    for (const Op& op : ops) {
        Outcome o{false, {}};
        o.ok = op.rename ? fatops::renameFile(img, u"Full", u16(op.name), u16(op.newName), o.error)
                         : fatops::deleteFile(img, u"Full", u16(op.name), o.error);
        out.push_back(o);
    }
    return out;
}

class BatchTest : public ImageTest {
protected:
    void SetUp() override
    {
        ImageTest::SetUp();
        // 512-byte clusters hold 16 records: ".", ".." and seven files of two records each
        // fill the folder's one cluster.
        makeDir(img, "/Full");
        for (int i = 1; i <= 7; ++i)
            putFile(img, "/Full/Song0" + std::to_string(i) + ".mp3", content(100 + i, i));
        pristine = readHostFile(img);
    }
    void restore() { writeHostFile(img, pristine); }

    std::vector<uint8_t> pristine;
};

const std::string kLongOne = "Long name that needs a new cluster one.mp3";
const std::string kLongTwo = "Long name that needs a new cluster two.mp3";

TEST_F(BatchTest, LaterOperationsSeeEarlierOnesAndTheResultIsThatOfSeparateCalls)
{
    const std::vector<Op> ops = {
        {true, "Song01.mp3", "tmp.mp3"},
        {true, "Song02.mp3", "Song01.mp3"},    // the name the first rename freed
        {false, "Song03.mp3", ""},
        {true, "song04.MP3", "song03.MP3"},    // the name the deletion freed
        {true, "TMP.MP3", "Song02.mp3"},       // a renamed file, by its new short name
        {true, "Song05.mp3", kLongOne},        // five records: the full folder grows
        {true, "Song06.mp3", kLongTwo},        // same basis: the next numeric tail
        {true, "Song07.mp3", "SONG01.MP3"},    // exists since the second rename
        {false, "Song05.mp3", ""},             // renamed away
        {false, "Song07.mp3", ""},
    };
    const std::string chainBefore = chainText(img, "/Full");
    const std::vector<Outcome> separate = runSeparately(img, ops);
    const std::vector<uint8_t> separateImage = readHostFile(img);
    restore();

    const std::vector<Outcome> batched = runBatch(img, ops);
    EXPECT_EQ(batched, separate);
    for (size_t i = 0; i < ops.size(); ++i)
        EXPECT_EQ(batched[i].ok, i != 7 && i != 8) << i << ": " << batched[i];
    EXPECT_NE(batched[7].error.find("already exists"), std::string::npos) << batched[7];
    EXPECT_TRUE(readHostFile(img) == separateImage) << "the batch wrote other bytes than separate calls";

    // song03.MP3 needs no long name (the case byte's base flag tells it), so the second long
    // name finds room before the first.
    EXPECT_EQ(listDir(img, "/Full"), (Names{"Song02.mp3", "Song01.mp3", "song03.MP3", kLongTwo, kLongOne}));
    EXPECT_NE(chainText(img, "/Full"), chainBefore) << "the folder did not grow";
    EXPECT_EQ(readFile(img, "/Full/Song02.mp3"), content(101, 1));
    EXPECT_EQ(readFile(img, "/Full/Song01.mp3"), content(102, 2));
    EXPECT_EQ(readFile(img, "/Full/song03.MP3"), content(104, 4));
    EXPECT_EQ(readFile(img, "/Full/" + kLongOne), content(105, 5));
    EXPECT_EQ(readFile(img, "/Full/" + kLongTwo), content(106, 6));
    const std::string listing = run({"mdir", "-i", img, "::/Full"}).output;
    EXPECT_NE(listing.find("LONGNA~1 MP3"), std::string::npos) << listing;
    EXPECT_NE(listing.find("LONGNA~2 MP3"), std::string::npos) << listing;
    expectHealthy(img, "/Full");
}

TEST_F(BatchTest, HoldsTheVolumeFromItsFirstOperationUntilClosed)
{
    auto lockable = [this] {
        const int fd = ::open(img.c_str(), O_RDONLY | O_CLOEXEC);
        const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (fd >= 0)
            ::close(fd);
        return free;
    };
    fatops::FolderBatch batch(img, u"Full");
    EXPECT_TRUE(lockable());
    std::string error;
    ASSERT_TRUE(batch.deleteFile(u"Song01.mp3", error)) << error;
    EXPECT_FALSE(lockable());
    ASSERT_TRUE(batch.renameFile(u"Song02.mp3", u"Song01.mp3", error)) << error;
    EXPECT_FALSE(lockable());
    batch.close();
    EXPECT_TRUE(lockable());
    EXPECT_FALSE(batch.deleteFile(u"Song03.mp3", error));
    EXPECT_EQ(listDir(img, "/Full").size(), 6u);
}

TEST_F(BatchTest, AFolderThatCannotBeOpenedFailsEveryOperationWithTheReason)
{
    fatops::FolderBatch batch(img, u"NoSuchFolder");
    std::string openError;
    EXPECT_FALSE(batch.open(openError));
    EXPECT_NE(openError.find("NoSuchFolder"), std::string::npos) << openError;
    std::string error;
    EXPECT_FALSE(batch.deleteFile(u"Song01.mp3", error));
    EXPECT_EQ(error, openError);
    EXPECT_FALSE(batch.renameFile(u"Song01.mp3", u"x.mp3", error));
    EXPECT_EQ(error, openError);
    // A name FAT cannot hold is refused for that reason first, as a single rename does.
    EXPECT_FALSE(batch.renameFile(u"Song01.mp3", u"a?b.mp3", error));
    EXPECT_NE(error.find("'?'"), std::string::npos) << error;
    EXPECT_TRUE(readHostFile(img) == pristine);
}

// The system's device with the writes numbered from..to (1-based, over every device it makes)
// failing with EIO.
struct FailingWrites {
    int from = 0, to = -1;
    int writes = 0;
};

class WindowDevice : public enginetest::ForwardingDevice {
public:
    explicit WindowDevice(FailingWrites& plan) : _plan(plan) {}
    bool write(const void* buffer, size_t length) override
    {
        const int n = ++_plan.writes;
        if (n >= _plan.from && n <= _plan.to)
            return failWith(EIO);
        return ForwardingDevice::write(buffer, length);
    }

private:
    FailingWrites& _plan;
};

class WindowScope {
public:
    explicit WindowScope(FailingWrites& plan)
    {
        CVolumeAccess::setDeviceFactory([&plan] { return std::make_unique<WindowDevice>(plan); });
    }
    ~WindowScope() { CVolumeAccess::setDeviceFactory(nullptr); }
};

TEST_F(BatchTest, AHundredSongsNumberedAndNamedBackWriteWhatSeparateCallsWrite)
{
    const Names original = putHundredSongs(img, "/Full");
    ASSERT_FALSE(HasFailure());
    pristine = readHostFile(img);

    // Numbered, with every ninth song deleted; then named back, every seventh to a name of
    // several pieces, and one onto a name that exists. Renames write into the slots earlier
    // ones freed, and the folder grows.
    std::vector<Op> numbering, namingBack;
    Names expected = {"Song01.mp3", "Song02.mp3", "Song03.mp3", "Song04.mp3", "Song05.mp3", "Song06.mp3", "Song07.mp3"};
    for (int i = 0; i < 100; ++i) {
        char prefix[8];
        std::snprintf(prefix, sizeof prefix, "%03d-", i + 1);
        if (i % 9 == 4) {
            numbering.push_back({false, original[i], ""});
            continue;
        }
        numbering.push_back({true, original[i], prefix + original[i]});
        const std::string back = i % 7 ? original[i] : "Song " + std::to_string(i) + " with a name long enough for several pieces.mp3";
        namingBack.push_back({true, prefix + original[i], back});
        expected.push_back(back);
    }
    namingBack.push_back({true, "Song01.mp3", "SONG02.MP3"});

    // All in one batch, so that the renames back find the entries the numbering wrote.
    std::vector<Op> ops = numbering;
    ops.insert(ops.end(), namingBack.begin(), namingBack.end());
    const std::vector<Outcome> separate = runSeparately(img, ops);
    const std::vector<uint8_t> separateImage = readHostFile(img);
    restore();

    const std::vector<Outcome> batched = runBatch(img, ops);
    EXPECT_EQ(batched, separate);
    EXPECT_TRUE(readHostFile(img) == separateImage) << "the batch wrote other bytes than separate calls";
    ASSERT_EQ(batched.size(), ops.size());
    for (size_t i = 0; i + 1 < batched.size(); ++i)
        EXPECT_TRUE(batched[i].ok) << i << ": " << batched[i];
    EXPECT_NE(batched.back().error.find("already exists"), std::string::npos) << batched.back();

    Names listed = listDir(img, "/Full");
    std::sort(listed.begin(), listed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
    for (int i = 0; i < 100; ++i) {
        if (i % 9 != 4 && i % 7) {
            EXPECT_EQ(readFile(img, "/Full/" + original[i]), content(50 + i, i)) << original[i];
        }
    }
    expectHealthy(img, "/Full");
}

class BatchFaultTest : public BatchTest {
protected:
    // A deletion, a rename that grows the folder, and a rename onto the name the deletion freed.
    const std::vector<Op> ops = {
        {false, "Song02.mp3", ""},
        {true, "Song04.mp3", kLongOne},
        {true, "Song06.mp3", "Song02.mp3"},
    };
    // Device writes of the deletion and of the growing rename, counted on a clean run.
    int deleteWrites = 0, renameWrites = 0;

    void SetUp() override
    {
        BatchTest::SetUp();
        FailingWrites counter;
        WindowScope scope(counter);
        fatops::FolderBatch batch(img, u"Full");
        ASSERT_TRUE(runOne(batch, ops[0]).ok);
        deleteWrites = counter.writes;
        ASSERT_TRUE(runOne(batch, ops[1]).ok);
        renameWrites = counter.writes - deleteWrites;
        batch.close();
        ASSERT_GE(renameWrites, 5);   // new cluster, FAT sector in both copies, FSInfo, old cluster
        restore();
    }
};

TEST_F(BatchFaultTest, AWriteThatFailsMidBatchIsUndoneAndTheOthersStayDone)
{
    // What the deletion and the last rename give without the failed one.
    runBatch(img, {ops[0], ops[2]});
    const std::vector<uint8_t> expected = readHostFile(img);

    for (int k = deleteWrites + 1; k <= deleteWrites + renameWrites; ++k) {
        SCOPED_TRACE("write " + std::to_string(k) + " fails");
        restore();
        FailingWrites plan;
        plan.from = plan.to = k;
        std::vector<Outcome> out;
        {
            WindowScope scope(plan);
            out = runBatch(img, ops);
        }
        ASSERT_EQ(out.size(), 3u);
        EXPECT_TRUE(out[0].ok) << out[0];
        EXPECT_FALSE(out[1].ok);
        EXPECT_NE(out[1].error.find("renaming \"Song04.mp3\" failed"), std::string::npos) << out[1];
        EXPECT_TRUE(out[2].ok) << out[2];
        EXPECT_TRUE(readHostFile(img) == expected) << "the failed rename left bytes behind";
    }
    EXPECT_EQ(listDir(img, "/Full"), (Names{"Song01.mp3", "Song03.mp3", "Song04.mp3", "Song05.mp3", "Song02.mp3", "Song07.mp3"}));
    EXPECT_EQ(readFile(img, "/Full/Song02.mp3"), content(106, 6));
    expectHealthy(img, "/Full");
}

TEST_F(BatchFaultTest, AfterAnUndoThatFailedTheFolderIsReadAgainAsSeparateCallsWouldFindIt)
{
    // The rename's third write (the second FAT copy) fails, and so does every write of its undo:
    // the volume keeps part of the rename (the new cluster, linked in the first FAT copy, with
    // the new name in it, beside the old entry). Later operations must work from what it holds:
    // two entries share the file's clusters, so the folder is damaged and nothing more is done.
    const std::vector<Op> ops = {this->ops[0], this->ops[1], {true, "Song06.mp3", kLongOne}};
    const int k = deleteWrites + 3;
    FailingWrites plan;
    plan.from = k;
    plan.to = k + 3;   // the undo writes back the three records made so far
    std::vector<Outcome> separate;
    {
        WindowScope scope(plan);
        separate = runSeparately(img, ops);
    }
    const std::vector<uint8_t> separateImage = readHostFile(img);
    restore();

    plan.writes = 0;
    std::vector<Outcome> batched;
    {
        WindowScope scope(plan);
        batched = runBatch(img, ops);
    }
    EXPECT_EQ(batched, separate);
    EXPECT_FALSE(batched[1].ok);
    EXPECT_FALSE(batched[2].ok);
    EXPECT_NE(batched[2].error.find("repair the card with fsck.fat first"), std::string::npos) << batched[2];
    EXPECT_TRUE(readHostFile(img) == separateImage);
}

} // namespace
