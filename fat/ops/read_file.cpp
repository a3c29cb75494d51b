// Reading a file on a volume the system has not mounted.
#include "fat/fat_file_ops.h"
#include "fat/le_bytes.h"
#include "fat/ops/folder_session.h"
#include "fat/ops/volume_journal.h"
#include "fat/volume_access.h"
#include "platform/codepage.h"

namespace fatops {

bool readFile(const std::string& volumePath, const std::u16string& folderPath, const std::u16string& name,
              std::vector<uint8_t>& data, std::string& error)
{
    data.clear();
    const std::string quoted = "\"" + platform::toUtf8(name) + "\"";
    FolderSession session(volumePath, folderPath);
    const fat::ScannedEntry* entry = session.openItem(name, true, error);
    if (!entry)
        return false;
    const uint32_t size = fat::loadLe32(entry->record.data() + fat::dirent::FileSize);
    if (size == 0)
        return true;
    CVolumeAccess& volume = session.volume();
    std::vector<uint32_t> chain;
    const uint64_t cs = volume.clusterSize();
    const uint64_t needed = (size + cs - 1) / cs;
    if (!volume.chainClusters(firstClusterOf(entry->record.data()), chain) || chain.size() < needed) {
        error = "the cluster chain of " + quoted + " is broken";
        return false;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(needed * cs));
    VolumeJournal reader(volume);
    // Clusters that follow each other on the volume are read in one go.
    for (size_t i = 0; i < needed;) {
        size_t run = 1;
        while (i + run < needed && chain[i + run] == chain[i] + run)
            ++run;
        if (!reader.readAt(volume.clusterOffset(chain[i]), bytes.data() + i * cs, static_cast<size_t>(run * cs))) {
            error = "reading " + quoted + " failed: " + reader.error();
            return false;
        }
        i += run;
    }
    bytes.resize(size);
    data = std::move(bytes);
    return true;
}

} // namespace fatops
