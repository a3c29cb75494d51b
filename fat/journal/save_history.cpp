/*
 * Lists the saves recorded for a card, finds the newest finished one whose written bytes still
 * stand on it, and undoes that save. The search reads records and card without changing either;
 * undoNewestSave then stages the match in a SaveJournal, whose commit does the writing.
 */
#include "fat/journal/save_journal.h"

#include "fat/journal/journal_io.h"
#include "fat/journal/writable_blocks.h"

namespace savejournal {

bool saveHistory(const std::string& volumePath, const std::string& recordDir, std::vector<UndoRecord>& records,
                 std::string& error)
{
    records.clear();
    VolumeIdentity identity;
    if (!identifyVolume(volumePath, identity, error))
        return false;
    records = saveHistoryOf(identity, recordDir);
    return true;
}

// Records of undos are left out, so an undo cannot itself be picked as a save to undo.
std::vector<UndoRecord> saveHistoryOf(const VolumeIdentity& identity, const std::string& recordDir)
{
    std::vector<UndoRecord> records;
    for (UndoRecord& record : UndoStore(recordDir).recordsOf(identity, false))
        if (record.kind == RecordKind::Save)
            records.push_back(std::move(record));
    return records;
}

UndoCheck findUndoTarget(const std::string& volumePath, const std::string& recordDir, UndoRecord& target,
                         std::string& error)
{
    std::vector<UndoRecord> records;
    if (!saveHistory(volumePath, recordDir, records, error))
        return UndoCheck::Failed;
    std::unique_ptr<platform::VolumeDevice> device;
    if (!openDevice(volumePath, false, device, error))
        return UndoCheck::Failed;
    // Points into records, which is not resized afterwards, so it stays valid for the message at
    // the end.
    const UndoRecord* newest = nullptr;
    const UndoStore store(recordDir);
    for (UndoRecord& record : records) {
        if (record.state != RecordState::Finished)
            continue;
        if (!newest)
            newest = &record;
        // The history holds no blocks: one record's blocks at a time.
        const std::string summary = record.summary;
        // load fills record anew, which is why the summary for the error text was copied first.
        if (!store.load(record.id, record, error)) {
            error = "the record of the save \"" + summary + "\" cannot be read: " + error;
            return UndoCheck::Failed;
        }
        std::vector<std::vector<uint8_t>> current;
        if (!readBlocks(*device, record.changes, current)) {
            error = "reading " + volumePath + " failed";
            return UndoCheck::Failed;
        }
        // Every block must hold the final bytes of the save; a single differing block sends the
        // search on to the next older finished save.
        bool applies = true;
        for (size_t i = 0; i < current.size() && applies; ++i)
            applies = current[i] == record.changes[i].after;
        if (applies) {
            std::string problem;
            if (!checkWritableBlocks(*device, record, problem)) {
                error = "the record of the save \"" + summary + "\" is not used: " + problem + "; nothing was written ("
                    + dropHint(store, record.id) + ")";
                return UndoCheck::Failed;
            }
            target = std::move(record);
            return UndoCheck::Applies;
        }
        // Frees the blocks but keeps the summary, which the closing message may still need.
        record.changes.clear();
    }
    if (!newest) {
        error = "there is no save of this card to undo";
        return UndoCheck::NothingToUndo;
    }
    error = "the last save (\"" + newest->summary
        + "\") cannot be undone: the card was changed since it was saved; nothing was written";
    return UndoCheck::ChangedSince;
}

bool undoNewestSave(const std::string& volumePath, const std::string& recordDir, UndoRecord& undone,
                    std::string& error)
{
    UndoRecord target;
    if (findUndoTarget(volumePath, recordDir, target, error) != UndoCheck::Applies)
        return false;
    // The search ran without the card's lock. The journal takes it here, and commit compares the
    // blocks again before writing.
    SaveJournal journal(volumePath, recordDir);
    journal.stageUndoOf(target);
    if (!journal.commit(error))
        return false;
    undone = std::move(target);
    return true;
}

} // namespace savejournal
