#pragma once
// The engine's seam to the storage medium: open, dismount, lock, geometry, positioned
// whole transfers, flush, close. One implementation per operating system; tests hand the
// engine their own (for example one that fails on demand).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class VolumeDevice {
public:
    virtual ~VolumeDevice() = default;

    // Opens the volume (an image file or a block device) for reading, and for writing unless
    // readOnly. False on failure; lastError() tells why.
    virtual bool open(const std::string& path, bool readOnly = false) = 0;
    // Takes the volume away from the system's file-system driver; refuses a mounted volume.
    virtual bool dismount() = 0;
    // Takes exclusive access, held until close().
    virtual bool lock() = 0;
    // The medium's own sector size, where it has one.
    virtual bool sectorSize(uint32_t& bytes) = 0;
    // Size of the volume in bytes.
    virtual uint64_t size() const = 0;
    // Positions the next transfer; fails beyond the end of the volume.
    virtual bool seek(uint64_t offset) = 0;
    // Whole transfers at the current position, which then moves on; partial means failure.
    virtual bool read(void* buffer, size_t length) = 0;
    virtual bool write(const void* buffer, size_t length) = 0;
    // Makes written data durable.
    virtual bool flush() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // The system's error code of the last failure (errno on Linux).
    virtual uint32_t lastError() const = 0;
    // What the last failure of open, dismount or lock ran into, in words, where the code alone
    // does not say it (for example the loop device an image is attached to, or the partitions of
    // a disk among which none was named); else empty.
    virtual std::string failureDetail() const { return {}; }
    // The number of the partition of a whole disk that the volume is (the disk's path with
    // "@N", or the disk's one FAT or exFAT partition); 0 when the volume is the whole path.
    virtual unsigned partition() const { return 0; }
};

// Why opening path with device failed, in one line: the device's own words where it has them
// (a disk whose partition to open is unclear), else "cannot open PATH: " and the system's text.
std::string openFailure(const VolumeDevice* device, const std::string& path);

// The system's text for a code of lastError() ("No such file or directory").
std::string deviceErrorText(uint32_t code);

// What a code of lastError() means for the user.
enum class DeviceFailure { Missing, PermissionDenied, ReadOnly, InUse, Other };
DeviceFailure classifyDeviceError(uint32_t code);

// The device for the system this program runs on.
std::unique_ptr<VolumeDevice> createSystemVolumeDevice();

// A block device that was opened elsewhere, read-write and exclusively (by udisks2 for a desktop
// user, who may not open the device node): from now on every opening of path uses a copy of fd,
// and lock() finds it held already. The layer owns fd from here.
void adoptDeviceDescriptor(const std::string& path, int fd);
// Makes what was written through the adopted descriptor durable (fsync) and closes it. False,
// with errno's value in error, when the sync failed.
bool releaseAdoptedDevice(const std::string& path, int& error);

} // namespace platform
