// Reorders a folder of 20,000 long-named files on an image and prints the time of each phase.
// Usage: bench_fat_reorder [files]
#include "engine_fixture.h"

#include "fat/fat_file_system.h"
#include "fat/fat_log.h"
#include "fat/le_bytes.h"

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

std::string shortNameFor(int i)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "S%06d MP3", i);
    return std::string(buf, 11);
}

std::u16string longNameFor(int i)
{
    std::string s = "a fairly long song title number " + std::to_string(i) + ".mp3";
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
    makeDir(img, "/Big");
    const auto g = readGeometry(img);
    const uint32_t first = folderCluster(img, "Big");

    // Writing the entries directly: adding thousands of files with mtools is quadratic.
    std::vector<uint8_t> dir(64, 0);
    {
        auto d = directoryBytes(img, first);
        std::copy(d.begin(), d.begin() + 64, dir.begin()); // "." and ".."
    }
    for (int i = 0; i < files; ++i) {
        auto pieces = longNamePieces(longNameFor(i), shortNameFor(i));
        auto record = shortRecord(shortNameFor(i), 0x20);
        dir.insert(dir.end(), pieces.begin(), pieces.end());
        dir.insert(dir.end(), record.begin(), record.end());
    }
    const uint32_t cb = g.clusterBytes();
    const uint32_t clusters = static_cast<uint32_t>((dir.size() + cb) / cb);
    dir.resize(static_cast<size_t>(clusters) * cb, 0);
    // The folder's chain: its own cluster, then free clusters counted down from a high number.
    std::vector<uint32_t> chain{first};
    for (uint32_t k = 1; k < clusters; ++k)
        chain.push_back(60000 - k);
    for (size_t k = 0; k < chain.size(); ++k) {
        setFatEntry(img, chain[k], k + 1 < chain.size() ? chain[k + 1] : 0x0FFFFFFF);
        writeBytesAt(img, g.clusterOffset(chain[k]),
                     std::vector<uint8_t>(dir.begin() + k * cb, dir.begin() + (k + 1) * cb));
    }

    fatlog::setSink(nullptr);
    std::vector<std::u16string> order;
    for (int i = files - 1; i >= 0; --i)
        order.push_back(longNameFor(i));

    auto t0 = Clock::now();
    CFatFileSystem fs(img, u"Big");
    if (!fs.initFDT(false)) {
        std::fprintf(stderr, "initFDT failed: %s\n", fs.failureReason().c_str());
        return 1;
    }
    auto t1 = Clock::now();
    fs.sortByOrderList(order);
    auto t2 = Clock::now();
    if (!fs.flushDataToDevice()) {
        std::fprintf(stderr, "flush failed: %s\n", fs.failureReason().c_str());
        return 1;
    }
    auto t3 = Clock::now();
    std::printf("files: %d, directory: %zu bytes in %u clusters\n", files, dir.size(), clusters);
    std::printf("open and load:  %8.1f ms\n", ms(t0, t1));
    std::printf("sort by list:   %8.1f ms\n", ms(t1, t2));
    std::printf("write back:     %8.1f ms\n", ms(t2, t3));
    std::printf("total:          %8.1f ms\n", ms(t0, t3));
    return 0;
}
