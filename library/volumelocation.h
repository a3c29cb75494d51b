#pragma once
// Folders inside a FAT32 image file or block device that the system has not mounted are written
// "IMAGE::/folder/sub" ("IMAGE::/" for the root). This splits and builds such paths and converts
// them to what the fat/ layer takes.
#include "platform/mountinfo.h"

#include "library/diskinfo.h"

#include <QList>
#include <QString>

#include <string>

struct VolumeLocation {
    QString volume;   // image file or block device path, as given
    QString folder;   // folder inside the volume, '/'-separated, no leading or trailing '/'; empty = root
};

// True when dir has the "IMAGE::/folder" form; location gets its two parts. A plain directory
// (a mounted folder) gives false.
bool parseVolumeLocation(const QString& dir, VolumeLocation& location);

// "IMAGE::/" followed by the folder.
QString volumeLocationText(const VolumeLocation& location);

// The volume path in the file system's encoding, and the folder as UTF-16, for fat/.
std::string volumePathForFat(const VolumeLocation& location);
std::u16string folderPathForFat(const VolumeLocation& location);

// What an image file's or unmounted device's volume tells of itself (its boot record and root
// label); false with the reason when it cannot be read.
bool volumeDiskInfo(const VolumeLocation& volume, DiskInfo& info, QString& error);

// A FAT or exFAT volume in one partition of a whole-disk image or device.
struct PartitionVolume {
    QString path;         // "disk.img@2", which the engine opens at that partition
    unsigned number = 0;  // the partition's number, as Linux numbers it
    QString fileSystem;   // "FAT32", "exFAT", ...
    quint64 size = 0;     // bytes
};
// The volumes of disk when it has a partition table with more than one of them, for the user to
// choose from; empty otherwise (no table, a damaged one, or one volume, which disk itself opens).
QList<PartitionVolume> partitionVolumes(const QString& disk);

// Which kind of place a folder the user or the command line named is, parsed once.
enum class LocationKind {
    Invalid,   // neither a folder of a mounted file system nor an image or device
    Volume,    // a folder inside an image file or an unmounted block device
    Mounted,   // a folder of a mounted file system
};

struct FolderLocation {
    LocationKind kind = LocationKind::Invalid;
    // Volume: the volume and the folder for the engine. Mounted: the block device the file
    // system lives on (empty when it has none) and the folder inside that file system.
    VolumeLocation volume;
    // Mounted: the folder as the system shows it, its mount point and how it is mounted.
    QString path;
    QString mountPoint;
    platform::MountEntry mount;

    bool isMounted() const { return kind == LocationKind::Mounted; }
    // The folder under another mount point of the same file system (after it was mounted again).
    QString pathUnder(const QString& newMountPoint) const;
};

// Whether the system's driver of a mount is one of those that can hold a FAT32 volume.
bool isFatMount(const platform::MountEntry& mount);
// Whether it may hold an exFAT volume: the kernel's exfat, or a FUSE driver on a block device
// (exfat-fuse; ntfs-3g mounts with the same type, so only the volume itself can tell).
bool mayBeExfatMount(const platform::MountEntry& mount);

// "IMAGE::/folder" is a folder inside a volume; an existing folder is a mounted folder, found
// under its mount point; any other existing path (an image file, a block device) is the root of
// that volume.
FolderLocation locateFolder(const QString& dir);
