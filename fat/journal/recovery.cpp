#include "fat/journal/save_journal.h"

#include "fat/journal/journal_io.h"
#include "fat/journal/writable_blocks.h"

namespace savejournal {
namespace {

// The records recovery looks at, newest first: interrupted ones, and ones put back that no
// later save of the card has followed.
std::vector<UndoRecord> pendingRecords(const UndoStore& store, const VolumeIdentity& identity)
{
    std::vector<UndoRecord> pending;
    bool laterSave = false;
    std::string error;
    // The heads tell which; only those are read with their blocks.
    for (UndoRecord& record : store.recordsOf(identity, false)) {
        if (record.state == RecordState::Writing || (record.state == RecordState::PutBack && !laterSave)) {
            if (store.load(record.id, record, error))
                pending.push_back(std::move(record));
        } else if (record.state == RecordState::Finished || record.state == RecordState::Undone) {
            laterSave = true;
        }
    }
    return pending;
}

} // namespace

bool recoverVolume(const std::string& volumePath, const std::string& recordDir, std::vector<std::string>& notes,
                   std::string& error)
{
    UndoStore store(recordDir);
    if (!store.anyWriting())
        return true;
    VolumeIdentity identity;
    CardLock lock;
    if (!lock.take(recordDir, volumePath, error))
        return false;
    if (!identifyVolume(volumePath, identity, error))
        return true;   // not a volume we can read: nothing of it to recover

    // A damaged record that may be this card's interrupted save holds the card back: what it
    // would have put back is unknown. One whose card cannot be told is reported to every card.
    for (const DamagedRecord& damaged : store.damagedPending()) {
        const std::string line = "the record of an interrupted save " + damaged.problem
            + "; it cannot be put back (check the card with fsck.fat -n; " + dropHint(store, damaged.id) + ")";
        if (!damaged.identityRead) {
            notes.push_back(line);
        } else if (sameVolume(damaged.identity, identity)) {
            error = line;
            return false;
        }
    }
    const std::vector<UndoRecord> pending = pendingRecords(store, identity);
    if (pending.empty())
        return true;

    std::unique_ptr<platform::VolumeDevice> device;
    if (!openDevice(volumePath, true, device, error)) {
        error = "an interrupted save must be put back first, but " + error;
        return false;
    }
    for (const UndoRecord& record : pending) {
        std::string why;
        const std::string what = "\"" + record.summary + "\"";
        const bool putBackBefore = record.state == RecordState::PutBack;
        if (record.kind == RecordKind::Undo && !putBackBefore) {
            UndoRecord target;
            if (store.load(record.undoes, target, why, false) && target.state == RecordState::Undone) {
                store.remove(record.id, why);
                notes.push_back("an interrupted undo (" + what + ") had reached the card; it stays undone");
                continue;
            }
        }
        std::string problem;
        if (!checkWritableBlocks(*device, record, problem)) {
            if (!putBackBefore)
                notes.push_back("the record of an interrupted save (" + what + ") is not put back: " + problem
                                + "; nothing was written (" + dropHint(store, record.id) + ")");
            continue;
        }
        std::vector<std::vector<uint8_t>> current;
        if (!readBlocks(*device, record.changes, current)) {
            error = "the card cannot be read where the interrupted save (" + what + ") wrote ("
                + describeError(device->lastError()) + "); nothing was written. If the card cannot be read there, "
                + dropHint(store, record.id);
            return false;
        }
        size_t written = 0, foreignAt = current.size();
        for (size_t i = 0; i < current.size(); ++i) {
            const BlockState state = stateOf(record.changes[i], current[i]);
            if (state == BlockState::Foreign && foreignAt == current.size())
                foreignAt = i;
            written += state == BlockState::Written ? 1 : 0;
        }
        if (putBackBefore && (foreignAt < current.size() || written == 0 || written == current.size()))
            continue;   // only a card that stands half-way in this save is a copy of the interrupted one
        if (foreignAt < current.size()) {
            // Another card of the same serial number, label and size, or this one changed since:
            // the record stays for the card it was written for.
            notes.push_back("an interrupted save (" + what + ") does not match this card (at byte "
                            + std::to_string(record.changes[foreignAt].offset)
                            + "): another card, or changed since; nothing was written. The record is kept for "
                              "the card it was written for ("
                            + dropHint(store, record.id) + ")");
            continue;
        }
        if (written == 0) {
            // Nothing of the save is on this card: no write is needed here, and the record stays
            // for the card it was written for, should this be a copy made before the save.
            store.setState(record.id, RecordState::PutBack, why);
            notes.push_back("an interrupted save (" + what + ") had not reached this card; nothing was written");
            continue;
        }
        if (record.legacyFormat && written == current.size()) {
            // An older record, whose state no checksum covers: every block holds what the save
            // wrote, so it may be a finished save; the card is left as saved either way.
            store.setState(record.id, RecordState::Finished, why);
            notes.push_back("an interrupted save (" + what + ") had reached the card whole; it stays saved");
            continue;
        }
        if (!putBack(*device, record.changes, why)) {
            error = "putting back an interrupted save (" + what + ") failed: " + why;
            return false;
        }
        if (record.kind == RecordKind::Undo)
            store.remove(record.id, why);
        else
            store.setState(record.id, RecordState::PutBack, why);
        notes.push_back(std::string(record.kind == RecordKind::Undo ? "an interrupted undo" : "an interrupted save")
                        + " (" + what + ") was put back: the card is as it was before it ("
                        + std::to_string(written) + " blocks written back)");
    }
    device->close();
    return true;
}

} // namespace savejournal
