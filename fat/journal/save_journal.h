#pragma once
// A save that survives being interrupted. While a SaveJournal lives, every write the engine
// makes to its volume (through CVolumeAccess's device) is held back in memory; reads see the
// held-back bytes. commit() then keeps the undo record (every changed block, before and after)
// on the computer and syncs it, writes the held-back writes to the volume in the order the
// engine made them, syncs the volume and marks the record finished. A save that stops half-way
// leaves an unfinished record, which recoverVolume() puts back the next time the volume is
// opened; a finished record can be undone by undoNewestSave().
#include "fat/journal/undo_record.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace savejournal {

// The records kept per volume.
constexpr size_t kKeptRecords = 20;

// Reads the identity of the volume at volumePath (no lock needed, nothing written).
bool identifyVolume(const std::string& volumePath, VolumeIdentity& identity, std::string& error);

// The lock of one volume (image or device) in the record folder, held while a save, an undo or
// a recovery writes to it: a second command meanwhile is told that a save is running. Taken
// again in the same process, it is shared. Taking it opens nothing of the volume.
class CardLock {
public:
    CardLock() = default;
    ~CardLock() { release(); }
    CardLock(const CardLock&) = delete;
    CardLock& operator=(const CardLock&) = delete;
    // False, with a one-line reason, when another process holds it (busy, when given, is then
    // set) or it cannot be taken.
    bool take(const std::string& recordDir, const std::string& volumePath, std::string& error, bool* busy = nullptr);
    void release();
    bool held() const { return !_path.empty(); }

private:
    std::string _path;
};

class SaveJournal {
public:
    // From now on writes to volumePath are held back. recordDir: where undo records are kept.
    SaveJournal(const std::string& volumePath, const std::string& recordDir);
    // Without a successful commit nothing held back reaches the volume.
    ~SaveJournal();
    SaveJournal(const SaveJournal&) = delete;
    SaveJournal& operator=(const SaveJournal&) = delete;

    // What the record says about the save: the folder (UTF-8) and a one-line summary.
    void describe(const std::string& folder, const std::string& summary);
    // Makes this journal the undo of a finished save: the save's blocks go back to their
    // before-bytes, provided the volume still holds its after-bytes.
    void stageUndoOf(const UndoRecord& save);
    bool hasChanges() const;

    // Writes what was held back, as described above. False, with a one-line reason, when
    // nothing was written (the volume cannot be opened, it changed since it was read, the
    // record cannot be kept) or when writing failed; a failed write is put back at once, and
    // where even that fails the unfinished record remains for recovery.
    bool commit(std::string& error);
    // The id of the record commit kept (empty when nothing was written).
    const std::string& recordId() const { return _recordId; }

    struct Overlay;

private:
    void uninstall();

    std::shared_ptr<Overlay> _overlay;
    std::string _recordDir;
    CardLock _lock;           // held from the start: the save runs, no second one on this card
    std::string _lockError;
    bool _installed = false;
    std::string _recordId;
};

// Puts back every interrupted save (or undo) of the volume at volumePath that its record still
// describes, and only on a card that shows it: each block must hold its before-bytes, its
// after-bytes or a content the save wrote on the way, and at least one must hold more than its
// before-bytes. A record naming a block that a save of its folder never writes is refused; one
// that does not match the card (another card of the same identity, or this one changed since)
// is left for its own card. A record put back is kept (state PutBack) for a byte copy of the
// card made while the save stood half-way, as long as no later save of the card is recorded.
// notes gets one line per record handled. False when the card must not be written now: a save
// runs on it, a record that may be its own is damaged, or it cannot be read or written where a
// record says.
bool recoverVolume(const std::string& volumePath, const std::string& recordDir, std::vector<std::string>& notes,
                   std::string& error);

// The volume's records, newest first (saves only; undos are not listed), without their blocks.
bool saveHistory(const std::string& volumePath, const std::string& recordDir, std::vector<UndoRecord>& records,
                 std::string& error);

// The records of a volume known only by its identity (one this user may not read), newest first.
std::vector<UndoRecord> saveHistoryOf(const VolumeIdentity& identity, const std::string& recordDir);

// Which save undoNewestSave would undo now: the newest finished save of the volume whose blocks
// all still hold what it wrote (target gets it). Otherwise why not, with a one-line reason.
enum class UndoCheck { Applies, NothingToUndo, ChangedSince, Failed };
UndoCheck findUndoTarget(const std::string& volumePath, const std::string& recordDir, UndoRecord& target,
                         std::string& error);

// Undoes the newest finished save of the volume whose blocks all still hold what it wrote;
// undone gets its record. Refuses, writing nothing, when no save applies any more.
bool undoNewestSave(const std::string& volumePath, const std::string& recordDir, UndoRecord& undone,
                    std::string& error);

} // namespace savejournal
