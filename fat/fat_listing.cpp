// Listing a folder and probing a volume, for volumes the system has not mounted.
#include "fat/boot_record.h"
#include "fat/dir_record.h"
#include "fat/engine_settings.h"
#include "fat/fat_file_ops.h"
#include "fat/fat_file_system.h"
#include "fat/le_bytes.h"
#include "fat/volume_access.h"
#include "platform/codepage.h"
#include "platform/volume_device.h"

#include <cstring>

namespace fatops {

namespace {

// Shared by both listing functions, which differ only in how they set up fs. It asks for the
// directory's bytes alone, since the items and the damage both come from a scan of those bytes and
// the folder's entry lists are not needed. On failure items is empty, error holds the reason, and
// damage and stamp are untouched.
bool listWith(CFatFileSystem& fs, std::vector<FolderItem>& items, std::string& error, FolderDamage* damage,
              fat::VolumeStamp* stamp)
{
    items.clear();
    fs.setReadOnly(true);
    fs.setDirectoryOnly(true);
    if (!fs.initFDT(false)) {
        error = fs.failureReason();
        return false;
    }
    // One scan of the directory for the items and the damage.
    const std::vector<fat::ScannedEntry> scanned = fs.folder()->scanLoaded();
    {
        auto entries = fs.folder()->liveEntries(scanned);
        items.reserve(entries.size());
        for (auto& live : entries) {
            FolderItem item{std::move(live.name), live.isFolder, live.size, live.key, std::nullopt};
            // The date goes in the upper 16 bits and the time in the lower, so a later moment is a
            // larger number: date 0x5A21 with time 0x6000 gives 0x5A216000.
            item.modified = (static_cast<uint32_t>(fat::loadLe16(live.record.data() + fat::dirent::WrtDate)) << 16)
                | fat::loadLe16(live.record.data() + fat::dirent::WrtTime);
            items.push_back(std::move(item));
        }
    }
    if (damage)
        damage->lines = fs.folder()->damage(scanned, damage->writable);
    // Taken while fs still holds the volume open, so the stamp belongs to the volume just listed.
    if (stamp)
        *stamp = fs.stamp();
    return true;
}

} // namespace

bool listFolder(const std::string& volumePath, const std::u16string& folderPath, std::vector<FolderItem>& items,
                std::string& error, FolderDamage* damage, fat::VolumeStamp* stamp)
{
    CFatFileSystem fs(volumePath, folderPath);
    return listWith(fs, items, error, damage, stamp);
}

bool listMountedFolder(const std::string& devicePath, const std::u16string& folderPath,
                       std::vector<FolderItem>& items, std::string& error, FolderDamage* damage,
                       fat::VolumeStamp* stamp)
{
    CFatFileSystem fs(devicePath, folderPath);
    fs.setBesideMount(true);
    return listWith(fs, items, error, damage, stamp);
}

namespace {

// Cuts the 11 bytes of a label field at the first zero byte, then drops the spaces that pad it:
// "CARD" followed by seven spaces becomes "CARD". Copying into a string first gives strlen a
// terminator even when all 11 bytes are in use.
std::u16string trimmedLabel(const uint8_t* bytes)
{
    std::string s(reinterpret_cast<const char*>(bytes), 11);
    s = s.substr(0, std::strlen(s.c_str()));
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return platform::decodeCodePage(s, fat::shortNameCodePage());
}

} // namespace

// Reads the boot sector alone, without CFatFileSystem, so it also answers for FAT types other than
// FAT32. probe is assigned only at the end and keeps its old value on failure.
bool probeBootRecord(const std::string& volumePath, VolumeProbe& probe, std::string& error)
{
    auto device = CVolumeAccess::makeDevice();
    std::vector<uint8_t> sector(fat::kBootSectorReadSize);
    if (!device->open(volumePath, true)) {
        error = platform::openFailure(device.get(), volumePath);
        return false;
    }
    if (!device->seek(0) || !device->read(sector.data(), sector.size())) {
        error = "cannot read the boot sector of " + volumePath;
        return false;
    }
    const uint64_t deviceSize = device->size();
    // The sector and the size are in memory by now, so the device is not held while they are
    // interpreted.
    device->close();
    const std::string type = fat::fatTypeName(sector.data(), sector.size());
    if (type.empty()) {
        error = volumePath + " holds no FAT file system";
        return false;
    }
    fat::ByteView b(sector.data(), sector.size());
    VolumeProbe result;
    result.fileSystemName = type;
    const bool fat32 = type == "FAT32";
    // FAT32 keeps its serial number and label at other offsets than FAT12 and FAT16, so the type
    // has to be known first.
    result.serialNumber = b.u32(fat32 ? fat::bpb::VolID32 : fat::bpb::VolID16);
    std::u16string label = trimmedLabel(sector.data() + (fat32 ? fat::bpb::VolLab32 : fat::bpb::VolLab16));
    // "NO NAME" is the customary filler for a volume without a label, so it is reported as an
    // empty one.
    if (label == u"NO NAME")
        label.clear();
    result.label = label;
    result.deviceSize = deviceSize;
    probe = result;
    return true;
}

bool probeVolume(const std::string& volumePath, VolumeProbe& probe, std::string& error)
{
    VolumeProbe result;
    if (!probeBootRecord(volumePath, result, error))
        return false;
    {
        // The root directory's label entry is what the system shows; the boot record's copy
        // may be stale.
        CFatFileSystem fs(volumePath, u"");
        fs.setReadOnly(true);
        // Failure here is not an error: the label from the boot record then stands and the probe
        // still succeeds. The full load is needed because specialEntries() is empty after a
        // directory-only one.
        if (fs.initFDT(false)) {
            for (const auto& e : fs.folder()->specialEntries()) {
                if (e->rawEntry()[fat::dirent::Attr] & fat::kAttrVolumeId) {
                    result.label = trimmedLabel(e->rawEntry().data());
                    break;
                }
            }
        }
    }
    probe = result;
    return true;
}

} // namespace fatops
