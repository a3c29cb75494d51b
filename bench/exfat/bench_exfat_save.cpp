// Numbers every song of a 2,000-song folder on a sparse 256 GB exFAT image through the whole save
// and prints what it cost, with the same figures as for FAT32: bytes read from and written to the
// device, requests, openings and the time. Songs are put through exfat-fuse; the image is
// checked with fsck.exfat afterwards.
// Usage: bench_exfat_save [files] [image folder]
#include "engine_fixture.h"
#include "numbering_save_run.h"
#include "support/exfat_image.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace testsupport;
using namespace enginetest;
using Clock = std::chrono::steady_clock;

namespace {

std::string songName(int i)
{
    return "Song title number " + std::to_string(i) + ".mp3";
}

} // namespace

int main(int argc, char** argv)
{
    const int files = argc > 1 ? std::atoi(argv[1]) : 2000;
    TempDir tmp;
    const std::string img = argc > 2 ? std::string(argv[2]) + "/card256g.img" : tmp.file("card256g.img");
    if (!canMountExfat()) {
        std::fprintf(stderr, "needs root, a loop device and /dev/fuse\n");
        return 1;
    }
    if (!makeExfatImage(img, {"-L", "BENCH"}, 256ull << 30))
        return 1;
    const auto t0 = Clock::now();
    {
        ExfatMount m(img);
        if (!m.ok())
            return 1;
        m.makeDir("Songs");
        for (int i = 0; i < files; ++i)
            m.write("Songs/" + songName(i), "ID3 song " + std::to_string(i));
        if (!m.unmount())
            return 1;
    }
    std::printf("image: 256 GiB exFAT (sparse), %d songs put through exfat-fuse in %.1f s\n", files,
                std::chrono::duration<double>(Clock::now() - t0).count());

    const NumberingSaveRun run = runNumberingSave(QString::fromStdString(img) + "::/Songs", files);
    if (!run.loaded)
        return 1;
    std::string report;
    const bool clean = fsckExfatClean(img, &report);
    std::printf("fsck.exfat -n:  %s\n", clean ? "clean" : report.c_str());
    return run.result == 0 && clean && run.numbered ? 0 : 1;
}
