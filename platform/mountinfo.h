#pragma once
// Which file systems the system has mounted, and where (from /proc/self/mountinfo).
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

// One line of mountinfo, unescaped.
struct MountEntry {
    long id = 0;                 // the mount's id, unique across mount namespaces
    long parentId = 0;           // the id of the mount it is mounted on
    dev_t device = 0;            // major:minor of the mounted file system
    std::string root;            // the folder of the file system that is mounted (usually "/")
    std::string mountPoint;
    std::string mountOptions;    // per-mount options ("rw,nosuid,nodev,relatime")
    std::string fsType;          // "vfat", "ext4", ...
    std::string source;          // "/dev/sdb1", or whatever the file system names
    std::string superOptions;    // the file system's own options ("rw,fmask=0022,...")
    long sharedGroup = 0;        // its peer group ("shared:N"), 0 when it is not shared
    long masterGroup = 0;        // the peer group it receives mounts and unmounts from ("master:N"), or 0
};

// A FUSE file system on a block device (mount type "fuseblk": exfat-fuse, ntfs-3g).
inline bool isFuseBlockMount(const MountEntry& mount)
{
    return mount.fsType == "fuseblk" || mount.fsType.compare(0, 8, "fuseblk.") == 0;
}

// The non-empty parts of text between separators ("rw,,uid=5" and ',' give "rw", "uid=5").
std::vector<std::string> splitNonEmpty(const std::string& text, char separator);

// Every mount, in the order the system lists them. mountinfo overrides the file read (for tests).
std::vector<MountEntry> readMounts(const std::string& mountinfo = "/proc/self/mountinfo");

// True when a file system of the block device devNumber is mounted. mountPoint (optional)
// receives the first mount point found. mountinfo overrides the file read (for tests).
bool isBlockDeviceMounted(dev_t devNumber, std::string* mountPoint = nullptr,
                          const std::string& mountinfo = "/proc/self/mountinfo");

// The block device a mount's file system lives on: its number (from the mount, or from the
// source's device node where the mount reports an anonymous number) and its node under /dev.
// False when the file system has no block device (tmpfs, proc, 9p, ...).
bool blockDeviceOfMount(const MountEntry& mount, dev_t& device, std::string& devicePath);

// The mount that holds path (an absolute, '/'-separated path): the one whose mount point is the
// longest leading part of it, the last mounted where several share that point. False when none.
bool mountHolding(const std::string& path, MountEntry& mount,
                  const std::string& mountinfo = "/proc/self/mountinfo");

} // namespace platform
