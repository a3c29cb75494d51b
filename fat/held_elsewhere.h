#pragma once
// The clusters that the files and folders of every folder but one hold, on a whole volume: the
// root folder's chain and, folder by folder from the root down, each entry's chain as far as its
// size takes it (a sub-folder's as far as a folder can be long). The one folder's own entries
// are left out: its caller checks them itself (see ClusterClaims). A chain freed by a deletion in
// that folder must hold none of these clusters, or another folder's file or folder would lose
// them (a chain cross-linked across folders). Reading follows the chains in use, so its cost
// follows what the card holds, not its size.
#include "fat/cluster_bits.h"
#include "fat/dir_scan.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CVolumeAccess;

namespace fat {

class HeldElsewhere {
public:
    // ownFolder: the first cluster of the folder left out; ownDirectory: the caller's copy of it
    // (its sub-folders are followed from there), its first ownPinned bytes its dot entries.
    // False, with the reason, when a folder's directory cannot be read.
    bool build(CVolumeAccess& volume, uint32_t ownFolder, const std::vector<uint8_t>& ownDirectory, size_t ownPinned,
               std::string& error);
    bool isHeld(uint32_t c) const { return _held.test(c); }
    // Names ("/Folder/name") the first file or folder of another folder whose chain holds c
    // (the root folder's own directory: "the root folder"); empty when none does. Reads the
    // volume again: for a refusal's message.
    std::string holderOf(CVolumeAccess& volume, uint32_t c, uint32_t ownFolder,
                         const std::vector<uint8_t>& ownDirectory, size_t ownPinned);

private:
    // Calls visit for each cluster of every chain held outside the own folder, with the name of
    // its holder, until visit returns false.
    using ClusterVisit = std::function<bool(uint32_t c, const std::string& holder)>;
    bool walk(CVolumeAccess& volume, uint32_t ownFolder, const std::vector<uint8_t>& ownDirectory, size_t ownPinned,
              const ClusterVisit& visit, std::string& error);

    ClusterBits _held;
};

} // namespace fat
