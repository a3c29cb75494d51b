/*
 * Finds the partitions of a disk or image and picks the one to work on. readPartitionTable reads
 * sector 0, leaves a plain FAT or exFAT volume alone, and otherwise has readMbr follow the MBR,
 * its chain of logical partitions or the GPT it announces. Each partition goes through add, which
 * checks its place against the disk before sectors become bytes. The table is then checked for
 * overlaps, each partition's boot sector is probed for a file system, and choosePartition uses
 * that result. Data is read only through the DiskReader passed in, by byte offset and length.
 */
#include "platform/partition_table.h"

#include "platform/crc32.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace platform {
namespace {

// Sector 0, the extended boot records and the boot sectors are read as 512 bytes, whatever the
// disk's own sector size.
constexpr size_t kSector = 512;

// MBR (sector 0, and every extended boot record).
namespace mbr {
constexpr size_t Entries = 446;     // four 16-byte entries
constexpr size_t EntrySize = 16;
constexpr size_t Status = 0;        // 0x00 or 0x80 (bootable)
constexpr size_t Type = 4;
constexpr size_t FirstLba = 8;
constexpr size_t SectorCount = 12;
constexpr size_t Signature = 510;   // 0x55 0xAA
constexpr uint8_t TypeGptProtective = 0xEE;
// Bounds the walk along the extended boot records.
constexpr unsigned MaxLogical = 128;
} // namespace mbr

// GPT header (at LBA 1) and its partition entries.
namespace gpt {
constexpr size_t Signature = 0;     // "EFI PART"
constexpr size_t HeaderSize = 12;
constexpr size_t HeaderCrc = 16;
constexpr size_t MyLba = 24;
constexpr size_t FirstUsable = 40;
constexpr size_t LastUsable = 48;
constexpr size_t EntriesLba = 72;
constexpr size_t EntryCount = 80;
constexpr size_t EntrySize = 84;
constexpr size_t EntriesCrc = 88;
constexpr uint32_t MinHeaderSize = 92;
constexpr uint32_t MaxEntrySize = 4096;
// Limits the memory that a count read from the disk can claim. The usual 128 entries of 128 bytes
// take 16384 bytes.
constexpr uint64_t MaxEntryBytes = 1u << 20;
// Fields of one entry.
constexpr size_t TypeGuid = 0;
constexpr size_t FirstLba = 32;
constexpr size_t LastLba = 40;   // inclusive
} // namespace gpt

// Boot sector fields that tell a FAT or exFAT volume.
namespace boot {
constexpr size_t Jump = 0;
constexpr size_t ExfatName = 3;   // "EXFAT   "
constexpr size_t BytesPerSector = 11;
constexpr size_t SectorsPerCluster = 13;
constexpr size_t ReservedSectors = 14;
constexpr size_t NumFats = 16;
constexpr size_t RootEntries = 17;
constexpr size_t TotalSectors16 = 19;
constexpr size_t FatSize16 = 22;
constexpr size_t TotalSectors32 = 32;
constexpr size_t FatSize32 = 36;
constexpr size_t Signature = 510;
} // namespace boot

// Put together byte by byte, so neither the machine's byte order nor the alignment of p matters;
// le32 and le64 work likewise.
uint16_t le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16)
        | (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t le64(const uint8_t* p)
{
    return static_cast<uint64_t>(le32(p)) | (static_cast<uint64_t>(le32(p + 4)) << 32);
}

bool hasBootSignature(const uint8_t* sector)
{
    return sector[mbr::Signature] == 0x55 && sector[mbr::Signature + 1] == 0xAA;
}

std::string number(uint64_t n)
{
    return std::to_string(n);
}

// A larger unit is used only where it divides the size exactly: 1048576 gives "1 MiB", 1572864
// gives "1536 KiB" and 1000 gives "1000 bytes".
std::string sizeText(uint64_t bytes)
{
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0)
        return number(bytes >> 20) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0)
        return number(bytes >> 10) + " KiB";
    return number(bytes) + " bytes";
}

std::string hexByte(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFF);
    return text;
}

// A partition's place against the disk: empty when it lies inside, else why not. first and count
// are in sectors, as the table has them; the products are checked before they are made.
std::string placeProblem(unsigned n, uint64_t first, uint64_t count, uint32_t sectorSize, uint64_t diskBytes)
{
    const uint64_t diskSectors = diskBytes / sectorSize;
    if (count == 0 || first == 0)
        return "partition " + number(n) + " of the table is empty or starts in sector 0";
    // first is compared before it is subtracted, so the difference cannot wrap. On a disk of 1000
    // sectors, first 900 with count 100 fits, and count 101 does not.
    if (first >= diskSectors || count > diskSectors - first) {
        return "partition " + number(n) + " lies past the end of the disk (sectors " + number(first) + " to "
            + number(first + count - 1) + "; the disk has " + number(diskSectors) + " sectors of " + number(sectorSize)
            + " bytes)";
    }
    return {};
}

bool add(PartitionTable& table, unsigned n, uint64_t first, uint64_t count, uint32_t sectorSize, uint64_t diskBytes,
         std::string type, std::string& problem)
{
    // Must come before the multiplications below: once the partition is known to lie on the disk,
    // its byte offset and size cannot overflow. fileSystem starts empty, and readPartitionTable
    // fills it later.
    problem = placeProblem(n, first, count, sectorSize, diskBytes);
    if (!problem.empty())
        return false;
    table.partitions.push_back(Partition{n, first * sectorSize, count * sectorSize, std::move(type), {}});
    return true;
}

// Types of a partition that is only a container for logical partitions.
bool isExtended(uint8_t type)
{
    return type == 0x05 || type == 0x0F || type == 0x85;
}

// The logical partitions in the extended partition from sector start of count sectors: a chain
// of extended boot records, each naming one logical partition (relative to itself) and the next
// record (relative to the extended partition's start).
bool readLogical(const DiskReader& read, uint64_t start, uint64_t count, uint64_t diskBytes, PartitionTable& table,
                 std::string& problem)
{
    uint64_t record = start;
    // Logical partitions count from 5, because 1 to 4 belong to the four entries of the MBR.
    for (unsigned n = 5;; ++n) {
        if (n - 5 >= mbr::MaxLogical) {
            problem = "the extended partition's chain of logical partitions does not end";
            return false;
        }
        std::array<uint8_t, kSector> sector{};
        if (!read(record * kSector, sector.data(), sector.size())) {
            problem = "cannot read the extended boot record at sector " + number(record);
            return false;
        }
        if (!hasBootSignature(sector.data())) {
            problem = "the extended boot record at sector " + number(record) + " is damaged (no 0x55AA signature)";
            return false;
        }
        const uint8_t* logical = sector.data() + mbr::Entries;
        const uint8_t* next = logical + mbr::EntrySize;
        const uint8_t type = logical[mbr::Type];
        // An empty first entry adds no partition, but the chain goes on and the number n is used
        // up.
        if (type != 0) {
            // A record at sector 12288 whose entry says 2048 puts the partition at sector 14336.
            // The sums are made in 64 bits, so the 32-bit values from the disk cannot wrap.
            const uint64_t first = record + le32(logical + mbr::FirstLba);
            const uint64_t sectors = le32(logical + mbr::SectorCount);
            // The subtraction is reached only with first inside the extended partition, so it
            // stays above 0.
            if (first < start || first >= start + count || sectors > start + count - first) {
                problem = "logical partition " + number(n) + " lies outside its extended partition";
                return false;
            }
            if (!add(table, n, first, sectors, kSector, diskBytes, "type " + hexByte(type), problem))
                return false;
        }
        // An empty second entry marks the last record of the chain.
        if (next[mbr::Type] == 0)
            return true;
        // Counted from the start of the extended partition and not from this record: with start
        // 2048, an offset of 10240 leads to sector 12288.
        const uint64_t offset = le32(next + mbr::FirstLba);
        // Each record lies further on than the one before, which also ends any loop.
        if (start + offset <= record || offset >= count) {
            problem = "the extended partition's chain of logical partitions is damaged";
            return false;
        }
        record = start + offset;
    }
}

// The first three groups are stored little-endian and the last eight bytes in written order: the
// bytes A2 A0 D0 EB E5 B9 33 44 print as EBD0A0A2-B9E5-4433.
std::string guidText(const uint8_t* g)
{
    char text[40];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", le32(g), le16(g + 4),
                  le16(g + 6), g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
    return text;
}

// A type that is not in the list is shown by its GUID.
std::string gptTypeName(const uint8_t* guid)
{
    const std::string text = guidText(guid);
    static const std::pair<const char*, const char*> known[] = {
        {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "Microsoft basic data"},
        {"C12A7328-F81F-11D2-BA4B-00A0C93EC93B", "EFI system"},
        {"0FC63DAF-8483-4772-8E79-3D69D8477DE4", "Linux filesystem"},
        {"0657FD6D-A4AB-43C4-84E5-0933C84B4F4F", "Linux swap"},
        {"E3C9E316-0B5C-4DB8-817D-F92DF00215AE", "Microsoft reserved"},
    };
    for (const auto& [guid, name] : known)
        if (text == guid)
            return name;
    return "type " + text;
}

// The GPT whose header is at sector 1 of sectorSize bytes. False with problem when it is damaged;
// found false when there is no header there at all.
bool readGpt(const DiskReader& read, uint64_t diskBytes, uint32_t sectorSize, PartitionTable& table, bool& found,
             std::string& problem)
{
    found = false;
    // A GPT needs at least the MBR, its header and one sector of entries.
    if (diskBytes / sectorSize < 3)
        return true;
    std::vector<uint8_t> header(sectorSize);
    // Sector 1 begins at byte sectorSize, so a wrong guess at the sector size looks in the wrong
    // place and normally finds no signature.
    if (!read(sectorSize, header.data(), header.size())) {
        problem = "cannot read the GPT header";
        return false;
    }
    // No signature is no error: found stays false and readMbr may try the other sector size.
    if (std::memcmp(header.data() + gpt::Signature, "EFI PART", 8) != 0)
        return true;
    found = true;
    const uint32_t headerSize = le32(header.data() + gpt::HeaderSize);
    // The lower bound covers the last field read here, 4 bytes at offset 88; the upper bound keeps
    // the checksum inside the buffer.
    if (headerSize < gpt::MinHeaderSize || headerSize > sectorSize) {
        problem = "the GPT header is damaged (its size, " + number(headerSize) + " bytes, is impossible)";
        return false;
    }
    const uint32_t storedCrc = le32(header.data() + gpt::HeaderCrc);
    // The checksum is defined with its own field set to zero, so the stored value has to be taken
    // out first.
    std::memset(header.data() + gpt::HeaderCrc, 0, 4);
    if (crc32(header.data(), headerSize) != storedCrc) {
        problem = "the GPT header is damaged (its CRC32 checksum does not match)";
        return false;
    }
    const uint64_t diskSectors = diskBytes / sectorSize;
    const uint64_t firstUsable = le64(header.data() + gpt::FirstUsable);
    const uint64_t lastUsable = le64(header.data() + gpt::LastUsable);
    const uint64_t entriesLba = le64(header.data() + gpt::EntriesLba);
    const uint32_t count = le32(header.data() + gpt::EntryCount);
    const uint32_t entrySize = le32(header.data() + gpt::EntrySize);
    // The header names the sector it lies in, and this one was read from sector 1. The checksum
    // shows only that the header is intact, so its values are still compared with this disk.
    if (le64(header.data() + gpt::MyLba) != 1 || firstUsable > lastUsable || lastUsable >= diskSectors) {
        problem = "the GPT header does not fit this disk (it describes sectors " + number(firstUsable) + " to "
            + number(lastUsable) + "; the disk has " + number(diskSectors) + ")";
        return false;
    }
    // The product is made in 64 bits, so a huge count cannot wrap to a small size that passes.
    if (entrySize < 128 || entrySize > gpt::MaxEntrySize || entrySize % 128 != 0
        || static_cast<uint64_t>(count) * entrySize > gpt::MaxEntryBytes) {
        problem = "the GPT header is damaged (" + number(count) + " partition entries of " + number(entrySize)
            + " bytes)";
        return false;
    }
    const uint64_t entryBytes = static_cast<uint64_t>(count) * entrySize;
    // Compared in bytes against the room from entriesLba to the end of the disk. With 512-byte
    // sectors, 16384 bytes of entries at sector 2 fill sectors 2 to 33.
    if (entriesLba < 2 || entriesLba >= diskSectors || entryBytes > (diskSectors - entriesLba) * sectorSize) {
        problem = "the GPT's partition entries lie outside the disk";
        return false;
    }
    std::vector<uint8_t> entries(static_cast<size_t>(entryBytes));
    // A count of 0 leaves nothing to read; the checksum is then taken over no bytes.
    if (!entries.empty() && !read(entriesLba * sectorSize, entries.data(), entries.size())) {
        problem = "cannot read the GPT's partition entries";
        return false;
    }
    if (crc32(entries.data(), entries.size()) != le32(header.data() + gpt::EntriesCrc)) {
        problem = "the GPT's partition entries are damaged (their CRC32 checksum does not match)";
        return false;
    }
    static const uint8_t unused[16] = {};
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = entries.data() + static_cast<size_t>(i) * entrySize;
        // An all-zero type marks an unused entry. It is skipped but keeps its number, so entries 1
        // and 3 stay partitions 1 and 3 when 2 is unused.
        if (std::memcmp(e + gpt::TypeGuid, unused, sizeof unused) == 0)
            continue;
        const unsigned n = i + 1;
        const uint64_t first = le64(e + gpt::FirstLba);
        const uint64_t last = le64(e + gpt::LastLba);
        // Tested before the length is computed, since last - first would wrap. The last sector is
        // included, so sectors 2048 to 4095 make 2048 sectors.
        if (last < first) {
            problem = "partition " + number(n) + " of the GPT ends before it starts";
            return false;
        }
        if (!add(table, n, first, last - first + 1, sectorSize, diskBytes, gptTypeName(e + gpt::TypeGuid), problem))
            return false;
        // add has compared the partition with the disk; this narrower test keeps it off the header
        // and the entries.
        if (first < firstUsable || last > lastUsable) {
            problem = "partition " + number(n) + " lies outside the GPT's usable sectors";
            return false;
        }
    }
    table.kind = TableKind::Gpt;
    return true;
}

// Reads the four entries of sector 0. True with table left as it came means that the sector holds
// no partition table; false means a table that cannot be used, with the cause in problem.
bool readMbr(const DiskReader& read, const uint8_t* sector, uint64_t diskBytes, uint32_t sectorSize,
             PartitionTable& table, std::string& problem)
{
    bool anyEntry = false;
    for (size_t i = 0; i < 4; ++i) {
        // Other data that ends in the same signature is unlikely to have 0x00 or 0x80 in all four
        // status bytes.
        const uint8_t status = sector[mbr::Entries + i * mbr::EntrySize + mbr::Status];
        if (status != 0x00 && status != 0x80)
            return true;   // not a partition table: no table
        anyEntry = anyEntry || sector[mbr::Entries + i * mbr::EntrySize + mbr::Type] != 0;
    }
    // Four empty entries are what the boot code area of a damaged file system's boot sector
    // holds, too: no table, so that the file system's own checks tell what is wrong.
    if (!anyEntry)
        return true;
    // The whole MBR is searched for a protective entry before any partition is added, so a GPT
    // takes precedence over other MBR entries beside it.
    for (size_t i = 0; i < 4; ++i) {
        if (sector[mbr::Entries + i * mbr::EntrySize + mbr::Type] != mbr::TypeGptProtective)
            continue;
        // A GPT disk; an image has no sector size of its own, so both common ones are tried.
        for (const uint32_t size : sectorSize ? std::vector<uint32_t>{sectorSize} : std::vector<uint32_t>{512, 4096}) {
            bool found = false;
            // A damaged GPT ends the search at once; only a missing header leads on to the next
            // size.
            if (!readGpt(read, diskBytes, size, table, found, problem))
                return false;
            if (found)
                return true;
        }
        problem = "its MBR announces a GPT, but there is no GPT header";
        return false;
    }
    // MBR entries count in the disk's own sectors; without a known size they are taken as 512
    // bytes.
    const uint32_t mbrSector = sectorSize ? sectorSize : static_cast<uint32_t>(kSector);
    for (unsigned n = 1; n <= 4; ++n) {
        const uint8_t* e = sector + mbr::Entries + (n - 1) * mbr::EntrySize;
        const uint8_t type = e[mbr::Type];
        if (type == 0)
            continue;
        const uint64_t first = le32(e + mbr::FirstLba);
        const uint64_t count = le32(e + mbr::SectorCount);
        // The extended partition itself is not listed, only the logical ones inside it. Its place
        // is checked here because it does not pass through add.
        if (isExtended(type)) {
            problem = placeProblem(n, first, count, mbrSector, diskBytes);
            if (!problem.empty())
                return false;
            // readLogical turns sectors into bytes with kSector, so another sector size would lead
            // it to wrong places.
            if (mbrSector != kSector) {
                problem = "partition " + number(n) + " is an extended partition on a disk of " + number(mbrSector)
                    + "-byte sectors, which this program does not read";
                return false;
            }
            if (!readLogical(read, first, count, diskBytes, table, problem))
                return false;
            continue;
        }
        if (!add(table, n, first, count, mbrSector, diskBytes, "type " + hexByte(type), problem))
            return false;
    }
    table.kind = TableKind::Mbr;
    return true;
}

// Gives, for example, "1 (FAT32, 100 MiB at byte 1048576, type 0x0C)".
std::string describe(const Partition& p)
{
    return number(p.number) + " (" + (p.fileSystem.empty() ? std::string("no FAT file system") : p.fileSystem) + ", "
        + sizeText(p.size) + " at byte " + number(p.offset) + ", " + p.type + ")";
}

std::string listing(const std::vector<Partition>& partitions)
{
    std::string text;
    for (const Partition& p : partitions)
        text += (text.empty() ? "" : ", ") + describe(p);
    return text;
}

} // namespace

// Names the file system that a boot sector describes, or gives an empty text when the fields make
// no sense for one. s must point to at least 512 bytes.
std::string bootSectorFileSystem(const uint8_t* s)
{
    if (!hasBootSignature(s))
        return {};
    // exFAT has to be recognised by name before the FAT checks: it keeps zeros where FAT stores
    // its sector and cluster sizes, so they would refuse it.
    if (std::memcmp(s + boot::ExfatName, "EXFAT   ", 8) == 0)
        return "exFAT";
    if (s[boot::Jump] != 0xEB && s[boot::Jump] != 0xE9)
        return {};
    const uint32_t bytesPerSector = le16(s + boot::BytesPerSector);
    const uint32_t perCluster = s[boot::SectorsPerCluster];
    const uint32_t reserved = le16(s + boot::ReservedSectors);
    const uint32_t fats = s[boot::NumFats];
    // A power of two has a single bit set, so 8 & 7 is 0 while 6 & 5 is 4.
    const bool powerOfTwo = perCluster != 0 && (perCluster & (perCluster - 1)) == 0;
    if (bytesPerSector < 512 || bytesPerSector > 4096 || (bytesPerSector & (bytesPerSector - 1)) != 0 || !powerOfTwo
        || reserved == 0 || fats == 0)
        return {};
    const uint32_t fatSize16 = le16(s + boot::FatSize16);
    // FAT32 leaves the 16-bit size at 0 and uses the 32-bit one; with both at 0 there is no FAT at
    // all.
    if (fatSize16 == 0)
        return le32(s + boot::FatSize32) != 0 ? "FAT32" : std::string();
    // FAT12 and FAT16 are told apart by their count of clusters.
    const uint64_t total = le16(s + boot::TotalSectors16) ? le16(s + boot::TotalSectors16) : le32(s + boot::TotalSectors32);
    // Root folder entries take 32 bytes each, rounded up to whole sectors: 224 entries fill 14
    // sectors of 512 bytes.
    const uint64_t rootSectors = (le16(s + boot::RootEntries) * 32ull + bytesPerSector - 1) / bytesPerSector;
    const uint64_t overhead = reserved + static_cast<uint64_t>(fats) * fatSize16 + rootSectors;
    // Also keeps the subtraction below from wrapping.
    if (total <= overhead)
        return {};
    // A floppy of 2880 sectors with 1 reserved, two FATs of 9 and 14 root sectors has an overhead
    // of 33. That leaves 2847 clusters of one sector, so it is FAT12.
    return (total - overhead) / perCluster < 4085 ? "FAT12" : "FAT16";
}

// True without partitions means that no table was recognised, and the caller goes on with the disk
// as one volume. False means a table was announced but is damaged. table is reset first and filled
// only when every check has passed.
bool readPartitionTable(const DiskReader& read, uint64_t diskBytes, uint32_t sectorSize, PartitionTable& table,
                        std::string& problem)
{
    table = PartitionTable();
    problem.clear();
    std::array<uint8_t, kSector> first{};
    if (diskBytes < kSector || !read(0, first.data(), first.size()))
        return true;   // nothing to read a table from: the volume's own checks tell what is wrong
    // A FAT or exFAT boot sector carries the same signature as an MBR, so it is ruled out first;
    // otherwise its boot code would be read as partition entries.
    if (!hasBootSignature(first.data()) || !bootSectorFileSystem(first.data()).empty())
        return true;
    // Collected apart from table, so partitions added before a failure never reach the caller.
    PartitionTable found;
    if (!readMbr(read, first.data(), diskBytes, sectorSize, found, problem))
        return false;
    // In order of offset, comparing neighbours is enough to find an overlap.
    std::sort(found.partitions.begin(), found.partitions.end(),
              [](const Partition& a, const Partition& b) { return a.offset < b.offset; });
    for (size_t i = 1; i < found.partitions.size(); ++i) {
        const Partition& a = found.partitions[i - 1];
        const Partition& b = found.partitions[i];
        // Partitions may touch: one of 1048576 bytes at byte 1048576 allows the next at 2097152.
        if (b.offset < a.offset + a.size) {
            problem = "partitions " + number(a.number) + " and " + number(b.number) + " overlap";
            return false;
        }
    }
    for (Partition& p : found.partitions) {
        std::array<uint8_t, kSector> sector{};
        // A boot sector that cannot be read is no error; the partition stays listed without a file
        // system.
        if (p.size >= kSector && read(p.offset, sector.data(), sector.size()))
            p.fileSystem = bootSectorFileSystem(sector.data());
    }
    // Back to the order of their numbers, in which messages list them.
    std::sort(found.partitions.begin(), found.partitions.end(),
              [](const Partition& a, const Partition& b) { return a.number < b.number; });
    table = std::move(found);
    return true;
}

// Splits "card.img@2" into "card.img" and 2. disk and n are written only when the result is true.
bool splitPartitionSuffix(const std::string& path, std::string& disk, unsigned& n)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        return false;   // a file whose own name ends in "@N"
    const size_t at = path.rfind('@');
    // There must be a file name before the '@' and one to four characters after it, which also
    // keeps value at 9999 or less.
    if (at == std::string::npos || at == 0 || path[at - 1] == '/' || path.size() - at < 2 || path.size() - at > 5)
        return false;
    unsigned value = 0;
    for (size_t i = at + 1; i < path.size(); ++i) {
        if (path[i] < '0' || path[i] > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(path[i] - '0');
    }
    // With leading zeros refused, each partition has one spelling, the one partitionPath writes.
    if (value == 0 || path[at + 1] == '0')
        return false;
    disk = path.substr(0, at);
    n = value;
    return true;
}

std::string partitionPath(const std::string& disk, unsigned n)
{
    return disk + "@" + number(n);
}

// wanted is the partition number the user named, or 0 for none. Without a number the choice is
// made only when exactly one partition holds a known file system; otherwise problem lists what
// there is.
bool choosePartition(const PartitionTable& table, unsigned wanted, const std::string& diskPath, Partition& chosen,
                     std::string& problem)
{
    if (wanted != 0) {
        if (table.kind == TableKind::None) {
            problem = diskPath + " has no partition table; name it without @" + number(wanted);
            return false;
        }
        // A partition named by number is taken even when no file system was recognised on it.
        for (const Partition& p : table.partitions) {
            if (p.number == wanted) {
                chosen = p;
                return true;
            }
        }
        problem = diskPath + " has no partition " + number(wanted) + " (its partitions: "
            + (table.partitions.empty() ? std::string("none") : listing(table.partitions)) + ")";
        return false;
    }
    std::vector<Partition> volumes;
    for (const Partition& p : table.partitions)
        if (!p.fileSystem.empty())
            volumes.push_back(p);
    if (volumes.size() == 1) {
        chosen = volumes.front();
        return true;
    }
    const std::string kind = table.kind == TableKind::Gpt ? "GPT" : "MBR";
    if (volumes.empty()) {
        problem = diskPath + " holds no FAT file system: its " + kind + " partition table has "
            + (table.partitions.empty() ? std::string("no partitions") : "no FAT or exFAT partition (partitions: "
                                                                           + listing(table.partitions) + ")");
        return false;
    }
    std::string names;
    // With volumes 1, 2 and 5 of card.img this gives "card.img@1, card.img@2 or card.img@5".
    for (size_t i = 0; i < volumes.size(); ++i)
        names += (i == 0 ? "" : i + 1 == volumes.size() ? " or " : ", ") + partitionPath(diskPath, volumes[i].number);
    problem = diskPath + " has several FAT and exFAT partitions: " + listing(volumes) + "; name one as " + names;
    return false;
}

} // namespace platform
