/*
 * Measures one save that renames every song of a folder on an image, then checks the result by
 * loading it again. While a device factory is installed, the volumes that are opened go through a
 * watching device that adds to totals held by the running function, so several devices can share
 * them. The totals are cleared between loading and saving, which leaves only the save in the
 * printed figures. The factory is removed before the sectors are compared and the folder is read
 * back, so neither adds to them.
 */
#include "numbering_save_run.h"

#include "engine_fixture.h"

#include "fat/fat_log.h"
#include "fat/volume_access.h"
#include "library/musicfilemgr.h"
#include "library/namehelpers.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr uint64_t kSector = 512;

// Counts as UncachedCountingDevice does, and keeps every sector the save writes as the card held
// it before the first write, so that the sectors written can be set beside the sectors changed.
class SectorWatchingDevice : public enginetest::UncachedCountingDevice {
public:
    SectorWatchingDevice(enginetest::TransferCounts& counts, std::map<uint64_t, std::vector<uint8_t>>& before,
                         uint64_t& sectorWrites)
        : UncachedCountingDevice(counts), _before(before), _sectorWrites(sectorWrites)
    {
    }
    bool open(const std::string& path, bool readOnly) override
    {
        // Kept so that write() can open the image a second time.
        _path = path;
        _position = 0;
        return UncachedCountingDevice::open(path, readOnly);
    }
    bool seek(uint64_t offset) override
    {
        _position = offset;
        return UncachedCountingDevice::seek(offset);
    }
    bool read(void* buffer, size_t length) override
    {
        _position += length;
        return UncachedCountingDevice::read(buffer, length);
    }
    bool write(const void* buffer, size_t length) override
    {
        // The old bytes come through a descriptor of its own, which leaves the device's position
        // and its transfer counts alone. This has to happen before the base class writes.
        const int fd = ::open(_path.c_str(), O_RDONLY);
        // A sector touched only in part counts as a whole one: 1024 bytes at offset 512 give
        // sectors 1 and 2, and 100 bytes at offset 700 give sector 1.
        for (uint64_t s = _position / kSector; s * kSector < _position + length; ++s) {
            ++_sectorWrites;
            std::vector<uint8_t> bytes(kSector, 0);
            // Only the first write of a sector keeps its bytes; a later one would store what the
            // save itself had written. A sector that cannot be read in full is counted but not
            // kept.
            if (fd >= 0 && _before.find(s) == _before.end()
                && ::pread(fd, bytes.data(), kSector, static_cast<off_t>(s * kSector)) == static_cast<ssize_t>(kSector))
                _before.emplace(s, std::move(bytes));
        }
        if (fd >= 0)
            ::close(fd);
        _position += length;
        return UncachedCountingDevice::write(buffer, length);
    }

private:
    std::string _path;
    uint64_t _position = 0;
    std::map<uint64_t, std::vector<uint8_t>>& _before;
    uint64_t& _sectorWrites;
};

// How many of the sectors kept before the save hold other bytes now.
uint64_t changedSectors(const std::string& image, const std::map<uint64_t, std::vector<uint8_t>>& before)
{
    const int fd = ::open(image.c_str(), O_RDONLY);
    if (fd < 0)
        return 0;
    uint64_t changed = 0;
    std::vector<uint8_t> now(kSector);
    for (const auto& [sector, bytes] : before) {
        if (::pread(fd, now.data(), kSector, static_cast<off_t>(sector * kSector)) == static_cast<ssize_t>(kSector)
            && now != bytes)
            ++changed;
    }
    ::close(fd);
    return changed;
}

void quietQt(QtMsgType, const QMessageLogContext&, const QString&) {}

QString imageOf(const QString& folder)
{
    // "/tmp/a.img::/Songs" gives "/tmp/a.img"; without the marker, indexOf gives -1 and left()
    // returns the whole text.
    return folder.left(folder.indexOf(QStringLiteral("::/")));
}

} // namespace

NumberingSaveRun runNumberingSave(const QString& folder, int files)
{
    using namespace enginetest;
    using Clock = std::chrono::steady_clock;

    fatlog::setSink(nullptr);
    qInstallMessageHandler(quietQt);
    TransferCounts counts;
    std::map<uint64_t, std::vector<uint8_t>> before;
    uint64_t sectorWrites = 0;
    // The lambda holds references to locals of this function, so each way out has to take the
    // factory away first.
    CVolumeAccess::setDeviceFactory([&counts, &before, &sectorWrites] {
        return std::make_unique<SectorWatchingDevice>(counts, before, sectorWrites);
    });

    NumberingSaveRun run;
    MusicFileMgr mgr;
    mgr.setBaseDir(folder);
    if (mgr.loadFromDir() != 0 || mgr.fileList().size() != files) {
        CVolumeAccess::setDeviceFactory(nullptr);
        std::fprintf(stderr, "loading failed: %s\n", mgr.lastError().toUtf8().constData());
        return run;
    }
    run.loaded = true;
    for (int i = 0; i < mgr.fileList().size(); ++i) {
        SongFileRecord& r = mgr.fileList()[i];
        // Only newFileName changes; fileName keeps the loaded name. The first song gets number 1.
        r.newFileName = addSeqNumPrefix(r.fileName, i + 1, files);
    }
    counts = TransferCounts{};
    before.clear();
    sectorWrites = 0;
    // Loading has just filled the page cache, so dropping it any earlier would let the save read
    // from memory.
    dropPageCache(imageOf(folder).toStdString());

    const auto t0 = Clock::now();
    run.result = mgr.saveToDisk();
    const auto t1 = Clock::now();
    CVolumeAccess::setDeviceFactory(nullptr);

    std::printf("files: %d, save result %d, %d problems\n", files, run.result,
                static_cast<int>(mgr.saveProblems().size()));
    if (!mgr.saveProblems().isEmpty())
        std::printf("first problem:  %s\n", mgr.saveProblems().front().toUtf8().constData());
    printTransferCounts(counts);
    const uint64_t changed = changedSectors(imageOf(folder).toStdString(), before);
    // One sector written twice and changed once gives 2 writes against 1 changed, hence "over"; so
    // does rewriting a sector with the same bytes.
    std::printf("sector writes:  %llu of %llu sectors written, %llu of them changed  %s  (goal: the changed "
                "sectors, each written once)\n",
                static_cast<unsigned long long>(sectorWrites), static_cast<unsigned long long>(before.size()),
                static_cast<unsigned long long>(changed), sectorWrites <= changed ? "ok" : "over");
    std::printf("save time:      %10.1f ms\n", std::chrono::duration<double, std::milli>(t1 - t0).count());

    MusicFileMgr check;
    check.setBaseDir(folder);
    check.loadFromDir();
    // The size check also keeps the loop's index within the list, and the loop ends at the first
    // name that differs.
    run.numbered = check.fileList().size() == files;
    for (int i = 0; run.numbered && i < files; ++i)
        run.numbered = check.fileList()[i].fileName == mgr.fileList()[i].newFileName;
    std::printf("read back:      %s\n", run.numbered ? "every song numbered, in order" : "NOT as saved");
    return run;
}
