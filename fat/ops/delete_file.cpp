// Deleting a file on a volume the system has not mounted.
#include "fat/fat_log.h"
#include "fat/ops/fat_table_editor.h"
#include "fat/ops/folder_operations.h"
#include "fat/ops/folder_session.h"
#include "fat/ops/volume_journal.h"
#include "fat/volume_access.h"
#include "platform/codepage.h"

namespace fatops {

bool deleteEntry(FolderSession& session, VolumeJournal& journal, const std::u16string& name, std::string& error)
{
    const std::string quoted = "\"" + platform::toUtf8(name) + "\"";
    const fat::ScannedEntry* entry = session.findItem(name, true, error);
    if (!entry)
        return false;
    if (entry->record[fat::dirent::Attr] & fat::kAttrReadOnly) {
        error = quoted + " is read-only";
        return false;
    }

    // The long-name pieces and the short entry are marked deleted; the rest of each record
    // stays, as every FAT driver leaves it.
    auto& dir = session.directory();
    for (size_t k = 0; k < entry->slotCount(); ++k)
        dir[entry->offset + k * fat::kDirRecordSize] = fat::kDeletedMark;

    FatTableEditor table(session.volume(), journal);
    bool broken = false;
    table.freeChain(firstClusterOf(entry->record.data()), broken);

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
    fatlog::write("Deleted %s\n", quoted.c_str());
    return true;
}

} // namespace fatops
