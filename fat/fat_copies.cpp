#include "fat/fat_copies.h"

#include "fat/cluster_claims.h"
#include "fat/le_bytes.h"
#include "fat/volume_access.h"

#include <algorithm>
#include <vector>

namespace fat {

FatCopiesCheck compareFatCopies(CVolumeAccess& volume, const ClusterClaims& claims)
{
    FatCopiesCheck check;
    const FatLayout& layout = volume.layout();
    platform::VolumeDevice* device = volume.device();
    if (!device || !layout.mirrored || layout.numFats < 2)
        return check;
    // Only the entries of clusters the volume has are compared; the bytes past them are padding.
    const uint64_t bytes = std::min<uint64_t>(layout.fatBytes(), (static_cast<uint64_t>(layout.lastCluster()) + 1) * 4);
    constexpr size_t kChunk = 256 * 1024;
    std::vector<uint8_t> first(kChunk), other(kChunk);
    for (uint64_t at = 0; at < bytes; at += kChunk) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, bytes - at));
        if (!device->seek(layout.fatCopyOffset(0) + at) || !device->read(first.data(), n)) {
            check.unreadable = true;
            return check;
        }
        for (uint32_t copy = 1; copy < layout.numFats; ++copy) {
            if (!device->seek(layout.fatCopyOffset(copy) + at) || !device->read(other.data(), n)) {
                check.unreadable = true;
                return check;
            }
            if (std::equal(first.begin(), first.begin() + n, other.begin()))
                continue;
            for (size_t k = 0; k + 4 <= n; k += 4) {
                if (loadLe32(first.data() + k) == loadLe32(other.data() + k))
                    continue;
                ++check.differing;
                // A cluster of the folder or its files, or one the first copy marks free (a
                // folder that grows may take it).
                const uint64_t cluster = (at + k) / 4;
                if ((cluster <= UINT32_MAX && claims.isClaimed(static_cast<uint32_t>(cluster)))
                    || (cluster >= 2 && (loadLe32(first.data() + k) & 0x0FFFFFFF) == 0))
                    check.touched = true;
            }
        }
    }
    return check;
}

std::string fatCopiesLine(const FatCopiesCheck& check)
{
    if (check.unreadable)
        return "a copy of the FAT cannot be read; it cannot be saved";
    if (check.differing == 0)
        return {};
    const std::string what = "the copies of the FAT differ in " + std::to_string(check.differing)
        + (check.differing == 1 ? " entry" : " entries");
    if (check.touched)
        return what + ", among them clusters that a save of this folder would use; it cannot be saved";
    return what + ", none of them clusters that a save of this folder uses; a save leaves them as they are";
}

} // namespace fat
