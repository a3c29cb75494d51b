#pragma once
// Raw access to one FAT12, FAT16 or FAT32 volume: open, dismount and lock it, read its boot
// record, look up FAT entries (read from the volume as they are needed), and read and write
// cluster chains. One instance per process, used by one thread at a time.
//
// The fixed root region of FAT12/16 is handed out as a chain of its own: units of a cluster's
// size numbered from kRootUnitBase (no cluster number reaches there), the last one cut short
// where the region ends. Reads of that part give zeros; writes refuse anything but zeros there.
#include "fat/boot_record.h"
#include "fat/fat_cache.h"
#include "platform/volume_device.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CVolumeAccess {
public:
    using DeviceFactory = std::function<std::unique_ptr<platform::VolumeDevice>()>;

    static CVolumeAccess* getInstance();
    static void releaseInstance();
    // Where init() gets its device; an empty factory means the system's own. Tests use it to
    // hand the engine a device that fails on demand.
    static void setDeviceFactory(DeviceFactory factory);
    // The factory set now (empty for the system's own), so that a layer can wrap it.
    static DeviceFactory deviceFactory();
    // A device from the factory set now.
    static std::unique_ptr<platform::VolumeDevice> makeDevice();

    // The first unit of the fixed root region (see above).
    static constexpr uint32_t kRootUnitBase = 0xF0000000u;

    // The volume to open: a FAT image file or a block device.
    void setVolume(const std::string& path);
    const std::string& volume() const { return _volumePath; }
    // Whether init() opens the volume for reading only, sharing it with other readers (listing
    // and loading), or for writing with exclusive access (a save; the default).
    void setReadOnly(bool readOnly) { _readOnly = readOnly; }
    // With read-only: reads a volume the system has mounted as it is, without taking it away
    // or locking it (the listing of a mounted stick; the system's driver keeps the directory in
    // the same device cache that these reads go through).
    void setBesideMount(bool besideMount) { _besideMount = besideMount; }

    bool init();
    void closeVolume();

    uint32_t getRootCluster() const;
    // buffer null: size receives the chain's length in bytes (0 for a broken chain).
    // buffer set: reads the chain into it; size is the buffer's capacity, and a chain longer
    // than that fails rather than overrunning it.
    bool readClusterChain(uint32_t firstCluster, uint8_t* buffer, uint32_t& size);
    // Reads the clusters into buffer (clusters.size() * clusterSize() bytes), in their order.
    bool readClusters(const std::vector<uint32_t>& clusters, uint8_t* buffer);
    // Writes size bytes over the chain, whole clusters, the last one padded with zeros.
    bool writeClusterChain(uint32_t firstCluster, const uint8_t* data, uint32_t size);
    bool writeCluster(const uint8_t* data, uint32_t length, uint32_t cluster);
    // Makes everything written so far durable.
    bool flush();

    // For the file-level operations built on this access.
    bool isOpen() const { return _device && _device->isOpen(); }
    const fat::FatLayout& layout() const { return _layout; }
    uint32_t clusterSize() const { return _clusterSize; }
    const std::array<uint8_t, fat::kBootRecordSize>& bootRecord() const { return _bootRecord; }
    // The raw 32-bit FAT entry of cluster c, changes made in memory included. False for an
    // entry outside the table or one that cannot be read.
    bool readFatEntry(uint32_t c, uint32_t& raw) const { return _fatCache.entry(c, raw); }
    // The 28-bit value of FAT entry c (0, a broken link, for an entry outside the table or one
    // that cannot be read).
    uint32_t fatEntry(uint32_t c) const
    {
        uint32_t raw = 0;
        return _fatCache.entry(c, raw) ? (raw & 0x0FFFFFFF) : 0;
    }
    // Changes FAT entry c in memory; FatTableEditor writes it to the volume.
    void setFatEntry(uint32_t c, uint32_t raw) { _fatCache.set(c, raw); }
    // Forgets the FAT changes made in memory and not written: lookups see the volume's FAT again.
    void dropFatChanges() { _fatCache.dropChanges(); }
    // True once a part of the FAT could not be read since the volume was opened.
    bool fatReadFailed() const { return _fatCache.readFailed(); }
    // The FAT copy that lookups read: the active one when mirroring is off.
    uint32_t activeFatCopy() const { return _layout.readFatCopy(); }
    // FAT pages read from the volume since it was opened.
    uint64_t fatPagesRead() const { return _fatCache.pagesRead(); }
    static bool isEndOfChain(uint32_t value) { return (value & 0x0FFFFFFF) >= 0x0FFFFFF8; }
    // A cluster number that a chain may link to: inside the data region and the FAT.
    bool isLinkable(uint32_t c) const { return _layout.isDataCluster(c) && c < _fatCache.entryCount(); }
    // The clusters of the chain from firstCluster, in chain order. False for a chain that is
    // broken anywhere (a free, reserved or out-of-range link) or loops; a first cluster that
    // already marks the end gives an empty chain.
    bool chainClusters(uint32_t firstCluster, std::vector<uint32_t>& clusters) const;
    // The chain of a directory, read no further than a folder can be long (kMaxDirectoryBytes).
    // On FAT12/16 the root folder's first cluster (0) gives the units of the root region.
    enum class DirectoryChain { Whole, Broken, TooLong };
    // Broken: a break or a loop (clusters is then empty). TooLong: clusters holds the chain's
    // first kMaxDirectoryBytes, and the chain goes on past them.
    DirectoryChain directoryChain(uint32_t firstCluster, std::vector<uint32_t>& clusters) const;
    // chainClusters for a folder's directory: the units of the root region for the FAT12/16 root.
    bool directoryClusters(uint32_t firstCluster, std::vector<uint32_t>& clusters) const;
    // Whether a folder whose directory starts at firstCluster is the FAT12/16 root, which has a
    // fixed place and size.
    bool isFixedRoot(uint32_t firstCluster) const { return firstCluster == 0 && _layout.hasFixedRoot(); }
    bool isRootUnit(uint32_t c) const
    {
        return _layout.hasFixedRoot() && c >= kRootUnitBase && c - kRootUnitBase < rootUnitCount();
    }
    // Bytes of the volume a directory unit covers: a cluster, or what is left of the root region.
    uint32_t unitBytes(uint32_t c) const;
    // Where a write of a whole unit's bytes goes and how much of it lands; false (a refusal) when
    // bytes past the end of the root region are not zeros: they would be lost.
    bool unitWriteSpan(uint32_t c, const uint8_t* bytes, uint64_t& offset, uint32_t& length) const;
    // Clusters that a folder's directory can hold at most.
    uint32_t maxDirectoryClusters() const;
    // Byte offset of cluster c on the volume.
    // Byte offset of cluster c (or of a unit of the root region) on the volume.
    uint64_t clusterOffset(uint32_t c) const
    {
        if (isRootUnit(c))
            return _layout.rootRegionOffset() + static_cast<uint64_t>(c - kRootUnitBase) * _clusterSize;
        return _layout.relativeSectorOffset(_layout.clusterRelativeSector(c));
    }
    platform::VolumeDevice* device() { return _device.get(); }
    uint32_t lastError() const;
    // Why the last init failed, in one line.
    const std::string& failureReason() const { return _failureReason; }

private:
    CVolumeAccess() = default;
    bool readVolumeInfo();
    bool seekToSector(uint64_t relativeSector);
    bool seekToCluster(uint32_t cluster);
    uint32_t rootUnitCount() const
    {
        return _clusterSize ? (_layout.rootRegionBytes() + _clusterSize - 1) / _clusterSize : 0;
    }

    std::string _volumePath;
    bool _readOnly = false;
    bool _besideMount = false;
    std::unique_ptr<platform::VolumeDevice> _device;
    uint32_t _sectorSize = 0;   // the file system's bytes per sector (boot record offset 11)
    std::array<uint8_t, fat::kBootRecordSize> _bootRecord{};
    uint32_t _clusterSize = 0;
    mutable fat::FatCache _fatCache;   // the FAT copy that counts (the active one when mirroring is off)
    fat::FatLayout _layout;
    std::string _failureReason;
};
