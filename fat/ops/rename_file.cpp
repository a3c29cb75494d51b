// Renaming a file on a volume the system has not mounted.
#include "fat/cluster_claims.h"
#include "fat/engine_settings.h"
#include "fat/fat_log.h"
#include "fat/ops/fat_table_editor.h"
#include "fat/ops/folder_operations.h"
#include "fat/ops/folder_session.h"
#include "fat/ops/long_name.h"
#include "fat/ops/short_name.h"
#include "fat/ops/slot_plan.h"
#include "fat/ops/volume_journal.h"
#include "fat/volume_access.h"
#include "platform/codepage.h"

#include <cstring>

namespace fatops {

namespace {

// FAT allows a directory at most 65536 records.
constexpr size_t kMaxDirectorySlots = 65536;

// The records of the renamed entry: its new long-name pieces (if any) and its short entry,
// which keeps everything of the old one but the name and the case byte.
std::vector<uint8_t> buildGroup(const fat::ScannedEntry& old, const std::u16string& newName, const ShortName& shortName)
{
    std::array<uint8_t, fat::kDirRecordSize> record = old.record;
    std::memcpy(record.data() + fat::dirent::Name, shortName.bytes.data(), shortName.bytes.size());
    record[fat::dirent::CaseByte] = static_cast<uint8_t>((record[fat::dirent::CaseByte] & ~0x18) | shortName.caseByte);
    std::vector<uint8_t> group;
    if (shortName.needsLongName)
        group = buildLongNamePieces(newName, fat::shortNameChecksum(record.data()));
    group.insert(group.end(), record.begin(), record.end());
    return group;
}

} // namespace

bool renameEntry(FolderSession& session, VolumeJournal& journal, const fat::ScannedEntry& found,
                 const std::u16string& newName, std::string& error, fat::EntryKey* renamed)
{
    const std::string oldQuoted = "\"" + platform::toUtf8(session.displayName(found)) + "\"";
    const std::string newQuoted = "\"" + platform::toUtf8(newName) + "\"";
    std::string why;
    const fat::ScannedEntry* entry = &found;
    if (renamed)
        *renamed = fat::keyOf(found);
    if (session.displayName(*entry) == newName)
        return true;   // nothing to change
    // Another entry of that name, long or short, ignoring case; the file's own names do not
    // count, so a change of case alone works.
    if (session.nameTaken(newName, entry)) {
        error = "cannot rename " + oldQuoted + ": " + newQuoted + " already exists in the folder";
        return false;
    }
    ShortName shortName;
    const auto taken = [&session, entry](const ShortNameBytes& folded) { return session.shortNameTaken(folded, entry); };
    if (!makeShortName(newName, fat::shortNameCodePage(), taken, shortName, why)) {
        error = "cannot rename " + oldQuoted + ": " + why;
        return false;
    }
    const std::vector<uint8_t> group = buildGroup(*entry, newName, shortName);
    const size_t needed = group.size() / fat::kDirRecordSize;
    const size_t oldStart = entry->offset / fat::kDirRecordSize;
    const size_t oldCount = entry->slotCount();
    const SlotRange range{session.pinnedSlots(), oldStart, oldCount};

    FatTableEditor table(session.volume(), journal);
    auto& dir = session.directory();
    size_t start = findFreeRun(dir, needed, range);
    // The root region of FAT12/16 ends inside its last unit: slots past it are not there.
    CVolumeAccess& volume = session.volume();
    const bool fixedRoot = !session.chain().empty() && volume.isRootUnit(session.chain().front());
    const size_t slots = fixedRoot ? volume.layout().rootEntryCount : dir.size() / fat::kDirRecordSize;
    if (start != kNoSlot && start + needed > slots)
        start = kNoSlot;
    if (start == kNoSlot && !fat::hasCleanEnd(dir.data(), dir.size(), range.firstSlot)) {
        // Behind the folder's zero record stand records that some systems still list: a group
        // put there, or in a cluster behind them, would be lost to a scan that stops at it.
        error = "cannot rename " + oldQuoted + ": the folder has records behind its end-of-directory record (slot "
            + std::to_string(fat::endOfDirectorySlot(dir.data(), dir.size(), range.firstSlot)) + "); " + fat::kRepairAdvice;
        return false;
    }
    if (start == kNoSlot && fixedRoot) {
        error = "cannot rename " + oldQuoted + ": " + fixedRootFull(volume);
        return false;
    }
    if (start == kNoSlot) {
        // No room in the folder: it grows by as many zeroed clusters as the group needs (one,
        // unless clusters are smaller than the group).
        const size_t perCluster = session.clusterBytes() / fat::kDirRecordSize;
        const size_t missing = needed - trailingFreeSlots(dir, range);
        const uint32_t clusters = static_cast<uint32_t>((missing + perCluster - 1) / perCluster);
        std::vector<uint32_t> added;
        if (dir.size() / fat::kDirRecordSize + clusters * perCluster > kMaxDirectorySlots) {
            error = "cannot rename " + oldQuoted + ": the folder is full";
            return false;
        }
        // A cluster the FAT marks free may still hold an entry of this folder on a damaged
        // card: it is not taken.
        const auto inUse = [&session](uint32_t c) { return session.isClaimed(c); };
        if (!table.extendChain(session.chain().back(), clusters, inUse, added)) {
            error = "cannot rename " + oldQuoted
                + (table.searchFailed() ? ": reading the volume's FAT failed"
                                        : ": the volume has no free space to grow the folder");
            return false;
        }
        session.appendClusters(added);
        start = findFreeRun(dir, needed, range);
    }
    if (start == kNoSlot) {
        table.revert();
        error = "cannot rename " + oldQuoted + ": no room for the new name in the folder";
        return false;
    }

    // The old records that the new group does not cover are marked deleted.
    for (size_t k = oldStart; k < oldStart + oldCount; ++k)
        if (k < start || k >= start + needed)
            dir[k * fat::kDirRecordSize] = fat::kDeletedMark;
    // Records behind the slots taken stay as they are, even behind a zero record: systems
    // that read past it list them.
    std::memcpy(dir.data() + start * fat::kDirRecordSize, group.data(), group.size());
    if (start != oldStart)
        fatlog::write("The entry of %s moves from slot %zu to slot %zu of its folder\n", oldQuoted.c_str(), oldStart,
                      start);

    // New directory clusters are filled before the FAT links them in, and the FAT is written
    // before the directory names anything in them. The cluster of the new slots is written
    // before the one that frees the old slots: stopped in between, the file has two entries
    // for a moment, never none.
    const size_t groupFrom = start * fat::kDirRecordSize;
    if (!session.writeAppendedClusters(journal, why) || !table.write(why)
        || !session.writeChangedClusters(journal, why, groupFrom, groupFrom + group.size())
        || !journal.commit()) {
        error = "renaming " + oldQuoted + " failed: " + (why.empty() ? journal.error() : why);
        journal.rollback();
        table.revert();
        fatlog::write("%s\n", error.c_str());
        return false;
    }
    session.claimClusters(session.chain());
    fatlog::write("Renamed %s to %s\n", oldQuoted.c_str(), newQuoted.c_str());
    if (renamed) {
        renamed->slot = static_cast<uint32_t>(start + needed - 1);
        std::memcpy(renamed->shortName.data(), shortName.bytes.data(), renamed->shortName.size());
    }
    return true;
}

} // namespace fatops
