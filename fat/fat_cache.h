#pragma once
// The file allocation table of an open volume, read a page at a time when a chain walk or a
// free-cluster search needs it (a few KiB for a folder's work instead of MiBs for the whole
// table), with the entries changed in memory laid over what the volume holds.
#include "fat/fat_entries.h"
#include "platform/volume_device.h"

#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

namespace fat {

class FatCache {
public:
    // Bytes read at a time: a few sectors around the entry asked for.
    static constexpr uint32_t kPageBytes = 4096;
    // Pages kept at most; the oldest goes first.
    static constexpr size_t kMaxPages = 256;

    // Starts afresh on the FAT copy at copyOffset (copyBytes long) of device, its entries of type.
    void reset(platform::VolumeDevice* device, uint64_t copyOffset, uint64_t copyBytes,
               FatType type = FatType::Fat32);
    void clear();

    // Number of entries in the table.
    uint32_t entryCount() const { return _entries; }
    // The entry of cluster c (widened, see decodeFatEntry), changes included. False for an entry outside the
    // table or one whose page cannot be read.
    bool entry(uint32_t c, uint32_t& raw);
    // Changes entry c in memory only; the caller writes it to the volume.
    void set(uint32_t c, uint32_t raw);
    // Forgets every change made in memory: the entries read as the volume holds them again.
    void dropChanges()
    {
        _changed.clear();
    }
    // True once a page could not be read (until the next reset).
    bool readFailed() const { return _readFailed; }

    // What the cache cost: pages read from the device and their bytes.
    uint64_t pagesRead() const { return _pagesRead; }

private:
    const uint8_t* page(uint32_t index);
    // The entry's bytes from the table (those of a FAT12 entry may lie on two pages).
    bool entryBytes(uint64_t at, uint8_t* out, uint32_t count);

    platform::VolumeDevice* _device = nullptr;
    uint64_t _copyOffset = 0;
    uint64_t _copyBytes = 0;
    FatType _type = FatType::Fat32;
    uint32_t _entries = 0;
    std::unordered_map<uint32_t, std::vector<uint8_t>> _pages;
    std::deque<uint32_t> _age;                    // page indexes, oldest first
    std::unordered_map<uint32_t, uint32_t> _changed;
    uint32_t _lastIndex = UINT32_MAX;             // the page looked up last, for runs of lookups
    const uint8_t* _lastPage = nullptr;
    bool _readFailed = false;
    uint64_t _pagesRead = 0;
};

} // namespace fat
