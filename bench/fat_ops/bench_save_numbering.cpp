// Numbers every song of a large folder on a 32 GB image through the whole save and prints what
// it cost: bytes read from and written to the device, how often the device was opened, and the
// time. The device drops the image's page cache when it is closed, as the kernel drops a block
// device's cache on its last close, so every open reads from the medium again.
// Usage: bench_save_numbering [files] [image folder]
#include "engine_fixture.h"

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

double ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

void quietQt(QtMsgType, const QMessageLogContext&, const QString&) {}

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

    fatlog::setSink(nullptr);
    qInstallMessageHandler(quietQt);
    TransferCounts counters;
    CVolumeAccess::setDeviceFactory([&counters] { return std::make_unique<UncachedCountingDevice>(counters); });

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
    counters = TransferCounts{};
    dropPageCache(img);

    const auto t0 = Clock::now();
    const int result = mgr.saveToDisk();
    const auto t1 = Clock::now();
    CVolumeAccess::setDeviceFactory(nullptr);

    std::printf("files: %d, save result %d, %d problems\n", files, result, static_cast<int>(mgr.saveProblems().size()));
    if (!mgr.saveProblems().isEmpty())
        std::printf("first problem:  %s\n", mgr.saveProblems().front().toUtf8().constData());
    printTransferCounts(counters);
    std::printf("save time:      %10.1f ms\n", ms(t0, t1));

    std::string report;
    const bool clean = fsckClean(img, &report);
    MusicFileMgr check;
    check.setBaseDir(mgr.baseDir());
    check.loadFromDir();
    bool numbered = check.fileList().size() == files;
    for (int i = 0; numbered && i < files; ++i)
        numbered = check.fileList()[i].fileName == addSeqNumPrefix(QString::fromStdString(longNameFor(i)), i + 1, files);
    std::printf("fsck.fat -n:    %s\nread back:      %s\n", clean ? "clean" : report.c_str(),
                numbered ? "every song numbered, in order" : "NOT as saved");
    return result == 0 && clean && numbered ? 0 : 1;
}
