/*
 * Works on an FSInfo sector held in memory and does no I/O; adjustFsInfo checks neither size nor
 * signatures, so the sector must have passed isValidFsInfo first.
 */
#include "fat/ops/fs_info.h"

#include "fat/le_bytes.h"

namespace fatops {

bool isValidFsInfo(const std::vector<uint8_t>& sector)
{
    return sector.size() >= 512 && fat::loadLe32(sector.data() + fsinfo::LeadSig) == 0x41615252
        && fat::loadLe32(sector.data() + fsinfo::StrucSig) == 0x61417272
        && fat::loadLe32(sector.data() + fsinfo::TrailSig) == 0xAA550000;
}

void adjustFsInfo(std::vector<uint8_t>& sector, int64_t freeDelta, uint32_t lastAllocated, uint32_t clusterCount)
{
    const uint32_t count = fat::loadLe32(sector.data() + fsinfo::FreeCount);
    if (count != fsinfo::kUnknown) {
        // Signed 64-bit arithmetic keeps a negative result visible: count 10 with freeDelta -12
        // gives -2, which is stored as kUnknown instead of wrapping to a huge count.
        const int64_t updated = static_cast<int64_t>(count) + freeDelta;
        const uint32_t stored = updated < 0 || updated > clusterCount ? fsinfo::kUnknown : static_cast<uint32_t>(updated);
        fat::storeLe32(sector.data() + fsinfo::FreeCount, stored);
    }
    // The hint names the cluster allocated last, as the Linux driver and mtools keep it.
    if (lastAllocated != 0)
        fat::storeLe32(sector.data() + fsinfo::NextFree, lastAllocated);
}

} // namespace fatops
