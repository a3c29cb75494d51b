#pragma once
// Where the clusters of a whole volume are reached from: a FAT link, the first cluster of a
// directory entry, or the boot record (the root folder). On a sound card every cluster in use is
// reached from exactly one place. A cluster reached from two is where two chains meet: a file or
// folder cross-linked with another, in any folder. Freeing a chain that holds such a cluster
// would free what the other one still uses.
#include "fat/cluster_bits.h"

#include <cstdint>
#include <string>
#include <vector>

class CVolumeAccess;

namespace fat {

class ClusterReferrers {
public:
    // Reads the whole FAT and every folder of the volume (each directory as far as a folder can
    // be long; a folder whose chain is broken is passed over). The folder that starts at
    // ownFolder is taken from ownDirectory, the caller's copy of it, instead of the volume; its
    // first ownPinned bytes are its dot entries. False, with the reason, when the FAT cannot be
    // read.
    bool build(CVolumeAccess& volume, uint32_t ownFolder, const std::vector<uint8_t>& ownDirectory,
               size_t ownPinned, std::string& error);
    // True when c is reached from more than one place.
    bool isMeetingPoint(uint32_t c) const { return _meeting.test(c); }
    // Folders read, for the record.
    uint64_t foldersRead() const { return _foldersRead; }

private:
    void reach(uint32_t c);

    ClusterBits _reached;
    ClusterBits _meeting;
    uint64_t _foldersRead = 0;
};

} // namespace fat
