// What a save costs on a large card, as a user runs it with kavrin-cli: bytes read, bytes written
// and I/O requests of sort, number and rm on the root folder with 3 songs and on folders of 2,000
// and 20,000 songs, on sparse 32 GB and 2 TB FAT32 images (64 KiB clusters on the larger) and a
// 32 GB exFAT image, and the time those requests would take on a USB 2.0 stick (30 MB/s read,
// 10 MB/s write, 1 ms per request). Then the whole-process time of `kavrin-cli songs` and
// `kavrin-cli sort` on an 18,000-song folder of a 2 GB image, and the peak memory of kavrin-cli
// saving on the 2 TB image. With a save history of five 18,000-song saves: the size of one
// record beside the folder's directory, and every byte a 3-song sort and a history listing read
// (the card, the records, whatever else). Every figure is printed with its goal.
// Usage: bench_folder_cost [--processes | --history | --exfat] [work folder [other kavrin-cli]]
//   --exfat: only the exFAT image's figures.
//   --processes: only the whole-process times (the image of 18,000 songs stays in the work
//   folder, as card2g.img, when one is given); --history: only the history figures and the
//   whole-process times; work folder: room for sparse images (default /tmp); other kavrin-cli: a
//   build to compare the whole-process times with (for example one of an older version).
#include "engine_fixture.h"
#include "support/exfat_image.h"

#include "cli/cli_commands.h"
#include "cli/cli_options.h"
#include "cli/cli_output.h"
#include "fat/volume_access.h"
#include "library/musicfilemgr.h"

#include <QCoreApplication>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace testsupport;
using namespace enginetest;
using Clock = std::chrono::steady_clock;

namespace {

// The time a USB 2.0 stick would take for these transfers: 30 MB/s read, 10 MB/s write, 1 ms
// per request.
double stickSeconds(const TransferCounts& c)
{
    return c.requests() * 0.001 + c.bytesRead / 30e6 + c.bytesWritten / 10e6;
}

std::u16string u16(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

// Names that leave room for a number prefix within a folder's 65,536 records.
std::string shortNameFor(int i)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "T%07dMP3", i);
    return std::string(buf, 11);
}

std::string mib(uint64_t bytes)
{
    char buf[32];
    if (bytes < (1u << 20))
        std::snprintf(buf, sizeof buf, "%.1f KiB", bytes / 1024.0);
    else
        std::snprintf(buf, sizeof buf, "%.1f MiB", bytes / double(1 << 20));
    return buf;
}

// Bytes this process has read through system calls so far (files, the image, anything).
uint64_t bytesReadSoFar()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return 0;
}

// The undo record files under dir, oldest first (their names sort by time).
std::vector<std::filesystem::path> recordFiles(const std::string& dir)
{
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->path().extension() == ".kvrundo")
            files.push_back(it->path());
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.filename() < b.filename(); });
    return files;
}

// Runs one kavrin-cli command in this process with the counting device.
bool runCommand(const QStringList& args, TransferCounts& counters)
{
    CliOptions options;
    QString error;
    if (!parseCliOptions(args, options, error)) {
        std::fprintf(stderr, "bad command: %s\n", error.toUtf8().constData());
        return false;
    }
    counters = TransferCounts{};
    CVolumeAccess::setDeviceFactory([&counters] { return std::make_unique<CountingDevice>(counters); });
    const int result = runCliCommand(options);
    CVolumeAccess::setDeviceFactory(nullptr);
    return result == 0;
}

struct Folder {
    const char* path;
    int songs;
    std::function<std::u16string(int)> longName;
};

void printRow(const char* size, const Folder& folder, const char* command, const TransferCounts& c, bool ok,
              const char* goal)
{
    std::printf("%-6s %6d songs  %-7s %s  read %10s  written %10s  %7llu requests  %2d opens  stick %7.2f s  %s\n",
                size, folder.songs, command, ok ? "ok  " : "FAIL", mib(c.bytesRead).c_str(),
                mib(c.bytesWritten).c_str(), static_cast<unsigned long long>(c.requests()), c.opens, stickSeconds(c),
                goal);
}

// sort, number and rm on each folder of the image, one row each; false when a command failed
// or a goal was missed.
bool measureFolders(const char* size, const std::string& img, const std::vector<Folder>& folders)
{
    bool allOk = true;
    for (const Folder& f : folders) {
        const QString target = QString::fromStdString(img) + "::" + f.path;
        const bool small = f.songs == 3;
        TransferCounts c;
        bool ok = runCommand({"sort", target}, c);
        printRow(size, f, "sort", c, ok, small ? "(goal: read <= 256 KiB)" : "");
        allOk = allOk && ok && (!small || c.bytesRead <= 256 * 1024);
        ok = runCommand({"number", target}, c);
        printRow(size, f, "number", c, ok,
                 f.songs == 2000 ? "(goal: read <= 4 MiB, stick < 1 s)" : "");
        if (f.songs == 2000)
            allOk = allOk && c.bytesRead <= (4u << 20) && stickSeconds(c) < 1.0;
        allOk = allOk && ok;
        // rm takes the second song by the name it has now.
        MusicFileMgr listed;
        listed.setBaseDir(target);
        if (listed.loadFromDir() != 0 || listed.fileList().size() < 2)
            return false;
        ok = runCommand({"rm", target, listed.fileList().at(1).fileName}, c);
        printRow(size, f, "rm", c, ok, "");
        allOk = allOk && ok;
    }
    return allOk;
}

// Runs the kavrin-cli program and returns its wall time in seconds (negative on failure); cpu,
// when given, gets its processor time (user and system), which a busy machine changes less.
double runProgram(const std::vector<std::string>& argv, double* cpu = nullptr)
{
    std::fflush(stdout);
    const auto t0 = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!std::freopen("/dev/null", "w", stdout))
            _exit(126);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    if (cpu)
        *cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

double medianOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

void loadLine()
{
    double load[3] = {0, 0, 0};
    if (::getloadavg(load, 3) == 3)
        std::printf("machine load: %.2f %.2f %.2f (1, 5, 15 min) on %ld cores\n", load[0], load[1], load[2],
                    ::sysconf(_SC_NPROCESSORS_ONLN));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    setupDiagnostics(false);
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool processesOnly = !args.empty() && args.front() == "--processes";
    const bool exfatOnly = !args.empty() && args.front() == "--exfat";
    const bool historyOnly = !args.empty() && args.front() == "--history";
    if (processesOnly || exfatOnly || historyOnly)
        args.erase(args.begin());
    const std::string work = !args.empty() ? args[0] : "/tmp";
    TempDir tmp;
    const std::string base = work == "/tmp" ? tmp.path() : work;
    // The undo records of the saves stay inside the work folder.
    ::setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
    loadLine();

    const std::vector<Folder> folders = {
        {"/", 3, [](int i) { return u16("Song number " + std::to_string(i) + ".mp3"); }},
        {"/S2000", 2000, [](int i) { return u16("Song title number " + std::to_string(i) + ".mp3"); }},
        // Names whose numbered form needs no more records than they have: the folder holds
        // 20,000 of them either way.
        {"/S20000", 20000, [](int i) { return u16("track " + std::to_string(i) + " x.mp3"); }},
    };
    struct Size {
        const char* name;
        uint64_t bytes;
        std::vector<std::string> mkfs;
    };
    const Size sizes[] = {{"32 GB", 32ull << 30, {}}, {"2 TB", 2ull << 40, {"-s", "128"}}};
    bool allOk = true;
    std::string twoTb;
    for (const Size& size : sizes) {
        if (processesOnly || exfatOnly || historyOnly)
            break;
        const std::string img = base + "/card-" + std::to_string(size.bytes >> 30) + "g.img";
        if (!makeFat32Image(img, size.mkfs, size.bytes))
            return 1;
        for (const Folder& f : folders) {
            if (std::string(f.path) == "/") {
                // The small folder is the root, with songs of 1 MiB.
                for (int i = 0; i < f.songs; ++i) {
                    const std::u16string name = f.longName(i);
                    putFile(img, "/" + std::string(name.begin(), name.end()), std::string(1 << 20, char('a' + i)));
                }
            } else if (!writeFolderDirectly(img, f.path, f.songs, f.longName, shortNameFor)) {
                return 1;
            }
        }
        const auto g = readGeometry(img);
        std::printf("\n%s image: %u-byte clusters, FAT %.1f MiB per copy, %u copies\n", size.name, g.clusterBytes(),
                    g.sectorsPerFat * double(g.bytesPerSector) / (1 << 20), g.numFats);
        allOk = measureFolders(size.name, img, folders) && allOk;
        std::string report;
        const bool clean = fsckClean(img, &report);
        std::printf("fsck.fat -n: %s\n", clean ? "clean" : report.c_str());
        allOk = allOk && clean;
        if (size.bytes == (2ull << 40))
            twoTb = img;
        else
            ::unlink(img.c_str());
    }

    // The same on a sparse 32 GB exFAT image, its songs put through exfat-fuse.
    const bool exfatSection = !processesOnly && !historyOnly;
    if (exfatSection && !canMountExfat()) {
        std::printf("\nexFAT: left out (needs root, a loop device and /dev/fuse)\n");
    } else if (exfatSection) {
        const std::string img = base + "/card-exfat-32g.img";
        const auto t0 = Clock::now();
        if (!makeExfatImage(img, {}, 32ull << 30))
            return 1;
        {
            ExfatMount m(img);
            if (!m.ok())
                return 1;
            for (const Folder& f : folders) {
                const std::string folder = std::string(f.path) == "/" ? "" : std::string(f.path);
                if (!folder.empty())
                    m.makeDir(folder);
                for (int i = 0; i < f.songs; ++i) {
                    const std::u16string name = f.longName(i);
                    m.write(folder + "/" + std::string(name.begin(), name.end()),
                            f.songs == 3 ? std::string(1 << 20, char('a' + i)) : "ID3 song " + std::to_string(i));
                }
            }
            if (!m.unmount())
                return 1;
        }
        std::printf("\n32 GB exFAT image (sparse), songs put through exfat-fuse in %.0f s\n",
                    std::chrono::duration<double>(Clock::now() - t0).count());
        allOk = measureFolders("exFAT", img, folders) && allOk;
        std::string report;
        const bool clean = fsckExfatClean(img, &report);
        std::printf("fsck.exfat -n: %s\n", clean ? "clean" : report.c_str());
        allOk = allOk && clean;
        ::unlink(img.c_str());
    }

    if (exfatOnly) {
        loadLine();
        return allOk ? 0 : 1;
    }

    // Whole kavrin-cli processes.
    const std::string cli = KAVRIN_CLI_PATH;
    std::printf("\n");
    {
        const std::string img = base + "/card2g.img";
        if (!makeFat32Image(img, {}, 2ull << 30)
            || !writeFolderDirectly(img, "/Big", 18000, [](int i) { return u16("song " + std::to_string(i) + ".mp3"); },
                                    shortNameFor))
            return 1;
        const std::string target = img + "::/Big";
        if (!processesOnly) {
            // Five saves of 18,000 songs in the history, then a sort of 3 songs on another card.
            const uint32_t folder = folderCluster(img, "/Big");
            const uint64_t directory = chainOf(img, folder).size() * uint64_t(readGeometry(img).clusterBytes());
            TransferCounts c;
            bool ok = true;
            uint64_t recordSize = 0;
            for (int save = 0; save < 5 && ok; ++save) {
                ok = runCommand({"sort", "--by", "reverse", QString::fromStdString(target)}, c);
                const auto files = recordFiles(base + "/data");
                ok = ok && !files.empty();
                if (ok && save == 0)
                    recordSize = std::filesystem::file_size(files.back());
            }
            std::printf("record of one 18,000-song save: %s, the folder's directory %s  %s  (goal: <= the "
                        "directory's size)\n",
                        mib(recordSize).c_str(), mib(directory).c_str(), ok ? "ok" : "FAIL");
            allOk = allOk && ok && recordSize <= directory;

            const std::string small = base + "/card32g-small.img";
            if (!makeFat32Image(small, {}, 32ull << 30))
                return 1;
            for (int i = 0; i < 3; ++i)
                putFile(small, "/Song number " + std::to_string(i) + ".mp3", std::string(4096, char('a' + i)));
            const uint64_t history = recordFiles(base + "/data").size();
            uint64_t before = bytesReadSoFar();
            ok = runCommand({"sort", "--by", "reverse", QString::fromStdString(small) + "::/"}, c);
            uint64_t all = bytesReadSoFar() - before;
            std::printf("sort of 3 songs, %llu records in the history: read %s in all (the card %s, the rest %s)  "
                        "%s  (goal: <= 256 KiB in all)\n",
                        static_cast<unsigned long long>(history), mib(all).c_str(), mib(c.bytesRead).c_str(),
                        mib(all - std::min(all, c.bytesRead)).c_str(), ok ? "ok" : "FAIL");
            allOk = allOk && ok && all <= 256 * 1024;
            ::unlink(small.c_str());
            before = bytesReadSoFar();
            ok = runCommand({"history", QString::fromStdString(target)}, c);
            all = bytesReadSoFar() - before;
            std::printf("history of the 18,000-song card: read %s in all (the card %s, the rest %s)  %s  (goal: "
                        "the card and a few KiB of history)\n",
                        mib(all).c_str(), mib(c.bytesRead).c_str(), mib(all - std::min(all, c.bytesRead)).c_str(),
                        ok ? "ok" : "FAIL");
            allOk = allOk && ok;
        }
        std::vector<std::string> programs = {cli};
        if (args.size() > 1)
            programs.push_back(args[1]);
        for (const char* command : {"songs", "sort"}) {
            for (const std::string& program : programs) {
                // Another version keeps its own records (it may not read this one's).
                ::setenv("XDG_DATA_HOME", (base + (program == cli ? "/data" : "/data-other")).c_str(), 1);
                std::vector<double> times, cpus;
                // Each sort saves (the order turns round every time), its record included.
                for (int run = 0; run < 5; ++run) {
                    double cpu = 0;
                    times.push_back(std::string(command) == "sort"
                                        ? runProgram({program, command, "--by", "reverse", target}, &cpu)
                                        : runProgram({program, command, target}, &cpu));
                    cpus.push_back(cpu);
                }
                const double t = medianOf(times);
                std::printf("%s %-5s 18,000 songs, 2 GB image: %6.3f s, processor %5.3f s (medians of 5)  (goal: %s)\n",
                            program == cli ? "kavrin-cli" : program.c_str(), command, t, medianOf(cpus),
                            std::string(command) == "songs" ? "0.05 s" : "0.10 s");
                allOk = allOk && t >= 0;
            }
        }
        if (!processesOnly || work == "/tmp")
            ::unlink(img.c_str());
    }
    if (!twoTb.empty()) {
        // Measured through a small launcher: a child of this process would count this process's
        // memory too.
        const std::string rssFile = base + "/peak-rss";
        const double t = runProgram({PEAK_MEMORY_RUN_PATH, rssFile, cli, "unnumber", twoTb + "::/S2000"});
        long rss = -1;
        if (FILE* f = std::fopen(rssFile.c_str(), "r")) {
            if (std::fscanf(f, "%ld", &rss) != 1)
                rss = -1;
            std::fclose(f);
        }
        std::printf("kavrin-cli unnumber 2,000 songs on 2 TB: peak memory %.1f MiB, %.2f s  (goal: < 64 MiB)\n",
                    rss / 1024.0, t);
        allOk = allOk && t >= 0 && rss >= 0 && rss < 64 * 1024;
        ::unlink(rssFile.c_str());
        ::unlink(twoTb.c_str());
    }
    loadLine();
    return allOk ? 0 : 1;
}
