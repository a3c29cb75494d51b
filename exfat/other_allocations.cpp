/*
 * Records which clusters of the volume are held by what, so that a file's clusters can be checked
 * against other holders before they are freed. The walk starts at the root folder and goes through
 * the sub-folders; each allocation is resolved to clusters and stored as runs, and each run points
 * by index to its named holder. The query then looks for a run that touches the given clusters. It
 * answers from the last build, so without one it finds nothing.
 */
#include "exfat/other_allocations.h"

#include "exfat/entry_sets.h"
#include "exfat/folder.h"
#include "exfat/format.h"
#include "exfat/volume.h"
#include "fat/le_bytes.h"
#include "platform/codepage.h"

#include <algorithm>
#include <set>

namespace exfat {

// Packs a cluster list into runs of consecutive numbers, which keeps the index small: 5, 6, 7, 10
// become the runs (5, 3 clusters) and (10, 1 cluster).
void OtherAllocations::addChain(const std::vector<uint32_t>& clusters, size_t holder)
{
    for (size_t k = 0; k < clusters.size();) {
        size_t n = 1;
        while (k + n < clusters.size() && clusters[k + n] == clusters[k] + n)
            ++n;
        _runs.push_back(Run{clusters[k], static_cast<uint32_t>(n), holder});
        k += n;
    }
}

void OtherAllocations::add(Volume& volume, uint32_t first, uint64_t length, bool contiguous, Holder holder)
{
    if (first == 0 || length == 0)
        return;
    // An allocation whose clusters cannot be told (it leaves the heap, its chain breaks) is
    // passed over: a write could not free it either.
    std::vector<uint32_t> clusters;
    std::string why;
    if (!volume.allocationClusters(first, length, contiguous, clusters, why))
        return;
    // The holder goes in first, since its index is what the runs store.
    _holders.push_back(std::move(holder));
    addChain(clusters, _holders.size() - 1);
}

bool OtherAllocations::build(Volume& volume, const Folder& own, std::string& error)
{
    _holders.clear();
    _runs.clear();
    const Layout& layout = volume.layout();
    // The root's length is not recorded in an entry, so the longest a folder may be is what bounds
    // its chain.
    const uint64_t maxClusters = kMaxDirectoryBytes / volume.clusterBytes();
    struct Pending {
        uint32_t first;
        uint64_t length;
        bool contiguous;
        std::string path;
    };
    std::vector<uint32_t> rootChain;
    if (!volume.fatChain(layout.rootCluster, maxClusters, rootChain, error))
        return false;
    // Index 0, as the list was cleared above; the next line relies on it.
    _holders.push_back(Holder{"the root folder"});
    addChain(rootChain, 0);

    std::vector<Pending> pending{{layout.rootCluster, 0, false, ""}};
    // Folders are known by their first cluster. An entry that leads back to a folder already seen,
    // or to the root, is not queued again, so a looped tree still ends.
    std::set<uint32_t> visited{layout.rootCluster};
    std::vector<uint32_t> clusters;
    std::vector<uint8_t> read;
    while (!pending.empty()) {
        // A copy, because the element is popped at once and new ones are pushed while this folder
        // is being worked on.
        const Pending folder = pending.back();
        pending.pop_back();
        const bool isRoot = folder.first == layout.rootCluster;
        // The own folder is scanned from its bytes in memory, so changes made there but not yet
        // written are counted.
        const bool isOwn = folder.first == own.firstCluster;
        const std::vector<uint8_t>* bytes = &own.bytes;
        if (!isOwn) {
            std::string why;
            const bool found = isRoot ? (clusters = rootChain, true)
                                      : volume.allocationClusters(folder.first, folder.length, folder.contiguous,
                                                                  clusters, why);
            // A folder without clusters that can be told is skipped, but a failed read below ends
            // the build: an index with gaps could miss a holder.
            if (!found || clusters.empty())
                continue;
            if (!volume.readClusters(clusters, read, error))
                return false;
            bytes = &read;
        }
        const ScannedDirectory scan = scanDirectory(bytes->data(), bytes->size());
        for (const EntrySet& set : scan.sets) {
            const uint8_t* e = bytes->data() + set.first * kEntrySize;
            if (set.kind == SetKind::Volume && isRoot && (e[0] == kTypeBitmap || e[0] == kTypeUpcase)) {
                add(volume, fat::loadLe32(e + entry::FirstCluster), loadLe64(e + entry::DataLength), false,
                    Holder{e[0] == kTypeBitmap ? "the allocation bitmap" : "the up-case table"});
                continue;
            }
            if (set.kind != SetKind::File)
                continue;
            const std::string path = folder.path + "/" + platform::toUtf8(set.name);
            // Added before the check for visited folders, so a second entry sharing a folder's
            // clusters still becomes a holder.
            add(volume, set.firstCluster, set.dataLength, set.noFatChain(),
                Holder{"\"" + path + "\"", isOwn, set.firstCluster, set.dataLength});
            if (set.isFolder() && set.dataLength <= kMaxDirectoryBytes && visited.insert(set.firstCluster).second)
                pending.push_back(Pending{set.firstCluster, set.dataLength, set.noFatChain(), path});
        }
    }
    return true;
}

std::string OtherAllocations::holderOf(const std::vector<uint32_t>& sorted, uint32_t selfFirst,
                                       uint64_t selfLength) const
{
    // Only the first matching entry counts as the file itself. A second entry with the same first
    // cluster and length is therefore reported. Without a match self stays SIZE_MAX, which no run
    // carries, and nothing is skipped.
    size_t self = SIZE_MAX;
    for (size_t h = 0; h < _holders.size() && self == SIZE_MAX; ++h)
        if (_holders[h].inOwnFolder && _holders[h].firstCluster == selfFirst && _holders[h].dataLength == selfLength)
            self = h;
    for (const Run& run : _runs) {
        if (run.holder == self)
            continue;
        // Finds the smallest given cluster not below the run's start, which is why the list must
        // be ascending. For the run (10, 4 clusters) and the clusters 8, 12 that is 12; 12 - 10 =
        // 2 is below 4, so the run holds it.
        const auto it = std::lower_bound(sorted.begin(), sorted.end(), run.first);
        if (it != sorted.end() && *it - run.first < run.count)
            return _holders[run.holder].name;
    }
    return {};
}

} // namespace exfat
