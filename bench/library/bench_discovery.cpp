// One start-up tick of the window's drive search (the program's own volume, then every FAT32
// volume, mounted or not) as it runs every 500 ms until a stick is found. As root it first
// attaches loop devices so that the machine has as many block devices as a laptop (a disk with
// its partitions, a few snap-style loop images, a card reader): two of them FAT32, the rest not.
// Usage: bench_discovery [ticks] [extra loop devices]
#include "library/musicfilemgr.h"

#include "support/fat_image.h"

#include <QDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace testsupport;
using Clock = std::chrono::steady_clock;

int main(int argc, char* argv[])
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    const int ticks = argc > 1 ? std::atoi(argv[1]) : 200;
    const int loops = argc > 2 ? std::atoi(argv[2]) : 12;
    TempDir tmp;
    std::vector<std::string> devices;
    if (::geteuid() == 0) {
        for (int i = 0; i < loops; ++i) {
            const std::string img = tmp.file("disk" + std::to_string(i) + ".img");
            if (i < 2) {
                makeFat32Image(img, {"-n", "BENCH" + std::to_string(i)});
            } else {
                writeHostFile(img, std::vector<uint8_t>(4u << 20, 0));   // no file system
            }
            const std::string device = attachLoopDevice(img);
            if (!device.empty())
                devices.push_back(device);
        }
    } else {
        std::printf("not root: no loop devices attached, the machine's own block devices only\n");
    }
    const int blockDevices = QDir(QStringLiteral("/sys/class/block"))
                                 .entryList(QDir::Dirs | QDir::System | QDir::NoDotAndDotDot)
                                 .size();
    int mounts = 0;
    {
        std::ifstream in("/proc/self/mountinfo");
        std::string line;
        while (std::getline(in, line))
            ++mounts;
    }

    double total = 0, worst = 0;
    int found = 0;
    for (int i = 0; i < ticks; ++i) {
        const auto start = Clock::now();
        DiskInfo own;
        QList<DiskInfo> list;
        if (MusicFileMgr::findDefaultUDiskVolume(own) != 0)
            MusicFileMgr::findFat32Volumes(list);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        total += ms;
        worst = std::max(worst, ms);
        found = list.size();
    }
    std::printf("block devices: %d, mounts: %d, FAT32 volumes found: %d\n", blockDevices, mounts, found);
    std::printf("start-up tick: %.2f ms on average, %.2f ms at most, over %d ticks\n", total / ticks, worst, ticks);
    for (const std::string& device : devices)
        detachLoopDevice(device);
    return 0;
}
