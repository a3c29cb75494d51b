#pragma once
// Partition tables of a whole disk or a whole-disk image: MBR (with its extended partitions) and
// GPT, read with every field checked against the disk, so that a volume inside one can be opened
// through a view limited to its partition. A disk whose first sector is a FAT or exFAT boot
// sector has no table: the volume is the whole disk.
//
// A partition is named by appending "@N" to the disk's path (disk.img@2, /dev/sdb@1), N being
// its number as Linux numbers it (sdb2 is @2; logical MBR partitions count from 5).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

struct Partition {
    unsigned number = 0;      // as Linux numbers it
    uint64_t offset = 0;      // bytes from the start of the disk
    uint64_t size = 0;        // bytes
    std::string type;         // the table's type of it, in words ("Microsoft basic data", "type 0x0C")
    std::string fileSystem;   // "FAT32", "FAT16", "FAT12" or "exFAT" when its first sector says so
};

enum class TableKind { None, Mbr, Gpt };

struct PartitionTable {
    TableKind kind = TableKind::None;
    std::vector<Partition> partitions;   // in number order
};

// Reads length bytes at offset from the start of the disk; false when that fails.
using DiskReader = std::function<bool(uint64_t offset, uint8_t* buffer, size_t length)>;

// The table of a disk of diskBytes. sectorSize is the disk's logical sector size; 0 for an image
// file, which has none: 512 and then 4096 are tried for GPT. False, with problem in words, for a
// table that is damaged or does not fit the disk. A disk holding no table gives kind None.
bool readPartitionTable(const DiskReader& read, uint64_t diskBytes, uint32_t sectorSize, PartitionTable& table,
                        std::string& problem);

// The table of the disk or image at path, opened for reading only. False with problem in words
// when it cannot be read or is damaged.
bool readDiskPartitions(const std::string& path, PartitionTable& table, std::string& problem);

// "FAT32", "FAT16", "FAT12" or "exFAT" when the 512 bytes of sector look like that file system's
// boot sector; else empty.
std::string bootSectorFileSystem(const uint8_t* sector);

// Splits "disk@N" into the disk's path and N (1 to 9999). False (path left whole) when path does
// not end in '@' and a partition number, or names an existing file as it is.
bool splitPartitionSuffix(const std::string& path, std::string& disk, unsigned& number);
// The volume path naming partition number of disk.
std::string partitionPath(const std::string& disk, unsigned number);

// The partition to open: partition wanted (0: the one FAT or exFAT partition of the table).
// False, with problem naming the partitions and how to choose one, when there is no such
// partition or, with wanted 0, several.
bool choosePartition(const PartitionTable& table, unsigned wanted, const std::string& diskPath, Partition& chosen,
                     std::string& problem);

} // namespace platform
