// Reorders a folder of 20,000 long-named files on an image and prints the time of each phase.
// Usage: bench_fat_reorder [files]
#include "engine_fixture.h"

#include "fat/fat_file_system.h"
#include "fat/fat_log.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace testsupport;
using namespace enginetest;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// The 11 bytes of a directory record's name field, without a dot: 42 gives "S000042 MP3". Numbers
// up to 999999 fit; longer ones would lose their last characters.
std::string shortNameFor(int i)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "S%06d MP3", i);
    return std::string(buf, 11);
}

std::u16string longNameFor(int i)
{
    // Long enough for two long-name pieces, short enough that 20,000 of them (three records
    // each) fit a FAT folder's 65,536 records.
    std::string s = "song title no " + std::to_string(i) + ".mp3";
    // Widening each char is enough because the names are ASCII. "song title no 19999.mp3" has 23
    // characters, so at 13 per piece it takes two pieces plus the short record: 60,000 records for
    // 20,000 files.
    return std::u16string(s.begin(), s.end());
}

} // namespace

int main(int argc, char** argv)
{
    const int files = argc > 1 ? std::atoi(argv[1]) : 20000;
    TempDir tmp;
    const std::string img = tmp.file("big.img");
    if (!makeFat32Image(img, {"-s", "8"}, 512ull << 20))
        return 1;
    if (!writeFolderDirectly(img, "/Big", files, longNameFor, shortNameFor))
        return 1;

    fatlog::setSink(nullptr);
    // The wanted order counts down: for 3 files it lists numbers 2, 1, 0.
    std::vector<std::u16string> order;
    for (int i = files - 1; i >= 0; --i)
        order.push_back(longNameFor(i));

    // Image creation and the order list stay outside the timing; constructing the file system
    // counts as part of opening.
    auto t0 = Clock::now();
    CFatFileSystem fs(img, u"Big");
    if (!fs.initFDT(false)) {
        std::fprintf(stderr, "initFDT failed: %s\n", fs.failureReason().c_str());
        return 1;
    }
    auto t1 = Clock::now();
    fs.sortByOrderList(order);
    auto t2 = Clock::now();
    // Timed apart from the sort, so the cost of writing shows separately.
    if (!fs.flushDataToDevice()) {
        std::fprintf(stderr, "flush failed: %s\n", fs.failureReason().c_str());
        return 1;
    }
    auto t3 = Clock::now();
    std::printf("files: %d, directory: %zu bytes\n", files, fs.folder()->loadedDirectory().size());
    std::printf("open and load:  %8.1f ms\n", ms(t0, t1));
    std::printf("sort by list:   %8.1f ms\n", ms(t1, t2));
    std::printf("write back:     %8.1f ms\n", ms(t2, t3));
    std::printf("total:          %8.1f ms\n", ms(t0, t3));
    return 0;
}
