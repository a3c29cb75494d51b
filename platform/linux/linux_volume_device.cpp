// Volumes on Linux: a FAT32 image file or a block device, or a partition of a whole-disk image or
// device (see partition_table.h), seen through a window that starts at the partition and ends
// with it: no read or write leaves the partition.
// - open: open(2); a block device is later reopened with O_EXCL by lock(), which the kernel
//   refuses while the device is mounted or held exclusively by someone else.
// - dismount: a mounted block device is refused (mounted volumes have their own flow), and so
//   is an image file attached to a loop device that is mounted.
// - lock: O_EXCL for a block device; for an image file a non-blocking exclusive flock held
//   until close, so that two processes never write one image at once, and O_EXCL on every loop
//   device attached to it where this user may open one, so that none is mounted meanwhile.
#include "platform/loop_devices.h"
#include "platform/mountinfo.h"
#include "platform/partition_table.h"
#include "platform/volume_device.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <mutex>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// Descriptors handed over by adoptDeviceDescriptor, by path.
std::mutex adoptedLock;
std::map<std::string, int> adoptedDevices;

// A copy of the adopted descriptor of path, or -1 when there is none.
int duplicateAdopted(const std::string& path)
{
    std::lock_guard<std::mutex> guard(adoptedLock);
    const auto it = adoptedDevices.find(path);
    return it == adoptedDevices.end() ? -1 : ::fcntl(it->second, F_DUPFD_CLOEXEC, 0);
}

bool isAdopted(const std::string& path)
{
    std::lock_guard<std::mutex> guard(adoptedLock);
    return adoptedDevices.count(path) != 0;
}

// The partition table of the disk open as fd, of size bytes. False with problem in words (and
// error, errno's value) when it cannot be read or is damaged.
bool readTableAt(int fd, uint64_t size, bool isBlock, const std::string& path, PartitionTable& table,
                 std::string& problem, int& error)
{
    uint32_t logical = 0;   // an image file has no sector size of its own
    if (isBlock) {
        int ss = 0;
        if (::ioctl(fd, BLKSSZGET, &ss) != 0 || ss < 512) {
            error = errno ? errno : EINVAL;
            problem = "cannot read the sector size of " + path + ": " + std::strerror(error);
            return false;
        }
        logical = static_cast<uint32_t>(ss);
    }
    const DiskReader readDisk = [&](uint64_t offset, uint8_t* buffer, size_t length) {
        if (length > size || offset > size - length)
            return false;
        for (size_t done = 0; done < length;) {
            const ssize_t n = ::pread(fd, buffer + done, length - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    };
    if (readPartitionTable(readDisk, size, logical, table, problem))
        return true;
    problem = "the partition table of " + path + " is damaged: " + problem;
    error = EINVAL;
    return false;
}

class LinuxVolumeDevice final : public VolumeDevice {
public:
    ~LinuxVolumeDevice() override { close(); }

    bool open(const std::string& volumePath, bool readOnly) override
    {
        close();
        _detail.clear();
        std::string path = volumePath;
        unsigned wanted = 0;
        if (!splitPartitionSuffix(volumePath, path, wanted))
            path = volumePath;
        _readOnly = readOnly;
        _adopted = isAdopted(path);
        int fd = _adopted ? duplicateAdopted(path) : ::open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
        if (fd < 0)
            return fail(errno);
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            int e = errno;
            ::close(fd);
            return fail(e);
        }
        if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
            ::close(fd);
            return fail(S_ISDIR(st.st_mode) ? EISDIR : ENODEV);
        }
        _fd = fd;
        _path = path;
        _isBlock = S_ISBLK(st.st_mode);
        _devNumber = st.st_rdev;
        if (_isBlock) {
            uint64_t bytes = 0;
            if (::ioctl(_fd, BLKGETSIZE64, &bytes) != 0) {
                int e = errno;
                close();
                return fail(e);
            }
            _size = bytes;
        } else {
            _size = static_cast<uint64_t>(st.st_size);
        }
        _pos = 0;
        return openPartition(wanted);
    }

    bool dismount() override
    {
        _detail.clear();
        if (_fd < 0)
            return fail(EBADF);
        if (_isBlock && isBlockDeviceMounted(_devNumber))
            return fail(EBUSY);
        if (_isBlock && _partition != 0) {
            dev_t number = 0;
            std::string mountPoint;
            if (partitionDevice(number) && isBlockDeviceMounted(number, &mountPoint)) {
                _detail = "its partition " + std::to_string(_partition) + " is mounted at " + mountPoint
                    + "; unmount it first";
                return fail(EBUSY);
            }
        }
        if (!_isBlock) {
            for (const LoopDevice& loop : loopDevicesBackedBy(_fd)) {
                std::vector<dev_t> numbers = loop.partitions;
                numbers.push_back(loop.number);
                for (dev_t number : numbers) {
                    std::string mountPoint;
                    if (isBlockDeviceMounted(number, &mountPoint)) {
                        _detail = "the image is attached to " + loop.path + ", which is mounted at " + mountPoint
                            + "; unmount it (and detach the loop device) first";
                        return fail(EBUSY);
                    }
                }
            }
        }
        return true;
    }

    bool lock() override
    {
        _detail.clear();
        if (_fd < 0)
            return fail(EBADF);
        if (_isBlock && _adopted)
            return true;   // opened exclusively already
        if (_isBlock) {
            int fd = ::open(_path.c_str(), (_readOnly ? O_RDONLY : O_RDWR) | O_EXCL | O_CLOEXEC);
            if (fd < 0)
                return fail(errno);
            ::close(_fd);
            _fd = fd;
            return true;
        }
        if (::flock(_fd, (_readOnly ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0)
            return fail(errno);
        if (_readOnly)
            return true;
        for (const LoopDevice& loop : loopDevicesBackedBy(_fd)) {
            int held = ::open(loop.path.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
            if (held >= 0) {
                _loopHolds.push_back(held);
                continue;
            }
            // A user who may not open the device cannot keep it; it was not mounted a moment
            // ago. One that is held already is mounted somewhere or in someone's use.
            if (errno == EBUSY) {
                _detail = "the image is attached to " + loop.path + ", which is mounted or in use by another program";
                releaseLoopHolds();
                return fail(EBUSY);
            }
        }
        return true;
    }

    bool sectorSize(uint32_t& bytes) override
    {
        if (_fd < 0)
            return fail(EBADF);
        if (_isBlock) {
            int ss = 0;
            if (::ioctl(_fd, BLKSSZGET, &ss) != 0)
                return fail(errno);
            bytes = static_cast<uint32_t>(ss);
            return true;
        }
        // An image file has no geometry of its own: its boot record's bytes per sector.
        uint8_t field[2];
        if (::pread(_fd, field, 2, static_cast<off_t>(_base + 11)) != 2)
            return fail(errno ? errno : EIO);
        bytes = static_cast<uint32_t>(field[0]) | (static_cast<uint32_t>(field[1]) << 8);
        return true;
    }

    uint64_t size() const override { return _size; }

    bool seek(uint64_t offset) override
    {
        if (_fd < 0)
            return fail(EBADF);
        if (offset > _size)
            return fail(EINVAL);
        _pos = offset;
        return true;
    }

    bool read(void* buffer, size_t length) override
    {
        if (_fd < 0)
            return fail(EBADF);
        if (length > _size - _pos)
            return fail(EIO);
        auto* p = static_cast<uint8_t*>(buffer);
        return transferAll(length, [&](size_t done) {
            return ::pread(_fd, p + done, length - done, static_cast<off_t>(_base + _pos + done));
        });
    }

    bool write(const void* buffer, size_t length) override
    {
        if (_fd < 0 || _readOnly)
            return fail(EBADF);
        if (length > _size - _pos)
            return fail(ENOSPC);
        const auto* p = static_cast<const uint8_t*>(buffer);
        _dirty = true;
        return transferAll(length, [&](size_t done) {
            return ::pwrite(_fd, p + done, length - done, static_cast<off_t>(_base + _pos + done));
        });
    }

    bool flush() override
    {
        if (_fd < 0)
            return fail(EBADF);
        if (_dirty && ::fsync(_fd) != 0)
            return fail(errno);
        _dirty = false;
        return true;
    }

    void close() override
    {
        if (_fd >= 0) {
            if (_dirty)
                ::fsync(_fd);
            ::close(_fd); // also ends the flock and the O_EXCL hold
        }
        releaseLoopHolds();
        _fd = -1;
        _dirty = false;
        _size = 0;
        _base = 0;
        _partition = 0;
        _pos = 0;
    }

    bool isOpen() const override { return _fd >= 0; }
    uint32_t lastError() const override { return _lastError; }
    std::string failureDetail() const override { return _detail; }
    unsigned partition() const override { return _partition; }

private:
    // Narrows the window to the partition wanted, or to the disk's one FAT or exFAT partition
    // when it has a partition table and none is named.
    bool openPartition(unsigned wanted)
    {
        PartitionTable table;
        Partition chosen;
        std::string problem;
        int error = EINVAL;
        const bool ok = readTableAt(_fd, _size, _isBlock, _path, table, problem, error)
            && (table.kind == TableKind::None && wanted == 0 ? true : choosePartition(table, wanted, _path, chosen, problem));
        if (!ok) {
            close();
            _detail = problem;
            return fail(error);
        }
        if (table.kind != TableKind::None) {
            _base = chosen.offset;
            _size = chosen.size;
            _partition = chosen.number;
        }
        return true;
    }

    // The device number of the block device the kernel made for the open partition
    // (/sys/dev/block/M:m/<name>N/dev); false when the kernel has none.
    bool partitionDevice(dev_t& number) const
    {
        const std::string dir = "/sys/dev/block/" + std::to_string(major(_devNumber)) + ":"
            + std::to_string(minor(_devNumber));
        DIR* d = ::opendir(dir.c_str());
        if (!d)
            return false;
        bool found = false;
        while (const dirent* entry = ::readdir(d)) {
            if (entry->d_name[0] == '.')
                continue;
            const std::string sub = dir + "/" + entry->d_name;
            unsigned n = 0;
            unsigned ma = 0;
            unsigned mi = 0;
            char colon = 0;
            std::ifstream partitionFile(sub + "/partition");
            std::ifstream devFile(sub + "/dev");
            if (partitionFile >> n && n == _partition && devFile >> ma >> colon >> mi && colon == ':') {
                number = makedev(ma, mi);
                found = true;
                break;
            }
        }
        ::closedir(d);
        return found;
    }

    void releaseLoopHolds()
    {
        for (int held : _loopHolds)
            ::close(held);
        _loopHolds.clear();
    }

    // Repeats a positioned transfer until all of it is done; a short or failed one is failure.
    template <typename Transfer>
    bool transferAll(size_t length, Transfer transfer)
    {
        size_t done = 0;
        while (done < length) {
            ssize_t n = transfer(done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return fail(n < 0 ? errno : EIO);
            done += static_cast<size_t>(n);
        }
        _pos += length;
        return true;
    }

    bool fail(int code)
    {
        _lastError = static_cast<uint32_t>(code);
        return false;
    }

    int _fd = -1;
    std::string _path;
    bool _isBlock = false;
    bool _adopted = false;
    bool _readOnly = false;
    bool _dirty = false;
    dev_t _devNumber = 0;
    uint64_t _size = 0;       // of the window: the partition, or the whole disk
    uint64_t _base = 0;       // where the window starts on the disk
    unsigned _partition = 0;  // the partition's number; 0 for the whole disk
    uint64_t _pos = 0;
    uint32_t _lastError = 0;
    std::string _detail;
    std::vector<int> _loopHolds;   // loop devices attached to the image, held with O_EXCL
};

} // namespace

std::string openFailure(const VolumeDevice* device, const std::string& path)
{
    if (device && !device->failureDetail().empty())
        return device->failureDetail();
    const uint32_t code = device ? device->lastError() : 0;
    return "cannot open " + path + (code ? std::string(": ") + std::strerror(static_cast<int>(code)) : std::string());
}

bool readDiskPartitions(const std::string& path, PartitionTable& table, std::string& problem)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    uint64_t size = 0;
    bool ok = fd >= 0 && ::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode));
    if (ok && S_ISBLK(st.st_mode))
        ok = ::ioctl(fd, BLKGETSIZE64, &size) == 0;
    else if (ok)
        size = static_cast<uint64_t>(st.st_size);
    int error = errno;
    if (!ok)
        problem = "cannot open " + path + ": " + std::strerror(error ? error : ENODEV);
    else
        ok = readTableAt(fd, size, S_ISBLK(st.st_mode), path, table, problem, error);
    if (fd >= 0)
        ::close(fd);
    return ok;
}

std::string deviceErrorText(uint32_t code)
{
    return std::strerror(static_cast<int>(code));
}

DeviceFailure classifyDeviceError(uint32_t code)
{
    switch (code) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
        return DeviceFailure::Missing;
    case EROFS:
        return DeviceFailure::ReadOnly;
    case EACCES:
    case EPERM:
        return DeviceFailure::PermissionDenied;
    case EBUSY:
        return DeviceFailure::InUse;
    default:
        return DeviceFailure::Other;
    }
}

std::unique_ptr<VolumeDevice> createSystemVolumeDevice()
{
    return std::make_unique<LinuxVolumeDevice>();
}

void adoptDeviceDescriptor(const std::string& path, int fd)
{
    std::lock_guard<std::mutex> guard(adoptedLock);
    auto it = adoptedDevices.find(path);
    if (it != adoptedDevices.end())
        ::close(it->second);
    adoptedDevices[path] = fd;
}

bool releaseAdoptedDevice(const std::string& path, int& error)
{
    std::lock_guard<std::mutex> guard(adoptedLock);
    auto it = adoptedDevices.find(path);
    if (it == adoptedDevices.end())
        return true;
    bool ok = true;
    if (::fsync(it->second) != 0) {
        error = errno;
        ok = false;
    }
    ::close(it->second);
    adoptedDevices.erase(it);
    return ok;
}

} // namespace platform
