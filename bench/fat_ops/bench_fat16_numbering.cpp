// Numbers every song of a FAT16 card's root (its fixed region of 512 records, rewritten in
// place) and of a 2,000-song FAT16 folder through the whole save, and prints what each cost:
// bytes read from and written to the device, requests, opens, and the time.
// Usage: bench_fat16_numbering [root songs] [folder songs]
#include "numbering_save_run.h"

#include "support/fat_image.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

// Copies files empty songs named by name(i) into folder of img with one mcopy.
bool fill(const std::string& img, const std::string& folder, int files, const TempDir& tmp,
          std::string (*name)(int))
{
    const std::string staging = tmp.file("staging");
    std::filesystem::remove_all(staging);
    std::filesystem::create_directory(staging);
    std::vector<std::string> argv{"mcopy", "-i", img};
    for (int i = 0; i < files; ++i) {
        const std::string path = staging + "/" + name(i);
        writeHostFile(path, std::vector<uint8_t>(static_cast<size_t>(100 + i % 300), static_cast<uint8_t>(i)));
        argv.push_back(path);
    }
    argv.push_back("::" + folder);
    const CmdResult r = run(argv);
    if (r.status != 0)
        std::fprintf(stderr, "mcopy failed: %s\n", r.output.c_str());
    return r.status == 0;
}

std::string shortName(int i)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "SONG%04d.MP3", i);
    return buf;
}

std::string longName(int i)
{
    return "Song title number " + std::to_string(i) + ".mp3";
}

bool checked(const std::string& img, const NumberingSaveRun& run)
{
    std::string report;
    const bool clean = fsckClean(img, &report);
    std::printf("fsck.fat -n:    %s\n\n", clean ? "clean" : report.c_str());
    return run.loaded && run.result == 0 && run.numbered && clean;
}

} // namespace

int main(int argc, char** argv)
{
    // 8.3 names take one record each; numbered they take three ("001-SONG0001.MP3" needs a long
    // name of two pieces), so 160 songs fill 480 of the root's 512 records.
    const int rootSongs = argc > 1 ? std::atoi(argv[1]) : 160;
    const int folderSongs = argc > 2 ? std::atoi(argv[2]) : 2000;
    TempDir tmp;
    const std::string img = tmp.file("card16.img");
    // 1 GiB with 16 KiB clusters: a FAT16 card as they are sold, its root 512 records.
    if (!makeFatImage(img, 16, {"-s", "32", "-r", "512"}, 1ull << 30))
        return 1;
    if (!fill(img, "/", rootSongs, tmp, shortName))
        return 1;
    if (run({"mmd", "-i", img, "::/Songs"}).status != 0 || !fill(img, "/Songs", folderSongs, tmp, longName))
        return 1;
    std::printf("image: FAT16, 1 GiB, 16 KiB clusters, root region of 512 records\n\n");

    std::printf("-- the root: %d songs numbered in its fixed region\n", rootSongs);
    const NumberingSaveRun root = runNumberingSave(QString::fromStdString(img) + "::/", rootSongs);
    const bool rootOk = checked(img, root);
    std::printf("-- /Songs: %d songs numbered\n", folderSongs);
    const NumberingSaveRun folder = runNumberingSave(QString::fromStdString(img) + "::/Songs", folderSongs);
    const bool folderOk = checked(img, folder);
    return rootOk && folderOk ? 0 : 1;
}
