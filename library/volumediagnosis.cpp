// Telling why a volume could not be used, in terms the user can act on.
#include "library/musicfilemgr.h"

#include "fat/boot_record.h"
#include "fat/le_bytes.h"
#include "library/volumelocation.h"
#include "platform/volume_device.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// The file system whose signature the start of a volume holds; empty when none is known.
QString fileSystemOf(const std::vector<uint8_t>& start)
{
    // A type that fatTypeName() recognises wins; the signatures below are tried only when it
    // returns an empty string.
    const std::string fatType = fat::fatTypeName(start.data(), start.size());
    if (!fatType.empty())
        return QString::fromStdString(fatType);
    // The length check makes a signature that lies past the end of a short volume count as absent
    // instead of being read out of bounds.
    const auto has = [&start](size_t offset, const char* text) {
        const size_t n = std::strlen(text);
        return start.size() >= offset + n && std::memcmp(start.data() + offset, text, n) == 0;
    };
    if (has(3, "NTFS    "))
        return QStringLiteral("NTFS");
    if (has(3, "EXFAT   "))
        return QStringLiteral("exFAT");
    // The three fields read here end at 0x464 (0x460 plus four bytes), so this one size check
    // covers them all.
    if (start.size() >= 0x468 && fat::loadLe16(start.data() + 0x438) == 0xEF53) {
        // ext2/3/4 superblock at 1024: incompatible feature "extents", compatible "journal".
        if (fat::loadLe32(start.data() + 0x460) & 0x40)
            return QStringLiteral("ext4");
        // Reached only without extents: a journal alone makes it ext3, neither flag makes it ext2.
        return (fat::loadLe32(start.data() + 0x45C) & 0x4) ? QStringLiteral("ext3") : QStringLiteral("ext2");
    }
    if (has(0, "XFSB"))
        return QStringLiteral("XFS");
    // The furthest signature: 0x10040 plus its 8 bytes is 0x10048, the length
    // diagnoseVolumeFailure() reads. One placed further on needs a longer read there.
    if (has(0x10040, "_BHRfS_M"))
        return QStringLiteral("Btrfs");
    if (has(0x8001, "CD001"))
        return QStringLiteral("ISO 9660");
    return {};
}

} // namespace

// Repeats the steps of using a volume in order (path, open, read, file system, lock), and the
// first that fails decides the answer. detail stays empty except for a refused permission or an
// unsuitable file system.
VolumeFailure diagnoseVolumeFailure(const QString& baseDir, QString& detail)
{
    detail.clear();
    VolumeLocation location;
    if (!parseVolumeLocation(baseDir, location))
        return QFileInfo(baseDir).isDir() ? VolumeFailure::Other : VolumeFailure::FolderGone;
    const std::string path = volumePathForFat(location);
    auto device = platform::createSystemVolumeDevice();
    if (!device->open(path, false)) {
        switch (platform::classifyDeviceError(device->lastError())) {
        case platform::DeviceFailure::Missing:
            return VolumeFailure::Missing;
        case platform::DeviceFailure::ReadOnly:
            detail = QStringLiteral("read-only");
            return VolumeFailure::PermissionDenied;
        case platform::DeviceFailure::PermissionDenied:
            detail = location.volume;
            return VolumeFailure::PermissionDenied;
        case platform::DeviceFailure::InUse:
            return VolumeFailure::InUse;
        case platform::DeviceFailure::Other:
            return VolumeFailure::Other;
        }
    }
    // A volume smaller than 0x10048 bytes is read whole; one too small for a boot sector ends as
    // Other.
    std::vector<uint8_t> start(static_cast<size_t>(std::min<uint64_t>(device->size(), 0x10048)));
    if (start.size() < fat::kBootSectorReadSize || !device->seek(0) || !device->read(start.data(), start.size()))
        return VolumeFailure::Other;
    const QString fileSystem = fileSystemOf(start);
    if (!DiskInfo::isArrangeableName(fileSystem)) {
        detail = fileSystem;
        return VolumeFailure::NotFat32;
    }
    // The file system is suitable by now, so a refused dismount or lock means that something else
    // uses the volume.
    if (!device->dismount() || !device->lock())
        return VolumeFailure::InUse;
    return VolumeFailure::Other;
}
