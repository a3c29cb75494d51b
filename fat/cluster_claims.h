#pragma once
// The clusters that one folder's directory and its live entries use. A save checks them before
// it writes anything: a cluster with two users means a damaged card, on which freeing or
// rewriting could destroy a readable file; and a folder that grows must not take a cluster
// that the FAT marks free but an entry of the folder still uses.
#include "fat/cluster_bits.h"
#include "fat/dir_scan.h"

#include <cstdint>
#include <string>
#include <vector>

class CVolumeAccess;

namespace fat {

// What every refusal on a damaged card advises.
extern const char* const kRepairAdvice;

class ClusterClaims {
public:
    // folderChain: the folder's own clusters; entries: its scanned directory. A file claims the
    // clusters its size needs, as far as its chain goes (at least its first cluster); a
    // sub-folder its whole chain.
    ClusterClaims(const CVolumeAccess& volume, const std::vector<uint32_t>& folderChain,
                  const std::vector<ScannedEntry>& entries);

    // Empty when no cluster has two users; else one line that names them.
    const std::string& conflict() const { return _conflict; }
    bool isClaimed(uint32_t c) const;
    const ClusterBits& claimed() const { return _claimed; }
    void claim(uint32_t c);
    void release(uint32_t c);

private:
    ClusterBits _claimed;
    std::string _conflict;
};

} // namespace fat
