// Numbers every song of a 2,000-song folder on a sparse 256 GB exFAT image through the whole save
// and prints what it cost, with the same figures as for FAT32: bytes read from and written to the
// device, requests, openings and the time. Songs are put through exfat-fuse; the image is
// checked with fsck.exfat afterwards.
// Usage: bench_exfat_save [files] [image folder]
#include "engine_fixture.h"
#include "support/exfat_image.h"

#include "fat/fat_log.h"
#include "fat/volume_access.h"
#include "library/musicfilemgr.h"
#include "library/namehelpers.h"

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

void quietQt(QtMsgType, const QMessageLogContext&, const QString&) {}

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

    fatlog::setSink(nullptr);
    qInstallMessageHandler(quietQt);
    TransferCounts counts;
    CVolumeAccess::setDeviceFactory([&counts] { return std::make_unique<UncachedCountingDevice>(counts); });

    MusicFileMgr mgr;
    mgr.setBaseDir(QString::fromStdString(img) + "::/Songs");
    if (mgr.loadFromDir() != 0 || mgr.fileList().size() != files) {
        std::fprintf(stderr, "loading failed: %s\n", mgr.lastError().toUtf8().constData());
        return 1;
    }
    for (int i = 0; i < mgr.fileList().size(); ++i) {
        SongFileRecord& r = mgr.fileList()[i];
        r.newFileName = addSeqNumPrefix(r.fileName, i + 1, files);
    }
    counts = TransferCounts{};
    dropPageCache(img);

    const auto t1 = Clock::now();
    const int result = mgr.saveToDisk();
    const auto t2 = Clock::now();
    CVolumeAccess::setDeviceFactory(nullptr);

    std::printf("files: %d, save result %d, %d problems\n", files, result, static_cast<int>(mgr.saveProblems().size()));
    if (!mgr.saveProblems().isEmpty())
        std::printf("first problem:  %s\n", mgr.saveProblems().front().toUtf8().constData());
    printTransferCounts(counts);
    std::printf("save time:      %10.1f ms\n", std::chrono::duration<double, std::milli>(t2 - t1).count());

    std::string report;
    const bool clean = fsckExfatClean(img, &report);
    MusicFileMgr check;
    check.setBaseDir(mgr.baseDir());
    check.loadFromDir();
    bool numbered = check.fileList().size() == files;
    for (int i = 0; numbered && i < files; ++i)
        numbered = check.fileList()[i].fileName == mgr.fileList()[i].newFileName;
    std::printf("fsck.exfat -n:  %s\nread back:      %s\n", clean ? "clean" : report.c_str(),
                numbered ? "every song numbered, in order" : "NOT as saved");
    return result == 0 && clean && numbered ? 0 : 1;
}
