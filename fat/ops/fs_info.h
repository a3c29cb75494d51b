#pragma once
// The FAT32 FSInfo sector: the free-cluster count and the next-free hint.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fatops {

namespace fsinfo {
constexpr size_t LeadSig = 0;        // 0x41615252
constexpr size_t StrucSig = 484;     // 0x61417272
constexpr size_t FreeCount = 488;
constexpr size_t NextFree = 492;
constexpr size_t TrailSig = 508;     // 0xAA550000
constexpr uint32_t kUnknown = 0xFFFFFFFF;
} // namespace fsinfo

// True when the sector (at least 512 bytes) carries all three FSInfo signatures.
bool isValidFsInfo(const std::vector<uint8_t>& sector);

// Applies a change of the free-cluster count and, when lastAllocated is set, the hint. An
// unknown count stays unknown; a count that the change would take below 0 or above
// clusterCount was wrong before and becomes unknown.
void adjustFsInfo(std::vector<uint8_t>& sector, int64_t freeDelta, uint32_t lastAllocated, uint32_t clusterCount);

} // namespace fatops
