/*
 * Marks in one bit set the clusters that a folder's own chain and its live entries use, and builds
 * a conflict text when a cluster is marked twice. The constructor walks the chains once to find
 * shared clusters and, only if there are any, again to name the users of the lowest one. Later
 * claims and releases change the bit set but leave the text as it was.
 */
#include "fat/cluster_claims.h"

#include "fat/entry.h"
#include "fat/le_bytes.h"
#include "fat/volume_access.h"
#include "platform/codepage.h"

#include <algorithm>
#include <functional>
#include <set>

namespace fat {

const char* const kRepairAdvice = "repair the card with fsck.fat first";

namespace {

// How many clusters of the chain from first an entry uses.
uint64_t claimLength(const CVolumeAccess& volume, const ScannedEntry& e)
{
    if (e.isFolder())
        return volume.maxDirectoryClusters();
    const uint64_t cs = volume.clusterSize();
    // Rounds the size up to whole clusters: 10,000 bytes in 4,096-byte clusters give 14,095 /
    // 4,096 = 3. An empty file gets 1, so a first cluster it still holds is claimed.
    const uint64_t needed = cs ? (loadLe32(e.record.data() + dirent::FileSize) + cs - 1) / cs : 0;
    return needed ? needed : 1;
}

// Visits the clusters of the chain from first, at most limit of them, up to a break.
void walk(const CVolumeAccess& volume, uint32_t first, uint64_t limit, const std::function<void(uint32_t)>& visit)
{
    // The step limit ends the walk on a chain that loops.
    uint32_t c = first;
    for (uint64_t steps = 0; steps < limit && volume.isLinkable(c); ++steps) {
        visit(c);
        const uint32_t next = volume.fatEntry(c);
        if (CVolumeAccess::isEndOfChain(next))
            break;
        c = next;
    }
}

std::string quotedName(const ScannedEntry& e)
{
    return "\"" + platform::toUtf8(nameOf(e.record.data(), e.pieces, e.pieceCount)) + "\"";
}

} // namespace

ClusterClaims::ClusterClaims(const CVolumeAccess& volume, const std::vector<uint32_t>& folderChain,
                             const std::vector<ScannedEntry>& entries)
    : _claimed(volume.layout().lastCluster() + 1)
{
    // Ordered, so that the first element is the lowest shared cluster; a third use of a cluster
    // adds nothing.
    std::set<uint32_t> shared;
    const auto take = [&](uint32_t c) {
        if (_claimed.set(c))
            shared.insert(c);
    };
    for (uint32_t c : folderChain)
        if (volume.layout().isDataCluster(c))
            take(c);
    for (const auto& e : entries)
        if (isLiveItem(e))
            walk(volume, firstClusterOf(e.record.data()), claimLength(volume, e), take);
    if (shared.empty())
        return;

    // Who uses the first shared cluster, for the message: each user named once, however often
    // its chain passes there (a folder's chain that links to itself passes on every step).
    const uint32_t c = *shared.begin();
    std::vector<std::string> users;
    int ownUses = 0;
    for (uint32_t own : folderChain)
        ownUses += own == c;
    if (ownUses)
        users.push_back("the folder's own directory");
    int mostUses = ownUses;
    for (const auto& e : entries) {
        if (!isLiveItem(e))
            continue;
        int uses = 0;
        walk(volume, firstClusterOf(e.record.data()), claimLength(volume, e), [&](uint32_t v) { uses += v == c; });
        if (uses) {
            users.push_back(quotedName(e));
            mostUses = std::max(mostUses, uses);
        }
    }
    // Three users read as "A, B and C".
    _conflict = "cluster " + std::to_string(c) + " is used by ";
    for (size_t k = 0; k < users.size(); ++k)
        _conflict += (k == 0 ? "" : k + 1 == users.size() ? " and " : ", ") + users[k];
    // One name with several passes means that a single chain meets itself, so the text is
    // replaced.
    if (users.size() == 1 && mostUses > 1)
        _conflict = "the cluster chain of " + users[0] + " runs into itself at cluster " + std::to_string(c);
    if (shared.size() > 1)
        _conflict += " (and " + std::to_string(shared.size() - 1) + " more clusters have two users)";
}

bool ClusterClaims::isClaimed(uint32_t c) const
{
    return _claimed.test(c);
}

void ClusterClaims::claim(uint32_t c)
{
    _claimed.set(c);
}

// One bit stands for all users of a cluster: a single release clears it even if it was claimed
// twice.
void ClusterClaims::release(uint32_t c)
{
    _claimed.reset(c);
}

} // namespace fat
