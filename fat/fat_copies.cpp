#include "fat/fat_copies.h"

#include "fat/cluster_claims.h"
#include "fat/le_bytes.h"
#include "fat/volume_access.h"

#include <algorithm>
#include <set>
#include <vector>

namespace fat {

namespace {

constexpr uint64_t kWholeTableLimit = 1ull << 20;

// Compares bytes [at, at + n) of the table in every mirrored copy with the first; counts the
// differing entries in check (entries below `from` are not counted).
bool compareRange(platform::VolumeDevice& device, const FatLayout& layout, const ClusterClaims& claims, uint64_t at,
                  size_t n, std::vector<uint8_t>& first, std::vector<uint8_t>& other, FatCopiesCheck& check)
{
    if (!device.seek(layout.fatCopyOffset(0) + at) || !device.read(first.data(), n))
        return false;
    for (uint32_t copy = 1; copy < layout.numFats; ++copy) {
        if (!device.seek(layout.fatCopyOffset(copy) + at) || !device.read(other.data(), n))
            return false;
        if (std::equal(first.begin(), first.begin() + n, other.begin()))
            continue;
        // Entries whose bytes lie wholly inside the range (a FAT12 entry may share a byte with
        // its neighbour; the range always holds both).
        forEntriesWithin(layout.type, at, n, [&](uint32_t c, size_t k) {
            if (decodeFatEntry(layout.type, c, first.data() + k) == decodeFatEntry(layout.type, c, other.data() + k))
                return;
            ++check.differing;
            if (claims.isClaimed(c))
                check.touched = true;
        });
    }
    return true;
}

} // namespace

FatCopiesCheck compareFatCopies(CVolumeAccess& volume, const ClusterClaims& claims, bool wholeTable)
{
    FatCopiesCheck check;
    const FatLayout& layout = volume.layout();
    platform::VolumeDevice* device = volume.device();
    if (!device || !layout.mirrored || layout.numFats < 2)
        return check;
    // Only the entries of clusters the volume has are compared; the bytes past them are padding.
    const uint64_t bytes = std::min<uint64_t>(
        layout.fatBytes(), fatEntryOffset(layout.type, layout.lastCluster()) + fatEntryBytes(layout.type));
    // A listing compares the whole tables where that costs little; on a larger card (a FAT of
    // more than 1 MiB: more than 256K clusters, a card of 8 GB and more) it reads, like a save,
    // only the sectors of the folder's chains, so that opening a folder does not read tens of
    // MiB. A difference elsewhere is then not told, and a save leaves it as it is.
    // A FAT12 or FAT16 table (128 KiB at most) is always compared whole.
    if ((wholeTable || layout.type != FatType::Fat32) && bytes <= kWholeTableLimit) {
        constexpr size_t kChunk = 256 * 1024;
        std::vector<uint8_t> first(kChunk), other(kChunk);
        for (uint64_t at = 0; at < bytes && !check.unreadable; at += kChunk)
            check.unreadable = !compareRange(*device, layout, claims, at, static_cast<size_t>(std::min<uint64_t>(kChunk, bytes - at)),
                                             first, other, check);
        return check;
    }
    const uint32_t bps = layout.bytesPerSector;
    std::set<uint64_t> sectors;
    claims.claimed().forEach([&](uint32_t c) { sectors.insert(fatEntryOffset(layout.type, c) / bps); });
    std::vector<uint8_t> first(bps), other(bps);
    FatCopiesCheck all;
    for (uint64_t s : sectors) {
        if (s * bps >= bytes || !compareRange(*device, layout, claims, s * bps, static_cast<size_t>(std::min<uint64_t>(bps, bytes - s * bps)), first, other, all)) {
            check.unreadable = s * bps < bytes;
            continue;
        }
    }
    // Only the differences among the claimed entries count here.
    check.touched = all.touched;
    check.differing = all.touched ? all.differing : 0;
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
        return what + ", among them clusters of this folder or its files; it cannot be saved";
    return what + ", none of them clusters of this folder or its files; a save leaves them as they are";
}

} // namespace fat
