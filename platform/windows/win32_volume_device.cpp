// Volumes on Windows: a drive's volume (\\.\E:), a whole disk, or a FAT32/exFAT image file, or a
// partition of a whole-disk image (see partition_table.h), all through the same handle calls:
// CreateFileW, then transfers at sector offsets with SetFilePointerEx / ReadFile / WriteFile.
// - dismount and lock: FSCTL_DISMOUNT_VOLUME, then FSCTL_LOCK_VOLUME, on a volume. The lock
//   holds until the handle is closed, and the system mounts the volume again on its next use.
//   Opening a volume for writing and locking it needs administrator rights.
// - an image file has nothing to dismount; its lock is a byte-range lock far beyond its end
//   (exclusive for writing, shared for reading), so that two processes never write one image at
//   once while the image's own bytes stay readable to this handle.
#include "platform/windows/win32_volume_device.h"

#include "platform/partition_table.h"
#include "platform/windows/win32_text.h"

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

// Where the image lock lies: past any size an image file can have.
constexpr DWORD kImageLockOffsetHigh = 0x7FFFFFFF;

// Passes the volume calls straight to the system. Win32VolumeDevice makes them through the
// VolumeControl it is given, so another implementation can decide which paths are volumes and
// answer their control codes.
class SystemVolumeControl final : public VolumeControl {
public:
    bool isVolumePath(const std::string& path) const override
    {
        // Something must follow the four-character prefix: \\.\E: is a volume path, the prefix
        // alone is not.
        return path.size() > 4 && (path.compare(0, 4, "\\\\.\\") == 0 || path.compare(0, 4, "//./") == 0);
    }
    // Serves only control codes that take no input. error is written on failure alone.
    bool control(void* handle, uint32_t code, void* out, uint32_t outSize, uint32_t& error) override
    {
        DWORD returned = 0;
        if (::DeviceIoControl(static_cast<HANDLE>(handle), code, nullptr, 0, out, outSize, &returned, nullptr))
            return true;
        error = ::GetLastError();
        return false;
    }
};

// Reads all length bytes or fails; an end of file before that is ERROR_HANDLE_EOF. The offset
// counts from the start of what was opened, so callers add the partition's start themselves. On a
// volume the system wants offset and length in whole sectors.
bool readAt(HANDLE handle, uint64_t offset, uint8_t* buffer, size_t length, DWORD& error)
{
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    if (!::SetFilePointerEx(handle, at, nullptr, FILE_BEGIN)) {
        error = ::GetLastError();
        return false;
    }
    for (size_t done = 0; done < length;) {
        // ReadFile takes a 32-bit count. Pieces of 1 GiB are also whole numbers of sectors, so
        // splitting keeps the transfers aligned.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(length - done, 1u << 30));
        DWORD n = 0;
        if (!::ReadFile(handle, buffer + done, chunk, &n, nullptr)) {
            error = ::GetLastError();
            return false;
        }
        if (n == 0) {
            error = ERROR_HANDLE_EOF;
            return false;
        }
        done += n;
    }
    return true;
}

// A window onto an open volume, disk or image: _size bytes from _base on, with _pos counted from
// the window's start. For a partition at 1048576, seek(512) and a read go to byte 1049088 of the
// disk. _pos never exceeds _size, and the checks in read and write depend on that.
class Win32VolumeDevice final : public VolumeDevice {
public:
    explicit Win32VolumeDevice(VolumeControl& control) : _control(control) {}
    ~Win32VolumeDevice() override { close(); }

    // Opens the whole disk, measures it, then narrows the window to a partition. A device still
    // open is closed first, and after a failure the device is closed with the cause in
    // lastError().
    bool open(const std::string& volumePath, bool readOnly) override
    {
        close();
        _detail.clear();
        std::string path = volumePath;
        unsigned wanted = 0;
        // Without a partition suffix the full path names the device; path is set again in case the
        // call has touched it.
        if (!splitPartitionSuffix(volumePath, path, wanted))
            path = volumePath;
        _readOnly = readOnly;
        _isVolume = _control.isVolumePath(path);
        // Writing must be shared because the system and other programs may have the volume open;
        // exclusion comes later, from lock().
        const HANDLE h = ::CreateFileW(widePath(path).c_str(), GENERIC_READ | (readOnly ? 0 : GENERIC_WRITE),
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            // Only this case gets a sentence of its own. Otherwise _detail stays empty here, and
            // openFailure builds the message from lastError().
            if (_isVolume && error == ERROR_ACCESS_DENIED)
                _detail = "cannot open " + path + ": opening a drive's volume needs administrator rights"
                    " (start Kavrin as administrator)";
            return fail(error);
        }
        _handle = h;
        _path = path;
        if (!measure()) {
            const uint32_t error = _lastError;
            close();
            return fail(error);
        }
        _pos = 0;
        return openPartition(wanted);
    }

    bool dismount() override
    {
        _detail.clear();
        if (!isOpen())
            return fail(ERROR_INVALID_HANDLE);
        if (!_isVolume)
            return true;
        uint32_t error = 0;
        if (!_control.control(_handle, FSCTL_DISMOUNT_VOLUME, nullptr, 0, error)) {
            _detail = "cannot dismount " + _path + ": " + systemMessage(error);
            return fail(error);
        }
        return true;
    }

    bool lock() override
    {
        _detail.clear();
        if (!isOpen())
            return fail(ERROR_INVALID_HANDLE);
        if (_isVolume) {
            uint32_t error = 0;
            if (!_control.control(_handle, FSCTL_LOCK_VOLUME, nullptr, 0, error)) {
                // The hint depends on the code: missing rights, or else probably an open file that
                // keeps the volume busy.
                _detail = "cannot lock " + _path + ": " + systemMessage(error)
                    + (error == ERROR_ACCESS_DENIED ? " (locking a volume needs administrator rights)"
                                                    : " (a program may have a file of it open)");
                return fail(error);
            }
            return true;
        }
        // The range is the single byte at 0x7FFFFFFF00000000. close() must name exactly the same
        // range to unlock it.
        OVERLAPPED where {};
        where.OffsetHigh = kImageLockOffsetHigh;
        // Read-only devices share the lock, so several can read one image together, while a writer
        // shuts out readers and other writers.
        const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (_readOnly ? 0 : LOCKFILE_EXCLUSIVE_LOCK);
        if (!::LockFileEx(_handle, flags, 0, 1, 0, &where))
            return fail(::GetLastError());
        // Tells close() that there is a range to unlock. A volume's lock needs no mark, as closing
        // the handle ends it.
        _imageLocked = true;
        return true;
    }

    bool sectorSize(uint32_t& bytes) override
    {
        if (!isOpen())
            return fail(ERROR_INVALID_HANDLE);
        if (_isVolume) {
            DISK_GEOMETRY_EX geometry {};
            uint32_t error = 0;
            if (!_control.control(_handle, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, &geometry, sizeof geometry, error))
                return fail(error);
            bytes = geometry.Geometry.BytesPerSector;
            return true;
        }
        // An image file has no geometry of its own: its boot record's bytes per sector.
        uint8_t field[2];
        DWORD error = 0;
        // Bytes 11 and 12 of the boot record, counted from the window's start, so for a partition
        // it is the partition's own record.
        if (!readAt(_handle, _base + 11, field, 2, error))
            return fail(error);
        // Low byte first: 00 02 gives 0 + 2 * 256 = 512. The value is handed on as it stands on
        // the disk.
        bytes = static_cast<uint32_t>(field[0]) | (static_cast<uint32_t>(field[1]) << 8);
        return true;
    }

    uint64_t size() const override { return _size; }

    bool seek(uint64_t offset) override
    {
        if (!isOpen())
            return fail(ERROR_INVALID_HANDLE);
        // An offset equal to _size is allowed: it is the end, where only transfers of 0 bytes
        // succeed.
        if (offset > _size)
            return fail(ERROR_NEGATIVE_SEEK);
        _pos = offset;
        return true;
    }

    bool read(void* buffer, size_t length) override
    {
        if (!isOpen())
            return fail(ERROR_INVALID_HANDLE);
        // Subtracting cannot wrap because _pos is at most _size, while _pos + length could
        // overflow.
        if (length > _size - _pos)
            return fail(ERROR_HANDLE_EOF);
        DWORD error = 0;
        if (!readAt(_handle, _base + _pos, static_cast<uint8_t*>(buffer), length, error))
            return fail(error);
        // Moves only after a complete read, so a failed one can be repeated from the same place.
        _pos += length;
        return true;
    }

    bool write(const void* buffer, size_t length) override
    {
        // A closed device and a read-only one give the same code, which classifyDeviceError calls
        // PermissionDenied.
        if (!isOpen() || _readOnly)
            return fail(ERROR_ACCESS_DENIED);
        // The end of the window counts as a full disk, so a write cannot run into the next
        // partition. With _size 4096 and _pos 3584, 512 bytes fit and 513 fail before anything is
        // written.
        if (length > _size - _pos)
            return fail(ERROR_DISK_FULL);
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(_base + _pos);
        if (!::SetFilePointerEx(_handle, at, nullptr, FILE_BEGIN))
            return fail(::GetLastError());
        // Set before the first piece is written, so that a write that breaks off halfway is still
        // flushed.
        _dirty = true;
        const auto* p = static_cast<const uint8_t*>(buffer);
        for (size_t done = 0; done < length;) {
            const DWORD chunk = static_cast<DWORD>(std::min<size_t>(length - done, 1u << 30));
            DWORD n = 0;
            // A failure leaves _pos at the start of the write, although earlier pieces may already
            // be on the disk.
            if (!::WriteFile(_handle, p + done, chunk, &n, nullptr))
                return fail(::GetLastError());
            if (n == 0)
                return fail(ERROR_WRITE_FAULT);
            done += n;
        }
        _pos += length;
        return true;
    }

    bool flush() override
    {
        if (!isOpen())
            return fail(ERROR_INVALID_HANDLE);
        // Nothing written means nothing to flush. After a failure _dirty stays set, so the next
        // flush tries again.
        if (_dirty && !::FlushFileBuffers(_handle))
            return fail(::GetLastError());
        _dirty = false;
        return true;
    }

    // May be called on a closed device, as open() and the destructor do. _lastError and _detail
    // are kept, so that the cause of a failed open can still be read.
    void close() override
    {
        if (isOpen()) {
            // The result of this flush is not reported; a caller who must know that the data
            // arrived calls flush() first.
            if (_dirty)
                ::FlushFileBuffers(_handle);
            if (_imageLocked) {
                OVERLAPPED where {};
                where.OffsetHigh = kImageLockOffsetHigh;
                ::UnlockFileEx(_handle, 0, 1, 0, &where);
            }
            ::CloseHandle(_handle);   // also ends a volume's lock
        }
        _handle = INVALID_HANDLE_VALUE;
        _imageLocked = false;
        _dirty = false;
        _size = 0;
        _base = 0;
        _partition = 0;
        _pos = 0;
    }

    bool isOpen() const override { return _handle != INVALID_HANDLE_VALUE; }
    uint32_t lastError() const override { return _lastError; }
    std::string failureDetail() const override { return _detail; }
    unsigned partition() const override { return _partition; }

private:
    // The size of what was opened: a volume's or disk's length, an image file's size.
    bool measure()
    {
        // Runs before a partition is chosen, so _size is that of the whole disk or file here.
        if (_isVolume) {
            GET_LENGTH_INFORMATION length {};
            uint32_t error = 0;
            if (!_control.control(_handle, IOCTL_DISK_GET_LENGTH_INFO, &length, sizeof length, error))
                return fail(error);
            _size = static_cast<uint64_t>(length.Length.QuadPart);
            return true;
        }
        BY_HANDLE_FILE_INFORMATION info {};
        if (!::GetFileInformationByHandle(_handle, &info))
            return fail(::GetLastError());
        if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            return fail(ERROR_DIRECTORY);
        // Joins two 32-bit halves: high 1 and low 0 make 4294967296 bytes.
        _size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
        return true;
    }

    // Narrows the window to the partition wanted, or to the disk's one FAT or exFAT partition
    // when it has a partition table and none is named.
    bool openPartition(unsigned wanted)
    {
        uint32_t logical = 0;
        // Only volumes are asked. In an image _base is still 0, and with a partition table there
        // the first sector need not be a boot record, so logical stays 0.
        if (_isVolume && !sectorSize(logical)) {
            const uint32_t error = _lastError;
            close();
            return fail(error);
        }
        // Checking length first keeps _size - length from wrapping: with 1000 bytes, a read of 512
        // may start at 488 at the latest. _size is captured by reference, so it must remain the
        // whole disk's until the table is read.
        const DiskReader readDisk = [&](uint64_t offset, uint8_t* buffer, size_t length) {
            DWORD error = 0;
            return length <= _size && offset <= _size - length && readAt(_handle, offset, buffer, length, error);
        };
        PartitionTable table;
        Partition chosen;
        std::string problem;
        // There are three outcomes: a damaged table fails; no table and no wanted number leaves
        // the window on the whole disk; otherwise choosePartition decides.
        bool ok = readPartitionTable(readDisk, _size, logical, table, problem);
        if (!ok)
            problem = "the partition table of " + _path + " is damaged: " + problem;
        else if (table.kind != TableKind::None || wanted != 0)
            ok = choosePartition(table, wanted, _path, chosen, problem);
        // close() resets the window and the handle but not _detail, which then gets the reason.
        if (!ok) {
            close();
            _detail = problem;
            return fail(ERROR_INVALID_DATA);
        }
        if (table.kind != TableKind::None) {
            // From here on seek, read, write and size() know only the partition; its offset is
            // added at each transfer.
            _base = chosen.offset;
            _size = chosen.size;
            _partition = chosen.number;
        }
        return true;
    }

    // Returns false so that callers can record a code and leave in one statement. Success does not
    // reset the code, so lastError() has a meaning only after a call has failed.
    bool fail(uint32_t code)
    {
        _lastError = code;
        return false;
    }

    // Not owned; it must outlive the device.
    VolumeControl& _control;
    HANDLE _handle = INVALID_HANDLE_VALUE;
    // Without the partition suffix; used in messages.
    std::string _path;
    bool _isVolume = false;
    bool _readOnly = false;
    // Something has been written since the last successful flush.
    bool _dirty = false;
    bool _imageLocked = false;
    uint64_t _size = 0;       // of the window: the partition, or the whole disk
    uint64_t _base = 0;       // where the window starts on the disk
    unsigned _partition = 0;  // the partition's number; 0 for the whole disk
    uint64_t _pos = 0;
    uint32_t _lastError = 0;
    // A full message for the last failure, or empty when only the code is known. open(),
    // dismount() and lock() clear it when they start.
    std::string _detail;
};

// Has no state and lives until the program ends, so devices can keep a reference to it.
SystemVolumeControl& systemControl()
{
    static SystemVolumeControl control;
    return control;
}

} // namespace

std::unique_ptr<VolumeDevice> createWin32VolumeDevice(VolumeControl& control)
{
    return std::make_unique<Win32VolumeDevice>(control);
}

std::unique_ptr<VolumeDevice> createSystemVolumeDevice()
{
    return createWin32VolumeDevice(systemControl());
}

std::string deviceErrorText(uint32_t code)
{
    return systemMessage(code);
}

// ReadOnly stands for a write-protected medium only. Codes the device sets itself for a closed
// handle, the end of the window or a bad partition table fall under Other.
DeviceFailure classifyDeviceError(uint32_t code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BAD_UNIT:
        return DeviceFailure::Missing;
    case ERROR_WRITE_PROTECT:
        return DeviceFailure::ReadOnly;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
        return DeviceFailure::PermissionDenied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
        return DeviceFailure::InUse;
    default:
        return DeviceFailure::Other;
    }
}

// Gives \\.\E: for E. There is no closing backslash, because with one the path would name the
// volume's root folder instead of the volume. The letter must be ASCII, as it is narrowed to one
// char.
std::string volumePathOfDrive(char16_t letter)
{
    return std::string("\\\\.\\") + static_cast<char>(letter) + ":";
}

// Prefers the device's own sentence, then the text for its last code. Without a device or a code
// it names just the path. Ask before using the device again, since later calls replace the cause.
std::string openFailure(const VolumeDevice* device, const std::string& path)
{
    if (device && !device->failureDetail().empty())
        return device->failureDetail();
    const uint32_t code = device ? device->lastError() : 0;
    return "cannot open " + path + (code ? ": " + systemMessage(code) : std::string());
}

// Reads the table through a read-only handle of its own, without dismounting, locking or choosing
// a partition. path is opened as given, so it must not carry a partition suffix.
bool readDiskPartitions(const std::string& path, PartitionTable& table, std::string& problem)
{
    const HANDLE h = ::CreateFileW(widePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        problem = "cannot open " + path + ": " + systemMessage(::GetLastError());
        return false;
    }
    uint64_t size = 0;
    uint32_t logical = 0;
    bool ok = true;
    if (systemControl().isVolumePath(path)) {
        GET_LENGTH_INFORMATION length {};
        DISK_GEOMETRY_EX geometry {};
        uint32_t error = 0;
        // The second request is made only if the first succeeds, so error belongs to the one that
        // failed. The zeroed structures give size and logical defined values even then.
        ok = systemControl().control(h, IOCTL_DISK_GET_LENGTH_INFO, &length, sizeof length, error)
            && systemControl().control(h, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, &geometry, sizeof geometry, error);
        size = static_cast<uint64_t>(length.Length.QuadPart);
        logical = geometry.Geometry.BytesPerSector;
        if (!ok)
            problem = "cannot read the size of " + path + ": " + systemMessage(error);
    } else {
        // logical stays 0 for an image, as in openPartition.
        LARGE_INTEGER bytes {};
        ok = ::GetFileSizeEx(h, &bytes);
        size = static_cast<uint64_t>(bytes.QuadPart);
        if (!ok)
            problem = "cannot read the size of " + path + ": " + systemMessage(::GetLastError());
    }
    if (ok) {
        // Refuses reads beyond the end; length is compared first so that size - length cannot
        // wrap.
        const DiskReader readDisk = [&](uint64_t offset, uint8_t* buffer, size_t length) {
            DWORD error = 0;
            return length <= size && offset <= size - length && readAt(h, offset, buffer, length, error);
        };
        ok = readPartitionTable(readDisk, size, logical, table, problem);
        if (!ok)
            problem = "the partition table of " + path + " is damaged: " + problem;
    }
    ::CloseHandle(h);
    return ok;
}

} // namespace platform
