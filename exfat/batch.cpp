// Deleting and renaming files of one folder.
#include "exfat/entry_sets.h"
#include "exfat/exfat_ops.h"
#include "exfat/folder_copy.h"
#include "exfat/format.h"
#include "exfat/writing.h"
#include "fat/fat_log.h"
#include "fat/ops/long_name.h"
#include "platform/codepage.h"

#include <algorithm>

namespace exfat {

namespace {

std::string quoted(const std::u16string& name)
{
    return "\"" + platform::toUtf8(name) + "\"";
}

// The set if the folder may be written and the set can be handled as a whole.
bool writableSet(OpenFolder& open, const EntrySet* set, std::string& error)
{
    // A null set is a failed lookup by the caller; the reason the lookup left in error is passed
    // on unchanged.
    if (!set)
        return false;
    Folder& folder = *open.folder;
    if (!folder.writable(error))
        return false;
    if (hasUnknownCriticalEntry(folder.original.data() + set->first * kEntrySize, set->count)) {
        error = "the entry set of " + quoted(set->name) + " holds an entry this program does not know; nothing was written";
        return false;
    }
    return true;
}

// The set of `name` if the folder may be written and the set can be handled as a whole.
const EntrySet* writableFile(OpenFolder& open, const std::u16string& name, std::string& error)
{
    const EntrySet* set = open.folder->find(open.volume, name, true, error);
    return writableSet(open, set, error) ? set : nullptr;
}

// True when no cluster of the set's allocation is held by anything else on the volume: the
// folder's own directory, another file or folder of any folder, the bitmap or the up-case table.
bool allocationIsOwn(OpenFolder& open, const EntrySet& set, std::string& error)
{
    // A set without a first cluster or without data holds no clusters, so nothing can be shared.
    if (set.firstCluster == 0 || set.dataLength == 0)
        return true;
    std::vector<uint32_t> clusters;
    if (!open.volume.allocationClusters(set.firstCluster, set.dataLength, set.noFatChain(), clusters, error))
        return false;
    // The binary search below needs the clusters in ascending order.
    std::sort(clusters.begin(), clusters.end());
    // Built by the first deletion that needs it and kept in open.others for the later ones. A
    // failed build is not kept, so the next deletion tries again.
    if (!open.others) {
        auto others = std::make_unique<OtherAllocations>();
        std::string why;
        if (!others->build(open.volume, *open.folder, why)) {
            error = "cannot check the card before deleting " + quoted(set.name) + ": " + why;
            return false;
        }
        open.others = std::move(others);
    }
    std::string holder = open.others->holderOf(clusters, set.firstCluster, set.dataLength);
    for (uint32_t c : open.folder->clusters)
        if (holder.empty() && std::binary_search(clusters.begin(), clusters.end(), c))
            holder = "the folder's own directory";
    if (holder.empty())
        return true;
    error = "clusters of " + quoted(set.name) + " are also used by " + holder
        + "; check the card with fsck.exfat";
    return false;
}

// writableSet comes first because it also turns away a null set, which allocationIsOwn and the
// copy below dereference.
bool deleteEntrySet(OpenFolder& open, const EntrySet* set, std::string& error)
{
    if (!writableSet(open, set, error) || !allocationIsOwn(open, *set, error))
        return false;
    Folder& folder = *open.folder;
    // The set and its bytes are copied before the folder is touched: freeing needs the entries as
    // they were, with their in-use bits still set. With exFAT's 32-byte entries, a set of 3 at
    // entry 10 is bytes 320 to 415.
    const EntrySet copy = *set;
    const std::vector<uint8_t> setBytes(folder.original.begin() + copy.first * kEntrySize,
                                        folder.original.begin() + (copy.first + copy.count) * kEntrySize);
    return runWrites(
        open,
        [&](std::string& why) {
            // The entries go first: stopped half-way, the card has lost clusters rather than a
            // file whose clusters are free.
            for (size_t k = 0; k < copy.count; ++k)
                folder.bytes[(copy.first + k) * kEntrySize] &= static_cast<uint8_t>(~kInUse);
            // The order of the two calls matters: if writing the entries fails, the clusters are
            // not freed.
            if (!folder.writeChanges(open.volume, why) || !freeAllocations(open.volume, setBytes.data(), copy.count, why))
                return false;
            if (open.volume.holding())
                open.deletedSets.push_back(setBytes);   // freed for real after the switch
            return true;
        },
        error);
}

// at receives where the renamed set begins.
bool renameEntrySet(OpenFolder& open, const EntrySet* set, const std::u16string& newName, size_t& at,
                    std::string& error)
{
    if (!writableSet(open, set, error))
        return false;
    const std::u16string oldName = set->name;
    std::string why;
    if (!fatops::isStorableName(newName, why)) {
        error = "cannot rename " + quoted(oldName) + " to " + quoted(newName) + ": " + why;
        return false;
    }
    Folder& folder = *open.folder;
    if (folder.nameTaken(open.volume, newName, set)) {
        error = "cannot rename " + quoted(oldName) + " to " + quoted(newName) + ": that name is taken in the folder";
        return false;
    }
    // Kept by value, as the folder may grow and change during the writes below.
    const EntrySet old = *set;
    std::vector<uint8_t> fresh;
    if (!renamedSet(folder.original.data() + old.first * kEntrySize, old.count, newName, open.volume.upcase(), fresh,
                    error))
        return false;
    // The new set can be longer or shorter than the old one. exFAT keeps 15 characters in a name
    // entry, so a 20-character name takes 2 of them plus the file and stream entries: 4 in all.
    const size_t needed = fresh.size() / kEntrySize;
    return runWrites(
        open,
        [&](std::string& why) {
            at = findFreeEntries(folder, needed, old.first, old.count);
            // SIZE_MAX means no run of free entries was found. The folder is grown at most twice,
            // with a new search after each growth, and the loop stops as soon as there is room.
            for (int grown = 0; at == SIZE_MAX && grown < 2; ++grown) {
                if (!growFolder(open.volume, folder, why))
                    return false;
                at = findFreeEntries(folder, needed, old.first, old.count);
            }
            if (at == SIZE_MAX) {
                why = "no room in the folder for the new name";
                return false;
            }
            // Clearing the in-use bit turns a type byte of 0x85 into 0x05 and leaves the rest of
            // the entry. It must come before the copy: if the new place overlaps the old one,
            // clearing afterwards would strike out new entries.
            for (size_t k = 0; k < old.count; ++k)
                folder.bytes[(old.first + k) * kEntrySize] &= static_cast<uint8_t>(~kInUse);
            std::copy(fresh.begin(), fresh.end(), folder.bytes.begin() + at * kEntrySize);
            // The new entries reach the card before the old ones are let go.
            return folder.writeChanges(open.volume, why, at * kEntrySize, at * kEntrySize + fresh.size());
        },
        error);
}

} // namespace

// Stores the paths without touching the volume. It is opened by the first operation, which is also
// where an opening error is reported.
FolderBatch::FolderBatch(const std::string& volumePath, const std::u16string& folderPath)
    : _volumePath(volumePath)
    , _folderPath(folderPath)
{
}

FolderBatch::~FolderBatch()
{
    close();
}

// Each operation starts here. The volume is opened once and the outcome remembered: after a
// failure later calls get the same _openError without another try. A closed batch, or one whose
// held writes were taken, is refused as well.
bool FolderBatch::open(std::string& error)
{
    if (_closed) {
        error = "the folder was closed";
        return false;
    }
    if (!_tried) {
        _tried = true;
        // openChecked fills *_open, so it has to exist beforehand; dropping it on failure makes a
        // non-null _open mean an open, checked folder.
        _open = std::make_unique<OpenFolder>();
        if (!openChecked(_openError))
            _open.reset();
    }
    if (!_open) {
        error = _openError;
        return false;
    }
    if (!_lostError.empty()) {
        error = _lostError;
        return false;
    }
    if (_asCopy && !_open->volume.holding()) {
        // The folder as the volume holds it: what the copy replaces.
        _open->volumeClusters = _open->folder->clusters;
        _open->volumeNoFatChain = _open->folder->noFatChain;
        // From here on the list gathers the sets deleted while writes are held, so it starts
        // empty.
        _open->deletedSets.clear();
        _open->volume.holdWrites();
    }
    return true;
}

// Sets a flag that the next open() acts on. Call it before the first operation: changes made
// earlier have already gone to the volume directly.
void FolderBatch::writeFolderAsCopy()
{
    _asCopy = true;
}

// Ends a batch in copy mode; without held writes there is nothing to do and it succeeds. The call
// to open() refuses once _lostError is set, so the held writes are not written out a second time.
bool FolderBatch::finish(std::string& error)
{
    if (!_asCopy || !_open || !_open->volume.holding())
        return true;
    if (!open(error))
        return false;
    return writeHeld(error);
}

// Tries to write the directory as a new copy and falls back to the held writes themselves when
// writeFolderCopy answers InPlace. _lostError is set before the outcome is known, so the batch
// takes no further operation after a failure either.
bool FolderBatch::writeHeld(std::string& error)
{
    OpenFolder& open = *_open;
    const std::vector<Volume::HeldWrite> held = open.volume.takeHeldWrites();
    // The volume now holds another directory than the working copy: nothing more is done
    // through it (the volume stays held for the save journal's commit).
    _lostError = "the folder's directory was written; it must be read again";
    if (held.empty())
        return true;
    _wroteInPlace = false;
    switch (writeFolderCopy(open, _inPlaceReason, error)) {
    case CopyWrite::Written:
        return true;
    case CopyWrite::Failed:
        return false;
    case CopyWrite::InPlace:
        break;
    }
    fatlog::write("The folder's directory is rewritten in place: %s\n", _inPlaceReason.c_str());
    _wroteInPlace = true;
    // Replays the held writes in the order they were handed over, each at its own offset; the
    // first one that fails ends the replay.
    return runWrites(
        open,
        [&](std::string& why) {
            for (const Volume::HeldWrite& w : held)
                if (!open.volume.writeAt(w.offset, w.bytes.data(), w.bytes.size(), why))
                    return false;
            return true;
        },
        error);
}

bool FolderBatch::openChecked(std::string& error)
{
    OpenFolder& open = *_open;
    if (!openVolumeForWriting(_volumePath, open, error))
        return false;
    // Returns false in each case, so callers can return its result directly; _volumeChanged tells
    // this failure from other opening errors.
    const auto changed = [&] {
        fatlog::write("The volume or folder is not the one that was loaded\n");
        _volumeChanged = true;
        error = "the card in " + _volumePath + " is not the one that was loaded";
        return false;
    };
    if (_expected) {
        // The folder is looked at only on the card that was loaded.
        Folder none;
        // The folder has not been looked up yet, so the expected cluster is filled in. That keeps
        // the folder's place from causing a mismatch in this first comparison.
        none.firstCluster = _expected->folderCluster;
        if (stampOf(open.volume, none) != *_expected)
            return changed();
    }
    if (!openFolder(open.volume, _folderPath, open.folder, error)) {
        // With a stamp to compare, the card has already been recognised at this point, so the
        // failure is put down to the folder. Without one, just the error is given.
        _folderMissing = _expected.has_value();
        return false;
    }
    // The second comparison uses the folder really found at the path, and so notices one that now
    // lies at another cluster.
    if (_expected && stampOf(open.volume, *open.folder) != *_expected)
        return changed();
    return true;
}

bool FolderBatch::deleteFile(const std::u16string& name, std::string& error)
{
    if (!open(error))
        return false;
    if (deleteEntrySet(*_open, writableFile(*_open, name, error), error))
        return true;
    fatlog::write("Deleting %s failed: %s\n", quoted(name).c_str(), error.c_str());
    return false;
}

// Gives the key by which deleteSet and renameSet find the file again. key is left untouched on
// failure.
bool FolderBatch::findFile(const std::u16string& name, volume::SetKey& key, std::string& error)
{
    if (!open(error))
        return false;
    const EntrySet* set = _open->folder->find(_open->volume, name, true, error);
    if (!set)
        return false;
    key = keyOf(*set);
    return true;
}

bool FolderBatch::renameFile(const std::u16string& oldName, const std::u16string& newName, std::string& error)
{
    if (!open(error))
        return false;
    size_t at = 0;
    if (renameEntrySet(*_open, writableFile(*_open, oldName, error), newName, at, error))
        return true;
    fatlog::write("Renaming %s failed: %s\n", quoted(oldName).c_str(), error.c_str());
    return false;
}

// In copy mode the folder is written out at once, without waiting for finish(). The batch then
// accepts no further operation, so deletions and renames have to come before the reordering.
bool FolderBatch::reorder(const std::vector<OrderItem>& order, std::string& error)
{
    if (!open(error))
        return false;
    if (reorderOpenFolder(*_open, order, error) && (!_open->volume.holding() || writeHeld(error)))
        return true;
    fatlog::write("Reordering the folder failed: %s\n", error.c_str());
    return false;
}

bool FolderBatch::deleteSet(const volume::SetKey& key, std::string& error, bool& missing)
{
    // Cleared before open(), so that a volume that cannot be opened is not reported as a missing
    // file; after that findSet decides.
    missing = false;
    if (!open(error))
        return false;
    if (deleteEntrySet(*_open, _open->folder->findSet(key, error, missing), error))
        return true;
    fatlog::write("Deleting %s failed: %s\n", quoted(key.name).c_str(), error.c_str());
    return false;
}

bool FolderBatch::renameSet(const volume::SetKey& key, const std::u16string& newName, volume::SetKey& renamed,
                            std::string& error, bool& missing)
{
    missing = false;
    if (!open(error))
        return false;
    size_t at = 0;
    if (renameEntrySet(*_open, _open->folder->findSet(key, error, missing), newName, at, error)) {
        // Renaming moves the entries but not the data, so first cluster and length carry over. A
        // set moved from entry 10 to entry 24 gets a key with 24 and the new name, ready for the
        // next operation; on failure renamed is not set.
        renamed = volume::SetKey{static_cast<uint32_t>(at), key.firstCluster, key.dataLength, newName};
        return true;
    }
    fatlog::write("Renaming %s failed: %s\n", quoted(key.name).c_str(), error.c_str());
    return false;
}

// Without _closed, open() would go on to report an old or empty _openError, as _tried stays set.
void FolderBatch::close()
{
    _open.reset();
    _closed = true;
}

// The temporary batch lives until the end of the statement: it opens the volume, deletes the file
// and closes again. For several files one FolderBatch saves the repeated opening.
bool deleteFile(const std::string& volumePath, const std::u16string& folderPath, const std::u16string& name,
                std::string& error)
{
    return FolderBatch(volumePath, folderPath).deleteFile(name, error);
}

bool renameFile(const std::string& volumePath, const std::u16string& folderPath, const std::u16string& oldName,
                const std::u16string& newName, std::string& error)
{
    return FolderBatch(volumePath, folderPath).renameFile(oldName, newName, error);
}

} // namespace exfat
