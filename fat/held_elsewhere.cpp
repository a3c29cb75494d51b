/*
 * Walks the folder tree from the root and hands the clusters held outside the own folder to a
 * visitor, together with the holder's name. One walk serves both methods: build marks what it is
 * given in a bit set, holderOf stops at the cluster it looks for. Folders wait on a stack, so the
 * walk needs no recursion. The own folder's directory comes from the caller's bytes, the others
 * are read from the volume.
 */
#include "fat/held_elsewhere.h"

#include "fat/entry.h"
#include "fat/le_bytes.h"
#include "fat/volume_access.h"
#include "platform/codepage.h"

#include <algorithm>

namespace fat {

// Returns false only when a directory cannot be read; a visitor that stops the walk early still
// gives true.
bool HeldElsewhere::walk(CVolumeAccess& volume, uint32_t ownFolder, const std::vector<uint8_t>& ownDirectory,
                         size_t ownPinned, const ClusterVisit& visit, std::string& error)
{
    const FatLayout& layout = volume.layout();
    const uint64_t cs = volume.clusterSize();
    // The chain from first, at most limit clusters of it; false once visit said stop.
    const auto follow = [&](uint32_t first, uint64_t limit, const std::string& holder) {
        uint32_t c = first;
        // The limit also ends a chain that loops back on itself. Each cluster is visited before
        // its link is read, so the last one counts too.
        for (uint64_t k = 0; k < limit && volume.isLinkable(c); ++k) {
            if (!visit(c, holder))
                return false;
            const uint32_t next = volume.fatEntry(c);
            if (CVolumeAccess::isEndOfChain(next))
                break;
            c = next;
        }
        return true;
    };
    const uint32_t root = volume.getRootCluster();
    if (root != ownFolder && !follow(root, volume.maxDirectoryClusters(), "the root folder"))
        return true;
    ClusterBits visited(layout.lastCluster() + 1);
    std::vector<std::pair<uint32_t, std::string>> pending{{root, ""}};
    visited.set(root);
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> chain;
    while (!pending.empty()) {
        // A copy, because pop_back destroys the element that folder and path come from.
        const auto [folder, path] = pending.back();
        pending.pop_back();
        const bool own = folder == ownFolder;
        const std::vector<uint8_t>* directory = &ownDirectory;
        if (!own) {
            if (volume.directoryChain(folder, chain) == CVolumeAccess::DirectoryChain::Broken || chain.empty())
                continue;
            bytes.assign(chain.size() * static_cast<size_t>(cs), 0);
            if (!volume.readClusters(chain, bytes.data())) {
                error = "a folder's directory cannot be read";
                return false;
            }
            directory = &bytes;
        }
        const size_t pinned = own ? ownPinned : folder == root ? 0 : 2 * kDirRecordSize;
        for (const ScannedEntry& e : scanDirectory(directory->data(), directory->size(), pinned)) {
            const uint32_t first = firstClusterOf(e.record.data());
            if (!isLiveItem(e) || !layout.isDataCluster(first))
                continue;
            const std::string name = path + "/" + platform::toUtf8(nameOf(e.record.data(), e.pieces, e.pieceCount));
            // The own folder's entries are its caller's; their sub-folders' contents are not.
            if (!own) {
                const uint64_t size = loadLe32(e.record.data() + dirent::FileSize);
                // An empty file that has a first cluster still counts one; 5000 bytes in 4096-byte
                // clusters give (5000 + 4095) / 4096 = 2.
                const uint64_t limit = e.isFolder() ? volume.maxDirectoryClusters()
                                                    : std::max<uint64_t>(1, (size + cs - 1) / cs);
                if (!follow(first, limit, "\"" + name + "\""))
                    return true;
            }
            // A folder is queued once, however many entries lead to it, so folders that contain
            // each other cannot keep the loop running.
            if (e.isFolder() && !visited.set(first))
                pending.emplace_back(first, name);
        }
    }
    return true;
}

bool HeldElsewhere::build(CVolumeAccess& volume, uint32_t ownFolder, const std::vector<uint8_t>& ownDirectory,
                          size_t ownPinned, std::string& error)
{
    // One more than the last cluster number, so a cluster number is its own index.
    _held = ClusterBits(volume.layout().lastCluster() + 1);
    return walk(volume, ownFolder, ownDirectory, ownPinned,
                [this](uint32_t c, const std::string&) {
                    _held.set(c);
                    return true;
                },
                error);
}

std::string HeldElsewhere::holderOf(CVolumeAccess& volume, uint32_t c, uint32_t ownFolder,
                                    const std::vector<uint8_t>& ownDirectory, size_t ownPinned)
{
    std::string found;
    std::string error;
    walk(volume, ownFolder, ownDirectory, ownPinned,
         [&](uint32_t at, const std::string& holder) {
             if (at != c)
                 return true;
             found = holder;
             // Ends the walk, so the first holder met is the one named.
             return false;
         },
         error);
    return found;
}

} // namespace fat
