#pragma once
// One exFAT volume opened for this program: its checked boot region, the FAT and the
// allocation bitmap read sector by sector as needed, the up-case table, and positioned writes
// that remember what they replaced so that an operation which fails part-way is put back.
// The device comes from the engine's device seam, so a save's journal sees every write.
#include "exfat/boot_region.h"
#include "exfat/upcase_table.h"
#include "platform/volume_device.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace exfat {

class Volume {
public:
    Volume() = default;
    ~Volume();
    Volume(const Volume&) = delete;
    Volume& operator=(const Volume&) = delete;

    // Opens the volume (exclusively when forWriting; a mounted device is refused either way,
    // unless it is read beside the mount) and checks its boot region. False with a one-line reason.
    bool open(const std::string& path, bool forWriting, std::string& error);
    // For reading only: reads a device the system has mounted as it is, without taking it away
    // (listing a mounted stick; the system's driver writes its directories through the same
    // device cache that these reads go through).
    void setBesideMount(bool besideMount) { _besideMount = besideMount; }
    void close();
    const std::string& path() const { return _path; }
    // Bytes of the image or device opened (0 when none is).
    uint64_t deviceSize() const { return _device ? _device->size() : 0; }
    const Layout& layout() const { return _layout; }
    uint32_t clusterBytes() const { return _layout.clusterBytes(); }

    // Reads the root directory's own entries: the allocation bitmap, the up-case table (checked
    // against its checksum) and the label. Needed before names are compared or space allocated.
    bool loadVolumeEntries(std::string& error);
    const UpcaseTable& upcase() const { return _upcase; }
    const std::u16string& label() const { return _label; }

    bool readAt(uint64_t offset, uint8_t* buffer, size_t length);
    // The clusters of a FAT chain from first, at most maxClusters of them. False for a chain
    // that leaves the heap, meets a free or bad cluster, loops or is longer than allowed.
    bool fatChain(uint32_t first, uint64_t maxClusters, std::vector<uint32_t>& clusters, std::string& error);
    // The clusters of an allocation of dataLength bytes (contiguous or FAT-chained).
    bool allocationClusters(uint32_t first, uint64_t dataLength, bool noFatChain, std::vector<uint32_t>& clusters,
                            std::string& error);
    // Reads whole clusters, one transfer per contiguous run.
    bool readClusters(const std::vector<uint32_t>& clusters, std::vector<uint8_t>& bytes, std::string& error);
    uint64_t clusterOffset(uint32_t c) const { return _layout.clusterOffset(c); }

    // Writing. beginWrites sets the volume's dirty flag (unless it was already set), finishWrites
    // makes the writes durable and clears it again; rollback puts every byte written since the
    // last finishWrites back, newest first.
    bool beginWrites(std::string& error);
    bool finishWrites(std::string& error);
    bool rollback();
    bool writeAt(uint64_t offset, const uint8_t* data, size_t length, std::string& error);
    bool setFatEntry(uint32_t c, uint32_t value, std::string& error);
    bool setAllocated(uint32_t c, bool used, std::string& error);
    bool isAllocated(uint32_t c, bool& used, std::string& error);
    // A free cluster, the one after `after` preferred; false when the volume is full.
    bool findFreeCluster(uint32_t after, uint32_t& found, std::string& error);

    // Holding: from now on writes change only what this object reads back (its sector cache),
    // nothing reaches the device; a rollback puts back the cache. takeHeldWrites() ends holding
    // and gives the held writes in their order (the cache forgets them): to be written after
    // all or dropped.
    struct HeldWrite {
        uint64_t offset;
        std::vector<uint8_t> bytes;
    };
    void holdWrites() { _holding = true; }
    bool holding() const { return _holding; }
    std::vector<HeldWrite> takeHeldWrites();

private:
    struct Undo {
        uint64_t offset;
        std::vector<uint8_t> bytes;
    };
    // Reads through a cache of whole sectors (for FAT and bitmap fields).
    bool readCached(uint64_t offset, uint8_t* buffer, size_t length);
    bool bitmapPosition(uint32_t c, uint64_t& offset, uint8_t& mask, std::string& error);
    // The bitmap byte holding cluster c's bit, with where it lies and the bit's mask.
    bool bitmapByte(uint32_t c, uint64_t& offset, uint8_t& mask, uint8_t& byte, std::string& error);
    bool transfer(bool writing, uint64_t offset, uint8_t* buffer, size_t length);
    // Lays bytes over the cached sectors they fall in.
    void patchCache(uint64_t offset, const uint8_t* data, size_t length);

    std::string _path;
    std::unique_ptr<platform::VolumeDevice> _device;
    bool _forWriting = false;
    bool _besideMount = false;
    Layout _layout;
    UpcaseTable _upcase;
    std::u16string _label;
    std::vector<uint32_t> _bitmapClusters;
    uint64_t _bitmapBytes = 0;
    std::map<uint64_t, std::vector<uint8_t>> _sectorCache;
    std::vector<Undo> _undo;
    bool _dirtySetByUs = false;
    bool _holding = false;
    std::vector<HeldWrite> _held;
    size_t _heldAtBegin = 0;   // held writes before the last beginWrites
};

} // namespace exfat
