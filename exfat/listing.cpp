// Listing, probing and reading, which never write.
#include "exfat/exfat_ops.h"
#include "exfat/folder.h"
#include "exfat/volume.h"
#include "fat/fat_log.h"
#include "platform/codepage.h"

#include <algorithm>

namespace exfat {

namespace {

// Shared by the direct and the mounted listing; the caller sets up how the volume is to be opened.
// The outputs items and damage are reset before anything can fail, while stamp is filled only on
// success. Items come out in the order of the folder's entries.
bool listWith(Volume& volume, const std::string& volumePath, const std::u16string& folderPath,
              std::vector<volume::FolderItem>& items, std::string& error, volume::FolderDamage* damage,
              volume::VolumeStamp* stamp)
{
    items.clear();
    if (damage)
        *damage = volume::FolderDamage();
    std::unique_ptr<Folder> folder;
    // The chain stops at the first step that fails, so error tells of that step and items stays
    // empty.
    if (!volume.open(volumePath, false, error) || !volume.loadVolumeEntries(error)
        || !openFolder(volume, folderPath, folder, error))
        return false;
    for (const EntrySet& set : folder->scan.sets) {
        if (set.kind == SetKind::Damaged) {
            fatlog::write("A damaged entry set at entry %zu is left out: %s\n", set.first, set.problem.c_str());
            if (damage) {
                // The reorder refuses a folder holding a damaged set.
                damage->lines.push_back("entry " + std::to_string(set.first) + ": " + set.problem);
                damage->writable = false;
            }
        }
        // Volume entries and deleted sets are passed over here, and so are the damaged ones noted
        // above.
        if (set.kind != SetKind::File)
            continue;
        // The item's size has 32 bits, so larger files are capped instead of wrapping: 5 GiB is
        // listed as 4,294,967,295 bytes, not as 1 GiB.
        const uint32_t size = set.isFolder() ? 0 : static_cast<uint32_t>(std::min<uint64_t>(set.dataLength, UINT32_MAX));
        volume::FolderItem item{set.name, set.isFolder(), size, std::nullopt, std::nullopt};
        // Only files get a key. The reorder finds folders by name alone.
        if (!set.isFolder())
            item.set = keyOf(set);
        item.modified = set.lastModified;
        item.modified10ms = set.lastModified10ms;
        item.modifiedUtcOffset = set.lastModifiedUtcOffset;
        items.push_back(std::move(item));
    }
    // Taken from the same open volume and folder as the items, so both describe one reading.
    if (stamp)
        *stamp = stampOf(volume, *folder);
    return true;
}

} // namespace

bool listFolder(const std::string& volumePath, const std::u16string& folderPath,
                std::vector<volume::FolderItem>& items, std::string& error, volume::FolderDamage* damage,
                volume::VolumeStamp* stamp)
{
    Volume volume;
    return listWith(volume, volumePath, folderPath, items, error, damage, stamp);
}

bool listMountedFolder(const std::string& devicePath, const std::u16string& folderPath,
                       std::vector<volume::FolderItem>& items, std::string& error, volume::FolderDamage* damage,
                       volume::VolumeStamp* stamp)
{
    Volume volume;
    // Must come before the open, which looks at this setting to decide whether to dismount.
    volume.setBesideMount(true);
    return listWith(volume, devicePath, folderPath, items, error, damage, stamp);
}

bool probeVolume(const std::string& volumePath, volume::VolumeProbe& probe, std::string& error, bool besideMount)
{
    Volume volume;
    volume.setBesideMount(besideMount);
    if (!volume.open(volumePath, false, error))
        return false;
    // Kept apart from error: the boot region alone gives the serial number, so unreadable root
    // entries are logged and the probe still succeeds. The label is then whatever was decoded
    // before the failure.
    std::string why;
    if (!volume.loadVolumeEntries(why))
        fatlog::write("The root's volume entries of %s cannot be read: %s\n", volumePath.c_str(), why.c_str());
    probe.label = volume.label();
    probe.serialNumber = volume.layout().serialNumber;
    probe.fileSystemName = "exFAT";
    probe.deviceSize = volume.deviceSize();
    return true;
}

bool readFile(const std::string& volumePath, const std::u16string& folderPath, const std::u16string& name,
              std::vector<uint8_t>& data, std::string& error)
{
    data.clear();
    FolderReader reader(volumePath, folderPath);
    FolderReader::File file;
    if (!reader.openFile(name, file, error))
        return false;
    // Matters where size_t has 32 bits: the cast below would cut the size short.
    if (file.size > SIZE_MAX) {
        error = "\"" + platform::toUtf8(name) + "\" is too large to be read whole";
        return false;
    }
    data.resize(static_cast<size_t>(file.size));
    size_t got = 0;
    // A read can succeed with fewer bytes than asked for, so the count is checked too. On failure
    // data is emptied, and the caller never gets part of a file.
    if (!reader.read(file, 0, data.data(), data.size(), got, error) || got != data.size()) {
        error = "cannot read \"" + platform::toUtf8(name) + "\": " + error;
        data.clear();
        return false;
    }
    return true;
}

} // namespace exfat
