// A device that fails the k-th write, for every k of a save: the failure is reported and the
// folder's directory is as it was.
#include "engine_fixture.h"

#include "fat/fat_file_system.h"
#include "platform/codepage.h"

#include <gtest/gtest.h>

using namespace testsupport;
using namespace enginetest;

namespace {

// Saves folder Big with its files in reverse order. False means that either initFDT or the flush
// failed. Only the flush path writes reason, which stays as passed in when the folder could not be
// loaded.
bool reorderReversed(const std::string& img, const std::vector<std::string>& names, std::string* reason = nullptr)
{
    CFatFileSystem fs(img, u"Big");
    if (!fs.initFDT(false))
        return false;
    std::vector<std::u16string> order;
    for (auto it = names.rbegin(); it != names.rend(); ++it)
        order.push_back(platform::fromUtf8(*it));
    fs.sortByOrderList(order);
    const bool ok = fs.flushDataToDevice();
    if (reason)
        *reason = fs.failureReason();
    return ok;
}

TEST(WriteFaults, EveryFailedWriteIsReportedAndUndone)
{
    TempDir tmp;
    const std::string img = tmp.file("card.img");
    // One-sector clusters make the folder span several. Each name takes three long-name records
    // and a short one, so 20 files and the two dot entries need 82 records, which at 16 a cluster
    // is six clusters.
    ASSERT_TRUE(makeFat32Image(img, {"-s", "1"}));
    makeDir(img, "/Big");
    std::vector<std::string> names;
    for (int i = 0; i < 20; ++i) {
        names.push_back("a song with a long name " + std::to_string(i) + ".mp3");
        putFile(img, "/Big/" + names.back(), names.back());
    }
    const uint32_t big = folderCluster(img, "Big");
    ASSERT_GE(chainOf(img, big).size(), 4u);
    const auto pristine = readHostFile(img);

    // A clean save, to count its writes.
    FaultPlan counting;
    {
        FaultyDeviceScope scope(counting);
        ASSERT_TRUE(reorderReversed(img, names));
    }
    const int writes = counting.writes;
    ASSERT_GE(writes, 4);

    for (int k = 1; k <= writes; ++k) {
        // The counting save reversed the folder, so each pass starts again from the saved bytes.
        // Otherwise the write numbers counted above need not apply.
        writeHostFile(img, pristine);
        FaultPlan plan;
        plan.failWrite = k;
        DiagnosticCapture diag;
        std::string reason;
        {
            // The scope ends before the image is read back below.
            FaultyDeviceScope scope(plan);
            EXPECT_FALSE(reorderReversed(img, names, &reason)) << "write " << k;
        }
        EXPECT_FALSE(reason.empty());
        EXPECT_TRUE(diag.contains("Error writing to the device, Code: 0x5\n")) << diag.text();
        EXPECT_TRUE(diag.contains("Error while flushing the data to the device. Curr Folder: Big\n"));
        EXPECT_FALSE(diag.contains("Data flushed to device successfully!"));
        EXPECT_TRUE(readHostFile(img) == pristine) << "the image changed after a failure at write " << k;
    }
    // Still the order of creation, not the reversed one.
    EXPECT_EQ(listDir(img, "/Big"), names);
    EXPECT_TRUE(fsckClean(img));
}

} // namespace
