// Listing, probing and reading, which never write.
#include "exfat/boot_region.h"
#include "exfat/exfat_ops.h"
#include "exfat/folder.h"
#include "exfat/volume.h"
#include "fat/fat_log.h"
#include "fat/volume_access.h"
#include "platform/codepage.h"

#include <algorithm>

namespace exfat {

bool isExfatVolume(const std::string& volumePath)
{
    auto device = CVolumeAccess::makeDevice();
    uint8_t sector[512];
    const bool ok = device && device->open(volumePath, true) && device->size() >= sizeof sector && device->seek(0)
        && device->read(sector, sizeof sector) && looksLikeExfat(sector, sizeof sector);
    if (device)
        device->close();
    return ok;
}

bool listFolder(const std::string& volumePath, const std::u16string& folderPath,
                std::vector<fatops::FolderItem>& items, std::string& error)
{
    items.clear();
    Volume volume;
    std::unique_ptr<Folder> folder;
    if (!volume.open(volumePath, false, error) || !volume.loadVolumeEntries(error)
        || !openFolder(volume, folderPath, folder, error))
        return false;
    for (const EntrySet& set : folder->scan.sets) {
        if (set.kind == SetKind::Damaged)
            fatlog::write("A damaged entry set at entry %zu is left out: %s\n", set.first, set.problem.c_str());
        if (set.kind != SetKind::File)
            continue;
        const uint32_t size = set.isFolder() ? 0 : static_cast<uint32_t>(std::min<uint64_t>(set.dataLength, UINT32_MAX));
        items.push_back(fatops::FolderItem{set.name, set.isFolder(), size});
    }
    return true;
}

bool probeVolume(const std::string& volumePath, fatops::VolumeProbe& probe, std::string& error)
{
    Volume volume;
    if (!volume.open(volumePath, false, error))
        return false;
    std::string why;
    if (!volume.loadVolumeEntries(why))
        fatlog::write("The root's volume entries of %s cannot be read: %s\n", volumePath.c_str(), why.c_str());
    probe.label = volume.label();
    probe.serialNumber = volume.layout().serialNumber;
    probe.fileSystemName = "exFAT";
    return true;
}

bool readFile(const std::string& volumePath, const std::u16string& folderPath, const std::u16string& name,
              std::vector<uint8_t>& data, std::string& error)
{
    data.clear();
    Volume volume;
    std::unique_ptr<Folder> folder;
    if (!volume.open(volumePath, false, error) || !volume.loadVolumeEntries(error)
        || !openFolder(volume, folderPath, folder, error))
        return false;
    const EntrySet* set = folder->find(volume, name, true, error);
    if (!set)
        return false;
    std::vector<uint32_t> clusters;
    if (!volume.allocationClusters(set->firstCluster, set->validDataLength, set->noFatChain(), clusters, error)
        || !volume.readClusters(clusters, data, error)) {
        error = "cannot read \"" + platform::toUtf8(name) + "\": " + error;
        return false;
    }
    // Bytes past the valid data length read as zeros.
    data.resize(static_cast<size_t>(set->validDataLength));
    data.resize(static_cast<size_t>(set->dataLength), 0);
    return true;
}

} // namespace exfat
