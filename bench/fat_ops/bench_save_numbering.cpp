// Numbers every song of a large folder on a 32 GB image through the whole save and prints what
// it cost: bytes read from and written to the device, how often the device was opened, and the
// time. The device drops the image's page cache when it is closed, as the kernel drops a block
// device's cache on its last close, so every open reads from the medium again.
// Usage: bench_save_numbering [files] [image folder]
#include "engine_fixture.h"
#include "numbering_save_run.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace testsupport;
using namespace enginetest;

namespace {

std::string shortNameFor(int i)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "SONG%04dMP3", i);
    return std::string(buf, 11);
}

std::string longNameFor(int i)
{
    return "Song title number " + std::to_string(i) + ".mp3";
}

} // namespace

int main(int argc, char** argv)
{
    const int files = argc > 1 ? std::atoi(argv[1]) : 2000;
    TempDir tmp;
    const std::string img = argc > 2 ? std::string(argv[2]) + "/card32g.img" : tmp.file("card32g.img");
    if (!makeFat32Image(img, {}, 32ull << 30))
        return 1;
    const auto longName = [](int i) {
        const std::string name = longNameFor(i);
        return std::u16string(name.begin(), name.end());
    };
    if (!writeFolderDirectly(img, "/Songs", files, longName, shortNameFor))
        return 1;
    const auto g = readGeometry(img);
    std::printf("image: 32 GiB, %u-byte clusters, %u sectors per FAT (%.1f MiB per copy), %u copies\n",
                g.clusterBytes(), g.sectorsPerFat, g.sectorsPerFat * double(g.bytesPerSector) / (1 << 20), g.numFats);

    const NumberingSaveRun run = runNumberingSave(QString::fromStdString(img) + "::/Songs", files);
    if (!run.loaded)
        return 1;
    std::string report;
    const bool clean = fsckClean(img, &report);
    std::printf("fsck.fat -n:    %s\n", clean ? "clean" : report.c_str());
    return run.result == 0 && clean && run.numbered ? 0 : 1;
}
