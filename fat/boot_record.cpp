/*
 * Reads the BIOS parameter block of a FAT boot sector in two ways. checkFatBootSector is the
 * strict one: it tests each field before a later step divides by it or builds on it, works out
 * where the data region starts and how many clusters it holds, and from that the FAT type and the
 * layout. fatTypeName only names the type and answers with an empty string where the fields make
 * no sense. Both take FAT32 from the shape of the fields and tell FAT12 from FAT16 by the cluster
 * count.
 */
#include "fat/boot_record.h"

#include "fat/le_bytes.h"

#include <cstdio>

namespace fat {
namespace {

// Clusters are numbered from 2, so this many end at number 0x0FFFFFF6, just below the bad-cluster
// mark 0x0FFFFFF7.
constexpr uint64_t kMaxFat32Clusters = 0x0FFFFFF5;
// The Linux driver's bounds (MAX_FAT12, MAX_FAT16): up to 4084 clusters a volume with a fixed
// root region is FAT12, up to 65524 FAT16.
constexpr uint64_t kMinFat16Clusters = 4085;
constexpr uint64_t kMaxFat16Clusters = 65524;

bool isPowerOfTwo(uint32_t v)
{
    return v != 0 && (v & (v - 1)) == 0;
}

// Both arguments are unsigned long long so that narrower values convert on the call and %llu fits
// them. fmt may hold at most two such conversions; an unused second argument is ignored, and text
// beyond 199 characters is cut off.
std::string format(const char* fmt, unsigned long long a, unsigned long long b = 0)
{
    char buf[200];
    std::snprintf(buf, sizeof buf, fmt, a, b);
    return buf;
}

} // namespace

bool checkFatBootSector(const uint8_t* sector, size_t length, uint64_t volumeBytes, FatLayout& layout,
                        std::string& problem)
{
    // The length test comes before the first field is read.
    ByteView b(sector, length);
    if (length < kBootSectorReadSize) {
        problem = "the boot sector is shorter than 512 bytes";
        return false;
    }
    if (b.u8(bpb::Signature) != 0x55 || b.u8(bpb::Signature + 1) != 0xAA) {
        problem = "no boot signature 0x55 0xAA at offset 510";
        return false;
    }
    const uint32_t bps = b.u16(bpb::BytsPerSec);
    if (bps != 512 && bps != 1024 && bps != 2048 && bps != 4096) {
        problem = format("bytes per sector is %llu, not 512, 1024, 2048 or 4096", bps);
        return false;
    }
    // A single byte, so the values that pass are 1, 2, 4 and so on up to 128. Zero is refused as
    // well, which makes the division by spc below possible.
    const uint32_t spc = b.u8(bpb::SecPerClus);
    if (!isPowerOfTwo(spc)) {
        problem = format("sectors per cluster is %llu, not a power of two", spc);
        return false;
    }
    const uint32_t reserved = b.u16(bpb::RsvdSecCnt);
    if (reserved < 1) {
        problem = "the reserved sector count is 0";
        return false;
    }
    const uint32_t numFats = b.u8(bpb::NumFATs);
    if (numFats < 1) {
        problem = "the number of FATs is 0";
        return false;
    }
    // As the Linux driver reads it: a 16-bit FAT size of 0 with a 32-bit one marks FAT32;
    // otherwise the volume has a fixed root region and its cluster count tells FAT12 from FAT16.
    const uint32_t fatSize16 = b.u16(bpb::FATSz16);
    const bool fat32 = fatSize16 == 0;
    const uint32_t fatSize = fat32 ? b.u32(bpb::FATSz32) : fatSize16;
    if (fatSize == 0) {
        problem = "the sectors per FAT (offsets 22 and 36) are 0";
        return false;
    }
    const uint32_t rootEntries = b.u16(bpb::RootEntCnt);
    if (fat32 && rootEntries != 0) {
        problem = format("a FAT32 layout with a root entry count of %llu, not 0", rootEntries);
        return false;
    }
    // A root entry takes 32 bytes and the region must fill whole sectors: 512 entries are 16384
    // bytes, or 32 sectors of 512, while 100 entries (3200 bytes) are refused.
    if (!fat32 && (rootEntries == 0 || rootEntries * 32 % bps != 0)) {
        problem = format("the root entry count is %llu, not a non-zero number of whole %llu-byte sectors",
                         rootEntries, bps);
        return false;
    }
    const uint32_t rootDirSectors = rootEntries * 32 / bps;
    // FAT32 keeps the count at offset 32; a small volume may have only the 16-bit one.
    const uint32_t total16 = b.u16(bpb::TotSec16);
    const uint32_t total32 = b.u32(bpb::TotSec32);
    // Either field may be 0, meaning that the other one counts; if both are filled in they must
    // agree.
    if (total16 != 0 && total32 != 0 && total16 != total32) {
        problem = format("the 16-bit total sector count %llu (offset 19) and the 32-bit one %llu (offset 32) disagree",
                         total16, total32);
        return false;
    }
    const uint32_t total = total32 != 0 ? total32 : total16;
    if (total == 0) {
        problem = "the total sector count (offsets 19 and 32) is 0";
        return false;
    }
    // Multiplied in 64 bits, as a 32-bit sector count times the sector size can exceed 32 bits.
    if (static_cast<uint64_t>(total) * bps > volumeBytes) {
        problem = format("the total sector count %llu reaches beyond the end of the volume (%llu bytes)", total,
                         volumeBytes);
        return false;
    }
    // In sectors from the start of the volume: the reserved sectors, all FAT copies, then the
    // fixed root region, which is 0 sectors on FAT32. Testing it against total also keeps the next
    // subtraction from wrapping.
    const uint64_t dataStart =
        static_cast<uint64_t>(reserved) + static_cast<uint64_t>(numFats) * fatSize + rootDirSectors;
    if (dataStart >= total) {
        problem = "the FATs and the root region reach beyond the total sector count: no data region";
        return false;
    }
    // Sectors left over at the end that do not fill a cluster are dropped: 1003 data sectors at 4
    // per cluster give 250 clusters.
    const uint64_t clusters = (total - dataStart) / spc;
    if (clusters < 1) {
        problem = "the data region holds no cluster";
        return false;
    }
    // The cluster count decides only between FAT12 and FAT16; a FAT32 layout stays FAT32 however
    // few clusters it has.
    const FatType type = fat32 ? FatType::Fat32 : clusters < kMinFat16Clusters ? FatType::Fat12 : FatType::Fat16;
    // Cluster numbers from the type's bad-cluster mark on are marks, not clusters.
    const uint64_t most = type == FatType::Fat32 ? kMaxFat32Clusters : kMaxFat16Clusters;
    if (clusters > most) {
        problem = format(fat32 ? "the data region holds %llu clusters, more than FAT32 can number (%llu)"
                               : "the data region holds %llu clusters, more than FAT16 can number (%llu)",
                         clusters, most);
        return false;
    }
    // Entries 0 and 1 stand for no cluster, hence the 2 extra. On FAT32 a 512-byte sector holds
    // 128 entries, enough for 126 clusters; 127 need a second sector.
    if (fatEntriesIn(type, static_cast<uint64_t>(fatSize) * bps) < clusters + 2) {
        problem = format("a FAT of %llu sectors is too small for %llu clusters", fatSize, clusters);
        return false;
    }
    const uint32_t root = fat32 ? b.u32(bpb::RootClus) : 0;
    // With numbering from 2, the last valid cluster is clusters + 1.
    if (fat32 && (root < 2 || root > clusters + 1)) {
        problem = format("the root cluster %llu is outside the data region (2 .. %llu)", root, clusters + 1);
        return false;
    }
    // Only FAT32 can switch mirroring off; FAT12/16 keep every copy the same.
    const uint32_t extFlags = fat32 ? b.u16(bpb::ExtFlags) : 0;
    // Bit 7 set means that only one FAT copy is in use, and the low four bits say which, counted
    // from 0. A value of 0x0081 names the second copy and so needs at least two FATs.
    const bool mirrored = (extFlags & 0x80) == 0;
    const uint32_t activeFat = extFlags & 0x0F;
    if (!mirrored && activeFat >= numFats) {
        problem = format("FAT mirroring is off and the active FAT is copy %llu, but the volume has %llu", activeFat,
                         numFats);
        return false;
    }
    // Filled in only after every check has passed, so a refused sector leaves the caller's layout
    // as it was.
    layout.type = type;
    layout.bytesPerSector = bps;
    layout.sectorsPerCluster = spc;
    layout.reservedSectors = reserved;
    layout.numFats = numFats;
    layout.sectorsPerFat = fatSize;
    layout.rootCluster = root;
    layout.rootEntryCount = rootEntries;
    layout.rootDirSectors = rootDirSectors;
    layout.totalSectors = total;
    layout.fsInfoSector = fat32 ? b.u16(bpb::FSInfo) : 0;
    layout.clusterCount = static_cast<uint32_t>(clusters);
    layout.mirrored = mirrored;
    layout.activeFat = mirrored ? 0 : activeFat;
    return true;
}

std::string fatTypeName(const uint8_t* sector, size_t length)
{
    ByteView b(sector, length);
    if (length < kBootSectorReadSize || b.u8(bpb::Signature) != 0x55 || b.u8(bpb::Signature + 1) != 0xAA)
        return {};
    const uint32_t bps = b.u16(bpb::BytsPerSec);
    const uint32_t spc = b.u8(bpb::SecPerClus);
    const uint32_t reserved = b.u16(bpb::RsvdSecCnt);
    const uint32_t numFats = b.u8(bpb::NumFATs);
    // Besides weeding out sectors that are not FAT, this rules out zero divisors for the
    // calculations below.
    if ((bps != 512 && bps != 1024 && bps != 2048 && bps != 4096) || !isPowerOfTwo(spc) || reserved == 0
        || numFats == 0)
        return {};
    // The FAT32 layout is what marks FAT32 (as the Linux driver reads it), whatever the cluster count.
    if (b.u16(bpb::RootEntCnt) == 0 && b.u16(bpb::FATSz16) == 0 && b.u32(bpb::FATSz32) != 0)
        return "FAT32";
    // Rounded up to whole sectors, where checkFatBootSector refuses a root region that does not
    // fill them.
    const uint32_t rootDirSectors = (b.u16(bpb::RootEntCnt) * 32u + bps - 1) / bps;
    const uint64_t fatSize = b.u16(bpb::FATSz16) != 0 ? b.u16(bpb::FATSz16) : b.u32(bpb::FATSz32);
    const uint64_t total = b.u16(bpb::TotSec16) != 0 ? b.u16(bpb::TotSec16) : b.u32(bpb::TotSec32);
    const uint64_t meta = reserved + numFats * fatSize + rootDirSectors;
    // Tested before the subtraction, which is unsigned and would wrap if the metadata were larger
    // than the volume.
    if (fatSize == 0 || total <= meta)
        return {};
    // The same boundary as in the full check: 4084 clusters give FAT12, 4085 give FAT16. No upper
    // limit is applied here.
    const uint64_t clusters = (total - meta) / spc;
    if (clusters < kMinFat16Clusters)
        return "FAT12";
    return "FAT16";
}

} // namespace fat
