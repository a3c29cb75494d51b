// Deleting a file on a volume the system has not mounted.
#include "fat/cluster_claims.h"
#include "fat/fat_log.h"
#include "fat/le_bytes.h"
#include "fat/ops/fat_table_editor.h"
#include "fat/ops/folder_operations.h"
#include "fat/ops/folder_session.h"
#include "fat/ops/volume_journal.h"
#include "fat/volume_access.h"
#include "platform/codepage.h"

namespace fatops {

bool deleteEntry(FolderSession& session, VolumeJournal& journal, const fat::ScannedEntry& found, std::string& error)
{
    const std::string quoted = "\"" + platform::toUtf8(session.displayName(found)) + "\"";
    const fat::ScannedEntry* entry = &found;
    if (entry->record[fat::dirent::Attr] & fat::kAttrReadOnly) {
        error = quoted + " is read-only";
        return false;
    }
    // The chain is freed only when it is exactly what the file's size needs: a chain that
    // runs on (into another file or folder) or breaks off is not the file's alone.
    CVolumeAccess& volume = session.volume();
    const uint32_t first = fat::firstClusterOf(entry->record.data());
    const uint64_t size = fat::loadLe32(entry->record.data() + fat::dirent::FileSize);
    const uint64_t needed = (size + volume.clusterSize() - 1) / volume.clusterSize();
    std::vector<uint32_t> chain;
    if (first != 0) {
        if (!volume.chainClusters(first, chain)) {
            error = "the cluster chain of " + quoted + " is broken; " + fat::kRepairAdvice;
            return false;
        }
        if (chain.size() != needed && !(size == 0 && chain.size() <= 1)) {
            error = "the cluster chain of " + quoted + " holds " + std::to_string(chain.size())
                + " clusters, but its size of " + std::to_string(size) + " bytes needs " + std::to_string(needed)
                + "; " + fat::kRepairAdvice;
            return false;
        }
        // Within the folder, checkSound saw every chain; a file or folder elsewhere on the card
        // may still share one of these clusters.
        if (!session.checkChainAlone(chain, quoted, error))
            return false;
    }

    // The long-name pieces and the short entry are marked deleted; the rest of each record
    // stays, as every FAT driver leaves it.
    auto& dir = session.directory();
    for (size_t k = 0; k < entry->slotCount(); ++k)
        dir[entry->offset + k * fat::kDirRecordSize] = fat::kDeletedMark;

    FatTableEditor table(volume, journal);
    bool broken = false;
    table.freeChain(first, broken);

    // The entry goes first: should anything stop half-way, the volume holds lost clusters
    // (which fsck recovers) rather than a file whose clusters are free.
    std::string why;
    if (!session.writeChangedClusters(journal, why) || !table.write(why) || !journal.commit()) {
        error = why.empty() ? journal.error() : why;
        journal.rollback();
        table.revert();
        fatlog::write("Deleting %s failed: %s\n", quoted.c_str(), error.c_str());
        return false;
    }
    session.releaseClusters(chain);
    if (first != 0)
        session.noteDeletedFile(first);
    fatlog::write("Deleted %s\n", quoted.c_str());
    return true;
}

} // namespace fatops
