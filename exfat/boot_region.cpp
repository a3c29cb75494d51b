/*
 * Decides whether a run of bytes is a sound exFAT boot region and turns its fields into a Layout.
 * The tests for signature and sector size need just the start of the boot sector and come first,
 * because the offsets of the later sectors depend on that size. The full check then goes from
 * single fields to limits that combine several of them, and last to the other sectors and the
 * checksum. It stops at the first failure.
 */
#include "exfat/boot_region.h"

#include "exfat/checksums.h"
#include "exfat/format.h"
#include "fat/le_bytes.h"

#include <cstring>

namespace exfat {

bool looksLikeExfat(const uint8_t* sector, size_t length)
{
    static const uint8_t jump[3] = {0xEB, 0x76, 0x90};
    // The length test stands first so that neither comparison reads past a short buffer.
    return length >= 512 && std::memcmp(sector + boot::JumpBoot, jump, 3) == 0
        && std::memcmp(sector + boot::FileSystemName, "EXFAT   ", 8) == 0;
}

uint32_t claimedSectorSize(const uint8_t* sector, size_t length)
{
    if (length <= boot::BytesPerSectorShift)
        return 0;
    const uint8_t shift = sector[boot::BytesPerSectorShift];
    // A shift of 9 gives 512 and 12 gives 4096. Testing the range first also keeps a large byte
    // from causing an undefined shift.
    return shift >= 9 && shift <= 12 ? (1u << shift) : 0;
}

bool checkBootRegion(const uint8_t* region, size_t length, uint64_t volumeBytes, Layout& layout,
                     std::string& problem)
{
    auto fail = [&](const std::string& what) {
        problem = what;
        return false;
    };
    if (!looksLikeExfat(region, length))
        return fail("no exFAT boot sector");
    const uint32_t sectorSize = claimedSectorSize(region, length);
    if (sectorSize == 0)
        return fail("bytes per sector shift outside 9..12");
    // Past this test all 12 sectors can be read; at 512 bytes each that takes 6144 bytes.
    if (length < static_cast<size_t>(sectorSize) * kBootRegionSectors)
        return fail("the boot region is cut short");
    if (region[boot::BootSignature] != 0x55 || region[boot::BootSignature + 1] != 0xAA)
        return fail("boot signature is not 55 AA");
    for (size_t i = 0; i < boot::MustBeZeroLength; ++i)
        if (region[boot::MustBeZero + i] != 0)
            return fail("the must-be-zero bytes of the boot sector are not zero");

    // Filled apart from the caller's layout, which is assigned only after the last check.
    Layout l;
    l.bytesPerSector = sectorSize;
    const uint8_t clusterShift = region[boot::SectorsPerClusterShift];
    // Cluster bytes are 2 to the power of both shifts added, and 25 is the limit: with 512-byte
    // sectors (shift 9) the cluster shift may reach 16. This also keeps clusterBytes() within 32
    // bits.
    if (clusterShift > 25 - region[boot::BytesPerSectorShift])
        return fail("clusters larger than 32 MiB");
    l.sectorsPerCluster = 1u << clusterShift;
    l.volumeSectors = loadLe64(region + boot::VolumeLength);
    l.fatOffset = fat::loadLe32(region + boot::FatOffset);
    l.fatLength = fat::loadLe32(region + boot::FatLength);
    l.clusterHeapOffset = fat::loadLe32(region + boot::ClusterHeapOffset);
    l.clusterCount = fat::loadLe32(region + boot::ClusterCount);
    l.rootCluster = fat::loadLe32(region + boot::FirstClusterOfRootDirectory);
    l.serialNumber = fat::loadLe32(region + boot::VolumeSerialNumber);
    l.volumeFlags = fat::loadLe16(region + boot::VolumeFlags);
    l.numberOfFats = region[boot::NumberOfFats];
    const uint16_t revision = fat::loadLe16(region + boot::FileSystemRevision);

    if ((revision >> 8) != 1)
        return fail("file system revision " + std::to_string(revision >> 8) + "." + std::to_string(revision & 0xFF)
                    + " is not 1.x");
    if (l.numberOfFats != 1 && l.numberOfFats != 2)
        return fail("number of FATs is not 1 or 2");
    if (l.volumeSectors < (1u << 20) / sectorSize)
        return fail("volume length below 1 MiB");
    // Dividing the device size, rather than multiplying the sector count, avoids overflow with a
    // huge 64-bit count.
    if (l.volumeSectors > volumeBytes / sectorSize)
        return fail("the volume length exceeds the device");
    // The main and the backup boot region take 12 sectors each.
    if (l.fatOffset < 24)
        return fail("the FAT overlaps the boot regions");
    const uint64_t fatEnd = static_cast<uint64_t>(l.fatOffset) + static_cast<uint64_t>(l.fatLength) * l.numberOfFats;
    if (l.clusterCount == 0 || l.clusterCount > 0xFFFFFFF5u)
        return fail("cluster count out of range");
    // Each cluster has a 4-byte FAT entry, and two more precede that of cluster 2: 1000 clusters
    // need 4008 bytes, so 8 sectors of 512.
    if (static_cast<uint64_t>(l.fatLength) * sectorSize < (static_cast<uint64_t>(l.clusterCount) + 2) * 4)
        return fail("the FAT is too short for the cluster count");
    if (l.clusterHeapOffset < fatEnd)
        return fail("the cluster heap overlaps the FAT");
    const uint64_t heapEnd =
        l.clusterHeapOffset + static_cast<uint64_t>(l.clusterCount) * l.sectorsPerCluster;
    if (heapEnd > l.volumeSectors)
        return fail("the cluster heap exceeds the volume");
    if (!l.isCluster(l.rootCluster))
        return fail("the root directory's first cluster is out of range");

    for (uint32_t s = 1; s <= 8; ++s) {
        // Points at the last four bytes of sector s: offset 1020 for s = 1 and 512-byte sectors.
        const uint8_t* sig = region + static_cast<size_t>(s + 1) * sectorSize - 4;
        if (!(sig[0] == 0 && sig[1] == 0 && sig[2] == 0x55 && sig[3] == 0xAA))
            return fail("extended boot sector " + std::to_string(s) + " lacks its signature");
    }
    const uint32_t sum = bootChecksum(region, sectorSize);
    const uint8_t* checksums = region + static_cast<size_t>(kChecksumSector) * sectorSize;
    // The checksum sector repeats the sum to its end, 128 times in 512 bytes, and each copy must
    // match.
    for (uint32_t i = 0; i < sectorSize / 4; ++i)
        if (fat::loadLe32(checksums + 4 * i) != sum)
            return fail("the boot checksum does not match the boot region");
    layout = l;
    return true;
}

} // namespace exfat
