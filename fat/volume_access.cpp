/*
 * Opens one FAT volume through a replaceable device, checks its boot record, then moves bytes
 * between memory and cluster chains. init() has to succeed first: it claims the device, and
 * readVolumeInfo() then sets the layout, cluster size and FAT cache that the later lookups rest
 * on. A chain is turned into cluster numbers through the cached FAT, each number into a byte
 * offset, and the device is positioned there before a transfer. Failures are logged and returned
 * as false; a reason in words is kept just for init().
 */
#include "fat/volume_access.h"

#include "fat/dir_record.h"
#include "fat/fat_log.h"
#include "fat/le_bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace {

// The function-local static is built on first use, so code that runs during static initialisation
// elsewhere can already call this.
std::unique_ptr<CVolumeAccess>& instanceSlot()
{
    static std::unique_ptr<CVolumeAccess> instance;
    return instance;
}

CVolumeAccess::DeviceFactory& factorySlot()
{
    static CVolumeAccess::DeviceFactory factory;
    return factory;
}

} // namespace

CVolumeAccess* CVolumeAccess::getInstance()
{
    auto& slot = instanceSlot();
    // With nothrow, running out of memory gives a null instance instead of an exception, and that
    // null is what the caller receives.
    if (!slot)
        slot.reset(new (std::nothrow) CVolumeAccess());
    return slot.get();
}

// The next getInstance() builds a fresh object, so the path and the read-only flags must be set
// again. The device factory lives in a slot of its own and survives.
void CVolumeAccess::releaseInstance()
{
    auto& slot = instanceSlot();
    if (slot)
        slot->closeVolume();
    slot.reset();
}

void CVolumeAccess::setDeviceFactory(DeviceFactory factory)
{
    factorySlot() = std::move(factory);
}

CVolumeAccess::DeviceFactory CVolumeAccess::deviceFactory()
{
    return factorySlot();
}

std::unique_ptr<platform::VolumeDevice> CVolumeAccess::makeDevice()
{
    auto& factory = factorySlot();
    return factory ? factory() : platform::createSystemVolumeDevice();
}

// Stores the path and nothing more: a volume that is open already stays open until init() is
// called again.
void CVolumeAccess::setVolume(const std::string& path)
{
    _volumePath = path;
}

// The code lives in the device, so after closeVolume() this gives 0. Read it before closing.
uint32_t CVolumeAccess::lastError() const
{
    return _device ? _device->lastError() : 0;
}

bool CVolumeAccess::init()
{
    _failureReason.clear();
    _device = makeDevice();
    if (!_device || _volumePath.empty() || !_device->open(_volumePath, _readOnly)) {
        fatlog::write("Error opening connection to drive [%s]\n", _volumePath.c_str());
        fatlog::write("Error Creating accessing the volume\n");
        // The reason is built before the device is dropped, since it is drawn from the device. The
        // pointer can be null here, when no device could be made.
        _failureReason = platform::openFailure(_device.get(), _volumePath);
        _device.reset();
        return false;
    }
    fatlog::write("Dismounting and Locking the volume...");
    bool ok = true;
    // Both flags are needed to leave the mount alone. Read-only by itself still dismounts and
    // locks, and the beside-mount flag has no effect on a volume opened for writing.
    if (_readOnly && _besideMount) {
        fatlog::write("read beside the system's mount, ");
    } else if (!_device->dismount()) {
        fatlog::write("Error dismounting the volume (Error=0x%X)\n", _device->lastError());
        _failureReason = _volumePath + " is mounted; it cannot be written while the system uses it";
        if (!_device->failureDetail().empty())
            _failureReason = _volumePath + " cannot be written: " + _device->failureDetail();
        ok = false;
    } else if (!_device->lock()) {
        // The code is fetched once, so that the log line and the reason shown to the user agree.
        const uint32_t code = _device->lastError();
        fatlog::write("Error locking the volume (Error=0x%X)\n", code);
        _failureReason = _volumePath + " is in use by another program ("
            + platform::deviceErrorText(code) + ")";
        if (!_device->failureDetail().empty())
            _failureReason = _volumePath + " cannot be written: " + _device->failureDetail();
        ok = false;
    }
    if (!ok) {
        // _failureReason is already filled at this point; closing destroys the device that
        // supplied its details.
        closeVolume();
        fatlog::write("Error locking/dismounting the device");
        return false;
    }
    fatlog::write("Done!\n");
    if (!readVolumeInfo()) {
        closeVolume();
        return false;
    }
    return true;
}

// Runs once the device is open and fills the state in order of dependence: boot record, layout,
// sector size, FAT cache, cluster size. A false result makes init() close the volume.
bool CVolumeAccess::readVolumeInfo()
{
    uint32_t deviceSectorSize = 0;
    // An unknown device sector size is not an error; it is used for log lines and nothing else.
    const bool haveGeometry = _device->sectorSize(deviceSectorSize);
    if (haveGeometry)
        fatlog::write("Sector size is %d bytes\n", static_cast<int>(deviceSectorSize));
    fatlog::write("Boot sector size = %d Bytes\n", static_cast<int>(fat::kBootRecordSize));

    // The boot record is checked before anything else is read or written: directory clusters
    // located through a garbage boot record would overwrite someone's data.
    std::vector<uint8_t> sector(fat::kBootSectorReadSize);
    if (!_device->seek(0)) {
        fatlog::write("SetPointer FAILED! 0x%X\n", _device->lastError());
        _failureReason = "cannot read the boot sector of " + _volumePath;
        return false;
    }
    if (!_device->read(sector.data(), sector.size())) {
        fatlog::write("Error reading from the file 0x%X\n", _device->lastError());
        _failureReason = "cannot read the boot sector of " + _volumePath;
        return false;
    }
    std::memcpy(_bootRecord.data(), sector.data(), fat::kBootRecordSize);
    std::string problem;
    if (!fat::checkFatBootSector(sector.data(), sector.size(), _device->size(), _layout, problem)) {
        fatlog::write("The volume is refused, its boot record is not a usable FAT one: %s\n", problem.c_str());
        _failureReason = "not a usable FAT volume: " + problem;
        return false;
    }
    // Layout arithmetic always uses the file system's own sector size.
    _sectorSize = _layout.bytesPerSector;
    if (haveGeometry && deviceSectorSize != _sectorSize)
        fatlog::write("The device reports %u-byte sectors; the file system's %u-byte sectors are used\n",
                      deviceSectorSize, _sectorSize);

    // With mirroring off only the active copy counts; the others may hold anything.
    if (!_layout.mirrored)
        fatlog::write("FAT mirroring is off; FAT copy %u is the active one\n", _layout.activeFat);
    // The FAT is read where chain walks and free-cluster searches need it, not here.
    _fatCache.reset(_device.get(), _layout.fatCopyOffset(activeFatCopy()), _layout.fatBytes(), _layout.type);
    _clusterSize = _layout.clusterBytes();
    return true;
}

void CVolumeAccess::closeVolume()
{
    // The cache was given a raw pointer to the device, so it is cleared while that device still
    // exists. Layout, cluster size and boot record keep the last volume's values; isOpen() tells
    // whether they are current.
    _fatCache.clear();
    if (_device) {
        _device->close();
        _device.reset();
    }
}

uint32_t CVolumeAccess::getRootCluster() const
{
    return _layout.rootCluster;
}

// Example: a root region of 7168 bytes with 2048-byte clusters has (7168 + 2047) / 2048 = 4 units.
// The last one starts at 6144, so it covers 1024 bytes instead of 2048.
uint32_t CVolumeAccess::unitBytes(uint32_t c) const
{
    if (!isRootUnit(c))
        return _clusterSize;
    const uint64_t from = static_cast<uint64_t>(c - kRootUnitBase) * _clusterSize;
    return static_cast<uint32_t>(std::min<uint64_t>(_clusterSize, _layout.rootRegionBytes() - from));
}

// bytes must hold a whole cluster even when the unit is shorter, because the part beyond length is
// inspected too. For an ordinary cluster that part is empty and the result is true.
bool CVolumeAccess::unitWriteSpan(uint32_t c, const uint8_t* bytes, uint64_t& offset, uint32_t& length) const
{
    offset = clusterOffset(c);
    length = unitBytes(c);
    return std::all_of(bytes + length, bytes + _clusterSize, [](uint8_t b) { return b == 0; });
}

bool CVolumeAccess::directoryClusters(uint32_t firstCluster, std::vector<uint32_t>& clusters) const
{
    if (!isFixedRoot(firstCluster))
        return chainClusters(firstCluster, clusters);
    // The root region has no FAT entries to follow, so its units are simply counted off. Their
    // numbers are consecutive, which lets readClusters() fetch them in one request.
    clusters.clear();
    for (uint32_t k = 0; k < rootUnitCount(); ++k)
        clusters.push_back(kRootUnitBase + k);
    return !clusters.empty();
}

bool CVolumeAccess::seekToSector(uint64_t relativeSector)
{
    if (!_device)
        return false;
    if (!_device->seek(_layout.relativeSectorOffset(relativeSector))) {
        fatlog::write("Failed accesing sector number %llu - SetPointer FAILED! 0x%X\n",
                      static_cast<unsigned long long>(relativeSector), _device->lastError());
        return false;
    }
    return true;
}

bool CVolumeAccess::seekToCluster(uint32_t cluster)
{
    if (!_device)
        return false;
    if (!_device->seek(clusterOffset(cluster))) {
        fatlog::write("Failed accesing cluster %u - SetPointer FAILED! 0x%X\n", cluster, _device->lastError());
        return false;
    }
    return true;
}

bool CVolumeAccess::chainClusters(uint32_t firstCluster, std::vector<uint32_t>& clusters) const
{
    clusters.clear();
    const uint64_t maxSteps = _layout.clusterCount;
    uint32_t c = firstCluster;
    while (!isEndOfChain(c)) {
        // A chain without repeats cannot have more links than the volume has clusters, so reaching
        // that count with another link to follow means a loop. An unreadable FAT entry comes back
        // as 0 and ends here as a broken link.
        if (!isLinkable(c) || clusters.size() >= maxSteps) {
            clusters.clear();
            return false;
        }
        clusters.push_back(c);
        c = fatEntry(c);
    }
    return true;
}

uint32_t CVolumeAccess::maxDirectoryClusters() const
{
    // At least one cluster is allowed even where a single cluster is larger than the directory
    // limit. The result is 0 while no layout has been read.
    return _clusterSize ? std::max<uint32_t>(1, fat::kMaxDirectoryBytes / _clusterSize) : 0;
}

CVolumeAccess::DirectoryChain CVolumeAccess::directoryChain(uint32_t firstCluster,
                                                            std::vector<uint32_t>& clusters) const
{
    clusters.clear();
    if (isFixedRoot(firstCluster))
        return directoryClusters(firstCluster, clusters) ? DirectoryChain::Whole : DirectoryChain::Broken;
    const uint32_t most = maxDirectoryClusters();
    uint32_t c = firstCluster;
    while (!isEndOfChain(c)) {
        if (!isLinkable(c)) {
            clusters.clear();
            return DirectoryChain::Broken;
        }
        // Leaving here keeps c on a further link, which gives TooLong below. A chain of exactly
        // this many clusters followed by an end mark leaves through the loop condition instead and
        // is Whole.
        if (clusters.size() == most)
            break;
        clusters.push_back(c);
        c = fatEntry(c);
    }
    // A loop within the bound shows as a cluster met twice.
    std::vector<uint32_t> sorted = clusters;
    // A copy is sorted because the caller needs clusters in chain order. A loop longer than the
    // bound shows no repeat here and is reported as TooLong.
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
        clusters.clear();
        return DirectoryChain::Broken;
    }
    return isEndOfChain(c) ? DirectoryChain::Whole : DirectoryChain::TooLong;
}

// Meant to be called twice: first without a buffer for the length, then with one. The size query
// returns true even for a broken chain, so the caller has to test size for 0.
bool CVolumeAccess::readClusterChain(uint32_t firstCluster, uint8_t* buffer, uint32_t& size)
{
    std::vector<uint32_t> clusters;
    const bool whole = chainClusters(firstCluster, clusters);
    if (!buffer) {
        // Size query: a chain that is broken anywhere, or loops, has no length.
        const uint64_t bytes = whole ? clusters.size() * static_cast<uint64_t>(_clusterSize) : 0;
        // A length that does not fit 32 bits is reported as 0 too: 131072 clusters of 32768 bytes
        // make 4294967296, one more than UINT32_MAX.
        size = bytes > UINT32_MAX ? 0 : static_cast<uint32_t>(bytes);
        return true;
    }
    if (!_device)
        return false;
    if (!whole) {
        fatlog::write("Broken cluster chain from cluster %u\n", firstCluster);
        return false;
    }
    if (clusters.size() * static_cast<uint64_t>(_clusterSize) > size) {
        fatlog::write("The cluster chain from %u is longer than its buffer\n", firstCluster);
        return false;
    }
    return readClusters(clusters, buffer);
}

bool CVolumeAccess::readClusters(const std::vector<uint32_t>& clusters, uint8_t* buffer)
{
    if (!_device)
        return false;
    // Clusters that follow each other on the volume are read in one request.
    for (size_t k = 0; k < clusters.size();) {
        // Clusters 5, 6, 7, 9 become a run of three and a run of one, so two seeks and two reads.
        size_t run = 1;
        while (k + run < clusters.size() && clusters[k + run] == clusters[k] + run)
            ++run;
        if (!seekToCluster(clusters[k]))
            return false;
        // The root region's last unit is read as far as the region goes; the rest stays zeros.
        uint8_t* at = buffer + k * static_cast<uint64_t>(_clusterSize);
        // Just the last unit of a run can be short. With the four root units of 2048 bytes over a
        // 7168-byte region this is 3 * 2048 + 1024 = 7168, and the final 1024 bytes of the buffer
        // are zeroed.
        const uint64_t length = static_cast<uint64_t>(run - 1) * _clusterSize + unitBytes(clusters[k + run - 1]);
        std::fill(at + length, at + run * static_cast<uint64_t>(_clusterSize), 0);
        if (!_device->read(at, static_cast<size_t>(length))) {
            fatlog::write("Error reading from the device, Code: 0x%X\n", _device->lastError());
            return false;
        }
        k += run;
    }
    return true;
}

// Writes one cluster or root unit. Data shorter than the cluster leaves the remaining bytes on the
// volume as they were; padding is up to the caller.
bool CVolumeAccess::writeCluster(const uint8_t* data, uint32_t length, uint32_t cluster)
{
    if (!_device || !(isLinkable(cluster) || isRootUnit(cluster)) || length > _clusterSize)
        return false;
    if (isRootUnit(cluster)) {
        // What lies past the root region must be zeros (nothing is lost); the rest is written.
        const uint32_t fits = unitBytes(cluster);
        if (length > fits && !std::all_of(data + fits, data + length, [](uint8_t b) { return b == 0; })) {
            fatlog::write("The root folder does not fit in its fixed region of %u bytes\n", _layout.rootRegionBytes());
            return false;
        }
        length = std::min(length, fits);
    }
    if (!seekToCluster(cluster))
        return false;
    if (!_device->write(data, length)) {
        fatlog::write("Error writing to the device, Code: 0x%X\n", _device->lastError());
        return false;
    }
    return true;
}

// The chain is followed while writing, not checked beforehand, so a false result can come after
// earlier clusters were already overwritten. Units of the fixed root region are not linkable and
// are refused here; they go through writeCluster() one by one.
bool CVolumeAccess::writeClusterChain(uint32_t firstCluster, const uint8_t* data, uint32_t size)
{
    if (!_device || _clusterSize == 0)
        return false;
    const uint64_t cs = _clusterSize;
    uint64_t k = 0;
    uint32_t c = firstCluster;
    // Handles full clusters only. Each pass needs at least cs bytes left, so the subtraction
    // cannot wrap below zero.
    while (size - k * cs >= cs) {
        if (isEndOfChain(c)) {
            fatlog::write("Error getting the next cluster while writing data. Error code: 0x%X\n", lastError());
            return false;
        }
        if (!isLinkable(c) || k >= _layout.clusterCount) {
            fatlog::write("Broken cluster chain at cluster %u\n", c);
            return false;
        }
        if (!seekToCluster(c))
            return false;
        if (!_device->write(data + k * cs, static_cast<size_t>(cs))) {
            fatlog::write("Error writing to the device, Code: 0x%X\n", _device->lastError());
            return false;
        }
        ++k;
        c = fatEntry(c);
    }
    // With 4096-byte clusters, 5000 bytes leave k = 1 and rest = 904, so the second cluster gets
    // 904 bytes and 3192 zeros.
    const uint64_t rest = size - k * cs;
    if (isEndOfChain(c)) {
        if (rest == 0)
            return true;
        fatlog::write("Error getting the next cluster while writing data. Error code: 0x%X\n", lastError());
        return false;
    }
    if (!isLinkable(c)) {
        fatlog::write("Broken cluster chain at cluster %u\n", c);
        return false;
    }
    // When the data ends exactly on a cluster boundary and the chain goes on, the next cluster is
    // written as all zeros. In a FAT directory a zero first byte ends the listing, so stale
    // entries there are not seen. Clusters after that one are not touched.
    std::vector<uint8_t> block(static_cast<size_t>(cs), 0);
    if (rest)
        std::memcpy(block.data(), data + k * cs, static_cast<size_t>(rest));
    return writeCluster(block.data(), _clusterSize, c);
}

bool CVolumeAccess::flush()
{
    // Without a device nothing can be made durable, so this counts as a failure, not as nothing to
    // do.
    if (!_device)
        return false;
    if (!_device->flush()) {
        fatlog::write("Error flushing the device, Code: 0x%X\n", _device->lastError());
        return false;
    }
    return true;
}
