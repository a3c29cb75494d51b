#pragma once
// Test helpers for exFAT: mkfs.exfat (exfatprogs) makes the images, the FUSE driver of
// exfat-fuse (an independent implementation) fills and reads them through a loop device, and
// fsck.exfat checks them. Root only (loop devices).
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Makes an exFAT image of sizeBytes at path (extra mkfs.exfat arguments such as {"-c","4K"}).
// sectorBytes other than 512: formatted through a loop device of that logical block size (root
// only), as mkfs.exfat takes the sector size from the device.
bool makeExfatImage(const std::string& path, const std::vector<std::string>& mkfsArgs = {},
                    uint64_t sizeBytes = 64ull << 20, uint32_t sectorBytes = 512);

// True when this machine can mount exFAT images through FUSE (root, losetup, /dev/fuse).
bool canMountExfat();

// The image mounted through exfat-fuse for the object's lifetime (or until unmount()).
class ExfatMount {
public:
    // options: exfat-fuse's -o options ("noexec,umask=027"); none when empty.
    explicit ExfatMount(const std::string& img, const std::string& options = {});
    ~ExfatMount();
    ExfatMount(const ExfatMount&) = delete;
    ExfatMount& operator=(const ExfatMount&) = delete;
    bool ok() const { return _mounted; }
    // A path inside the volume ("Music/a.mp3" or "/Music/a.mp3").
    std::string path(const std::string& inside) const;
    void write(const std::string& inside, const std::string& content) const;
    void makeDir(const std::string& inside) const;
    void remove(const std::string& inside) const;
    std::string read(const std::string& inside) const;
    // Folder entries in the order the driver lists them (its readdir keeps the on-disk order).
    std::vector<std::string> list(const std::string& inside) const;
    const std::string& loopDevice() const { return _loop; }
    // Unmounts and detaches; the image then holds everything written.
    bool unmount();

private:
    std::string _dir;
    std::string _loop;
    bool _mounted = false;
};

// fsck.exfat -n: true when clean; output gets its report.
bool fsckExfatClean(const std::string& img, std::string* output = nullptr);

} // namespace testsupport
