#pragma once
// Changes to the file allocation table: staged in the engine's FAT cache (the active FAT), then
// written to every FAT copy on the volume (only the active one when mirroring is off; only the
// sectors that hold a change), and the FSInfo sector kept in step.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class CVolumeAccess;

namespace fatops {

class VolumeJournal;

class FatTableEditor {
public:
    // Reads and writes go through the journal, so that a failed operation can be undone.
    FatTableEditor(CVolumeAccess& volume, VolumeJournal& journal);

    // Marks free the clusters of the chain from firstCluster. A damaged chain is freed only as
    // far as it is sound (never a free or bad cluster, nothing twice); what lies behind a break
    // stays allocated, which fsck reports as lost rather than freeing someone else's data.
    // Returns the number of clusters freed; `broken` tells whether the chain was damaged.
    uint32_t freeChain(uint32_t firstCluster, bool& broken);
    // Allocates count free clusters, each linked to the next, the last marked end of chain,
    // and appends them after `tail` (a chain's last cluster). Clusters for which inUse is true
    // are passed over even when the FAT marks them free. False when the volume has too few
    // free clusters or its FAT cannot be read (searchFailed()); nothing is changed then.
    bool extendChain(uint32_t tail, uint32_t count, const std::function<bool(uint32_t)>& inUse,
                     std::vector<uint32_t>& added);
    // True when an extendChain failed because a part of the FAT could not be read.
    bool searchFailed() const { return _searchFailed; }

    bool hasChanges() const { return !_changed.empty(); }
    // Writes the changed entries to every mirrored FAT copy and updates FSInfo (free count and
    // next-free hint) when the volume has a valid one.
    bool write(std::string& error);
    // Puts the in-memory table back as it was before this editor changed it.
    void revert();

private:
    void set(uint32_t cluster, uint32_t value);
    // The FSInfo sector when the volume has a valid one (read once), else empty.
    const std::vector<uint8_t>& fsInfo();
    bool writeFsInfo(std::string& error);

    CVolumeAccess& _volume;
    VolumeJournal& _journal;
    std::vector<uint8_t> _fsInfo;
    bool _fsInfoRead = false;
    std::map<uint32_t, uint32_t> _changed;   // cluster -> in-memory entry before the change
    int64_t _freeDelta = 0;
    uint32_t _lastAllocated = 0;
    bool _searchFailed = false;
};

} // namespace fatops
