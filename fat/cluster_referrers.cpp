/*
 * Marks the clusters reached in one bit set and those reached again in a second, which tells where
 * chains meet. A build clears both, takes the links of the FAT, then goes through the folder tree
 * with a stack of pending folders. Both passes feed the same sets, so a link and a directory entry
 * that lead to one cluster make it a meeting point.
 */
#include "fat/cluster_referrers.h"

#include "fat/dir_scan.h"
#include "fat/volume_access.h"

namespace fat {

void ClusterReferrers::reach(uint32_t c)
{
    if (_reached.set(c))
        _meeting.set(c);
}

bool ClusterReferrers::build(CVolumeAccess& volume, uint32_t ownFolder,
                             const std::vector<uint8_t>& ownDirectory, size_t ownPinned, std::string& error)
{
    const FatLayout& layout = volume.layout();
    _reached = ClusterBits(layout.lastCluster() + 1);
    _meeting = ClusterBits(layout.lastCluster() + 1);
    _foldersRead = 0;

    // Every link of the FAT.
    for (uint32_t c = 2; c <= layout.lastCluster() && volume.isLinkable(c); ++c) {
        uint32_t raw = 0;
        if (!volume.readFatEntry(c, raw)) {
            error = "the FAT cannot be read";
            return false;
        }
        // The top four bits of a FAT32 entry are reserved and no part of the cluster number.
        const uint32_t next = raw & 0x0FFFFFFF;
        if (layout.isDataCluster(next))
            reach(next);
    }

    // Every folder from the root down, each once: the first clusters of its entries.
    const uint32_t root = volume.getRootCluster();
    reach(root);
    ClusterBits visited(layout.lastCluster() + 1);
    std::vector<uint32_t> pending{root};
    visited.set(root);
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> chain;
    while (!pending.empty()) {
        const uint32_t folder = pending.back();
        pending.pop_back();
        // The two dot records, 64 bytes, are scanned as special and so skipped below; otherwise a
        // ".." could count as another way to reach the parent.
        const size_t pinned = folder == root ? 0 : 2 * kDirRecordSize;
        const std::vector<uint8_t>* directory = &ownDirectory;
        if (folder != ownFolder) {
            if (volume.directoryChain(folder, chain) == CVolumeAccess::DirectoryChain::Broken || chain.empty())
                continue;
            bytes.assign(chain.size() * static_cast<size_t>(volume.clusterSize()), 0);
            if (!volume.readClusters(chain, bytes.data())) {
                error = "a folder's directory cannot be read";
                return false;
            }
            directory = &bytes;
        }
        ++_foldersRead;
        const size_t skip = folder == ownFolder ? ownPinned : pinned;
        for (const ScannedEntry& e : scanDirectory(directory->data(), directory->size(), skip)) {
            if (!isLiveItem(e))
                continue;
            const uint32_t first = firstClusterOf(e.record.data());
            if (!layout.isDataCluster(first))
                continue;
            // Counted before the visited test, so a second entry for the same folder is noticed
            // although its directory is scanned only once.
            reach(first);
            if (e.isFolder() && !visited.set(first))
                pending.push_back(first);
        }
    }
    return true;
}

} // namespace fat
