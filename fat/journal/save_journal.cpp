#include "fat/journal/save_journal.h"

#include "fat/journal/journal_device.h"
#include "fat/journal/journal_io.h"
#include "fat/journal/put_back_order.h"
#include "fat/journal/writable_blocks.h"

#include "fat/fat_log.h"
#include "platform/durable_files.h"

#include <algorithm>
#include <chrono>

namespace savejournal {

bool identifyVolume(const std::string& volumePath, VolumeIdentity& identity, std::string& error)
{
    std::unique_ptr<platform::VolumeDevice> device;
    if (!openDevice(volumePath, false, device, error))
        return false;
    const bool ok = identify(*device, volumePath, identity, error);
    device->close();
    return ok;
}

bool CardLock::take(const std::string& recordDir, const std::string& volumePath, std::string& error, bool* held)
{
    if (held)
        *held = false;
    release();
    const UndoStore store(recordDir);
    std::string why;
    if (!platform::makePrivateDirectories(recordDir, why) || !store.usable(why)) {
        error = "the record folder cannot be used (" + why + ")";
        return false;
    }
    const std::string path = store.lockPathOf(volumePath);
    bool busy = false;
    if (!platform::lockFile(path, busy, why)) {
        if (held)
            *held = busy;
        error = busy ? "a save is running on this card (in another Kavrin); try again when it has finished"
                     : "the card's lock cannot be taken (" + why + ")";
        return false;
    }
    _path = path;
    return true;
}

void CardLock::release()
{
    if (!_path.empty())
        platform::unlockFile(_path);
    _path.clear();
}

SaveJournal::SaveJournal(const std::string& volumePath, const std::string& recordDir)
    : _overlay(std::make_shared<Overlay>())
    , _recordDir(recordDir)
{
    _lock.take(recordDir, volumePath, _lockError);
    _overlay->volumePath = volumePath;
    _overlay->previous = CVolumeAccess::deviceFactory();
    std::shared_ptr<Overlay> overlay = _overlay;
    CVolumeAccess::setDeviceFactory([overlay] {
        auto inner = overlay->previous ? overlay->previous() : platform::createSystemVolumeDevice();
        return makeJournalDevice(std::move(inner), overlay);
    });
    _installed = true;
}

SaveJournal::~SaveJournal()
{
    uninstall();
}

void SaveJournal::uninstall()
{
    if (_installed)
        CVolumeAccess::setDeviceFactory(_overlay->previous);
    _installed = false;
}

void SaveJournal::describe(const std::string& folder, const std::string& summary)
{
    _overlay->folder = folder;
    _overlay->summary = summary;
}

void SaveJournal::stageUndoOf(const UndoRecord& save)
{
    Overlay& o = *_overlay;
    o.kind = RecordKind::Undo;
    o.undoes = save.id;
    o.folder = save.folder;
    o.summary = "undo of: " + save.summary;
    o.blocks.clear();
    o.log.clear();
    // The blocks go back in the order that keeps the card whole after every write; the
    // contents on the way are recorded, so that an interrupted undo is recognised.
    uint8_t boot[kBlockSize];
    std::unique_ptr<platform::VolumeDevice> device;
    std::string ignored;
    const bool known = openDevice(o.volumePath, false, device, ignored) && readAt(*device, 0, boot, sizeof boot);
    const uint64_t volumeBytes = device ? device->size() : 0;
    const auto bitmap = known ? bitmapOf(*device, boot) : std::vector<std::pair<uint64_t, uint64_t>>();
    if (device)
        device->close();
    std::vector<std::vector<uint8_t>> afters;
    afters.reserve(save.changes.size());
    for (const BlockChange& change : save.changes) {
        afters.push_back(change.after);
        o.blocks.emplace(change.offset, Overlay::Block{change.after, change.before, {}});
    }
    for (BlockWrite& w : putBackOrder(known ? boot : nullptr, volumeBytes, save.changes, afters, bitmap)) {
        Overlay::Block& block = o.blocks[w.offset];
        const uint64_t print = blockFingerprint(w.bytes.data());
        if (std::find(block.passed.begin(), block.passed.end(), print) == block.passed.end())
            block.passed.push_back(print);
        o.log.push_back({w.offset, std::move(w.bytes)});
    }
}

bool SaveJournal::hasChanges() const
{
    return !_overlay->log.empty();
}

bool SaveJournal::commit(std::string& error)
{
    uninstall();
    Overlay& o = *_overlay;
    if (o.log.empty())
        return true;
    if (!_lock.held()) {
        error = _lockError + "; nothing was written";
        return false;
    }
    // Where the engine still holds the volume locked for this save, the commit uses that
    // opening; otherwise it opens and locks the volume itself.
    std::unique_ptr<platform::VolumeDevice> opened;
    platform::VolumeDevice* device = o.held && o.held->isOpen() ? o.held : nullptr;
    if (!device) {
        if (!openDevice(o.volumePath, true, opened, error)) {
            error += "; nothing was written";
            return false;
        }
        device = opened.get();
    }
    UndoRecord record;
    record.kind = o.kind;
    record.state = RecordState::Writing;
    record.folder = o.folder;
    record.summary = o.summary;
    record.undoes = o.undoes;
    record.time = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                      .count();
    if (!identify(*device, o.volumePath, record.volume, error)) {
        error += "; nothing was written";
        return false;
    }
    for (const auto& [offset, block] : o.blocks)
        record.changes.push_back({offset, block.before, block.after, block.passed});

    // The volume must still hold what the save (or the undo) was made from.
    std::vector<std::vector<uint8_t>> current;
    if (!readBlocks(*device, record.changes, current)) {
        error = "reading " + o.volumePath + " failed (" + describeError(device->lastError()) + "); nothing was written";
        return false;
    }
    for (size_t i = 0; i < current.size(); ++i) {
        if (current[i] != record.changes[i].before) {
            error = o.kind == RecordKind::Undo
                ? "the card was changed since that save (at byte " + std::to_string(record.changes[i].offset)
                      + "); nothing was written"
                : "the card was changed by someone else during the save (at byte "
                      + std::to_string(record.changes[i].offset) + "); nothing was written";
            return false;
        }
    }

    UndoStore store(_recordDir);
    std::string why;
    if (!store.add(record, why)) {
        error = "cannot keep the undo record (" + why + "); nothing was written";
        return false;
    }
    fatlog::write("Undo record %s kept; writing %zu transfers to the volume\n", record.id.c_str(), o.log.size());
    bool ok = true;
    for (const Overlay::Write& w : o.log) {
        if (!writeAt(*device, w.offset, w.data.data(), w.data.size())) {
            ok = false;
            break;
        }
    }
    ok = ok && device->flush();
    if (!ok) {
        const std::string cause = describeError(device->lastError());
        fatlog::write("Writing the save to the volume failed: %s\n", cause.c_str());
        if (putBack(*device, record.changes, why)) {
            store.remove(record.id, why);
            error = "writing to " + o.volumePath + " failed (" + cause + "); it was put back as it was";
        } else {
            error = "writing to " + o.volumePath + " failed (" + cause
                + ") and it could not be put back; it is put back the next time it is opened";
        }
        if (opened)
            opened->close();
        return false;
    }
    if (opened)
        opened->close();
    if (o.kind == RecordKind::Undo) {
        // The save is undone before the undo's own record goes: an undo interrupted in between
        // is recognised as finished by recovery.
        store.setState(o.undoes, RecordState::Undone, why);
        store.remove(record.id, why);
    } else if (!store.setState(record.id, RecordState::Finished, why)) {
        // Left unfinished, the record would make the next opening put the save back.
        store.remove(record.id, why);
        fatlog::write("The undo record %s could not be finished: %s\n", record.id.c_str(), why.c_str());
    } else {
        _recordId = record.id;
    }
    store.prune(record.volume, kKeptRecords);
    return true;
}

} // namespace savejournal
