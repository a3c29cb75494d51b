/*
 * Holds back the writes of a save, commits them to the volume under an undo record, and puts
 * interrupted saves back. While a SaveJournal is installed, the devices from its factory lay the
 * held-back blocks over what they read and log writes in a shared Overlay; commit then checks the
 * volume, stores the record, replays the log and marks the record finished. A record still marked
 * as being written tells recoverVolume that a save was cut short. The record must be stored before
 * the first write to the volume, and its state may change only after the flush.
 */
#include "fat/journal/save_journal.h"

#include "fat/journal/writable_blocks.h"
#include "fat/journal/put_back_order.h"

#include "fat/boot_record.h"
#include "fat/fat_log.h"
#include "fat/le_bytes.h"
#include "fat/volume_access.h"
#include "platform/durable_files.h"
#include "platform/partition_table.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>

namespace savejournal {

// Shared by the journal and each device its factory makes, so it lives until the last of them is
// gone.
struct SaveJournal::Overlay {
    struct Block {
        std::vector<uint8_t> before;
        std::vector<uint8_t> after;
        // Fingerprints of the contents the block takes on during the save. They let stateOf
        // recognise a block that was caught between two writes.
        std::vector<uint64_t> passed;
    };
    struct Write {
        uint64_t offset;
        std::vector<uint8_t> data;
    };
    std::string volumePath;
    CVolumeAccess::DeviceFactory previous;
    // The volume as the engine holds it open, written to and locked, while it does; the commit
    // writes through it rather than opening the volume once more.
    platform::VolumeDevice* held = nullptr;
    // Keyed by block-aligned offset. The ascending order passes into the record's changes, which
    // lets readBlocks join neighbours.
    std::map<uint64_t, Block> blocks;
    std::vector<Write> log;   // in the engine's order
    RecordKind kind = RecordKind::Save;
    std::string undoes;
    std::string folder;
    std::string summary;
};

namespace {

std::string describeError(uint32_t code)
{
    return code ? platform::deviceErrorText(code) : "unknown error";
}

bool readAt(platform::VolumeDevice& device, uint64_t offset, uint8_t* buffer, size_t length)
{
    return device.seek(offset) && device.read(buffer, length);
}

bool writeAt(platform::VolumeDevice& device, uint64_t offset, const uint8_t* buffer, size_t length)
{
    return device.seek(offset) && device.write(buffer, length);
}

// The device the engine gets while a journal lives: reads pass through with the held-back
// blocks laid over them; writes to the journal's volume are held back and logged.
class JournalDevice final : public platform::VolumeDevice {
public:
    using Overlay = SaveJournal::Overlay;
    JournalDevice(std::unique_ptr<platform::VolumeDevice> inner, std::shared_ptr<Overlay> overlay)
        : _inner(std::move(inner)), _overlay(std::move(overlay))
    {
    }
    // held may point at the inner device, so it has to be cleared before that device is destroyed.
    ~JournalDevice() override { release(); }
    bool open(const std::string& path, bool readOnly) override
    {
        _locked = false;
        _seen.clear();
        // The path is compared as plain text; a volume opened under another spelling or another
        // volume passes straight through.
        _journaled = path == _overlay->volumePath;
        _readOnly = readOnly;
        _error = 0;
        return _inner->open(path, readOnly);
    }
    bool dismount() override { return _inner->dismount(); }
    bool lock() override
    {
        if (!_inner->lock())
            return false;
        _locked = true;
        // Published only after the lock has succeeded and only for a writable opening, since
        // commit writes through this pointer without locking again.
        if (_journaled && !_readOnly)
            _overlay->held = _inner.get();
        return true;
    }
    bool sectorSize(uint32_t& bytes) override { return _inner->sectorSize(bytes); }
    uint64_t size() const override { return _inner->size(); }
    bool seek(uint64_t offset) override
    {
        if (!_inner->seek(offset))
            return false;
        _pos = offset;
        return true;
    }
    bool read(void* buffer, size_t length) override
    {
        auto* out = static_cast<uint8_t*>(buffer);
        // The inner device is positioned again each time because write() also reads through it and
        // leaves its position elsewhere.
        if (!_inner->seek(_pos) || !_inner->read(out, length))
            return false;
        // Only whole blocks are remembered: a read at 700 starts with the block at 1024. Past
        // kSeenBlocks nothing more is kept, and a later write reads its before-bytes itself.
        if (_journaled && _locked) {
            // While the volume is held exclusively, what was read stays what it holds: a later
            // write takes its before-bytes from here instead of reading them again.
            for (uint64_t b = (_pos + kBlockSize - 1) / kBlockSize * kBlockSize;
                 b + kBlockSize <= _pos + length && _seen.size() < kSeenBlocks; b += kBlockSize)
                if (!_overlay->blocks.count(b))
                    _seen.emplace(b, std::vector<uint8_t>(out + (b - _pos), out + (b - _pos) + kBlockSize));
        }
        if (_journaled) {
            const uint64_t end = _pos + length;
            // The search starts at the aligned offset so that a block beginning before _pos is
            // found too. A read of 100 bytes at 700 takes bytes 188 to 287 of the block at 512.
            auto it = _overlay->blocks.lower_bound(_pos - _pos % kBlockSize);
            for (; it != _overlay->blocks.end() && it->first < end; ++it) {
                const uint64_t from = std::max(_pos, it->first);
                const uint64_t to = std::min(end, it->first + kBlockSize);
                std::memcpy(out + (from - _pos), it->second.after.data() + (from - it->first), to - from);
            }
        }
        _pos += length;
        return true;
    }
    // For the journal's volume nothing reaches the device here. The blocks touched are first taken
    // up with their before-bytes, then changed in memory, and last the write is logged.
    bool write(const void* buffer, size_t length) override
    {
        if (!_journaled) {
            if (!_inner->seek(_pos) || !_inner->write(buffer, length))
                return false;
            _pos += length;
            return true;
        }
        if (_readOnly)
            return failWith(EBADF);
        // Compared by subtraction, since _pos + length could overflow.
        if (_pos > _inner->size() || length > _inner->size() - _pos)
            return failWith(ENOSPC);
        const auto* in = static_cast<const uint8_t*>(buffer);
        const uint64_t end = _pos + length;
        // Every block touched is taken up with its bytes before the first change; neighbouring
        // blocks not taken up yet are read in one request.
        for (uint64_t b = _pos - _pos % kBlockSize; b < end;) {
            if (_overlay->blocks.count(b)) {
                b += kBlockSize;
                continue;
            }
            auto seen = _seen.find(b);
            if (seen != _seen.end()) {
                // The remembered bytes move into the overlay and leave _seen, so a block is never
                // in both.
                Overlay::Block block;
                block.before = std::move(seen->second);
                block.after = block.before;
                _overlay->blocks.emplace(b, std::move(block));
                _seen.erase(seen);
                b += kBlockSize;
                continue;
            }
            // The run stops at a block that is already in the overlay or in _seen, because its
            // before-bytes are known and must not be replaced.
            uint64_t runEnd = b + kBlockSize;
            while (runEnd < end && !_overlay->blocks.count(runEnd) && !_seen.count(runEnd))
                runEnd += kBlockSize;
            // The last block may reach past the end of the volume; only the part inside is read
            // and the rest stays zero.
            std::vector<uint8_t> run(static_cast<size_t>(runEnd - b), 0);
            const size_t readable = static_cast<size_t>(std::min<uint64_t>(run.size(), _inner->size() - b));
            // On a failure nothing has been logged, and blocks taken up by this write still have
            // after equal to before.
            if (!readAt(*_inner, b, run.data(), readable))
                return false;
            for (uint64_t at = b; at < runEnd; at += kBlockSize) {
                Overlay::Block block;
                block.before.assign(run.begin() + (at - b), run.begin() + (at - b + kBlockSize));
                block.after = block.before;
                _overlay->blocks.emplace(at, std::move(block));
            }
            b = runEnd;
        }
        for (uint64_t b = _pos - _pos % kBlockSize; b < end; b += kBlockSize) {
            Overlay::Block& block = _overlay->blocks[b];
            const uint64_t from = std::max(_pos, b);
            const uint64_t to = std::min(end, b + kBlockSize);
            std::memcpy(block.after.data() + (from - b), in + (from - _pos), to - from);
            // Taken after each write, not only the last one, because the replay can stop between
            // two writes to the same block. A content already listed is not added again.
            const uint64_t print = blockFingerprint(block.after.data());
            if (std::find(block.passed.begin(), block.passed.end(), print) == block.passed.end())
                block.passed.push_back(print);
        }
        // Only the last entry is extended or replaced, so the order of writes is kept. 512 bytes
        // at 4096 followed by 512 at 4608 become one transfer of 1024 bytes.
        auto& log = _overlay->log;
        if (!log.empty() && log.back().offset == _pos && log.back().data.size() == length)
            log.back().data.assign(in, in + length);   // a plain rewrite of the last write
        else if (!log.empty() && log.back().offset + log.back().data.size() == _pos)
            log.back().data.insert(log.back().data.end(), in, in + length);   // goes on from the last write
        else
            log.push_back({_pos, std::vector<uint8_t>(in, in + length)});
        _pos = end;
        return true;
    }
    // Held-back writes have not reached the device, so there is nothing to flush until commit.
    bool flush() override { return _journaled ? true : _inner->flush(); }
    void close() override
    {
        release();
        _locked = false;
        _seen.clear();
        _inner->close();
    }
    bool isOpen() const override { return _inner->isOpen(); }
    // An error raised by this class hides the inner device's until the next open resets it.
    uint32_t lastError() const override { return _error ? _error : _inner->lastError(); }
    std::string failureDetail() const override { return _inner->failureDetail(); }
    unsigned partition() const override { return _inner->partition(); }

private:
    bool failWith(uint32_t code)
    {
        _error = code;
        return false;
    }
    void release()
    {
        // Another device on the same overlay may have published its own inner device; that one
        // must stay.
        if (_overlay->held == _inner.get())
            _overlay->held = nullptr;
    }

    std::unique_ptr<platform::VolumeDevice> _inner;
    std::shared_ptr<Overlay> _overlay;
    bool _journaled = false;
    bool _readOnly = false;
    bool _locked = false;
    std::map<uint64_t, std::vector<uint8_t>> _seen;   // whole blocks read while locked, not yet changed
    static constexpr size_t kSeenBlocks = 16384;       // 8 MiB at most
    // The position the engine sees, kept apart from that of the inner device.
    uint64_t _pos = 0;
    uint32_t _error = 0;
};

// Opening for writing also dismounts and locks the volume. After a failure device can still be
// set, though closed or not opened, so callers must go by the result.
bool openDevice(const std::string& path, bool forWriting, std::unique_ptr<platform::VolumeDevice>& device,
                std::string& error)
{
    device = CVolumeAccess::makeDevice();
    if (!device || !device->open(path, !forWriting)) {
        error = platform::openFailure(device.get(), path);
        return false;
    }
    if (forWriting && (!device->dismount() || !device->lock())) {
        error = path + " is in use (" + describeError(device->lastError()) + ")";
        device->close();
        return false;
    }
    return true;
}

// Fills in what ties a record to its card: size, serial number, label and, for an image file, its
// real path.
bool identify(platform::VolumeDevice& device, const std::string& path, VolumeIdentity& identity, std::string& error)
{
    uint8_t boot[fat::kBootSectorReadSize];
    if (device.size() < sizeof boot || !readAt(device, 0, boot, sizeof boot)) {
        error = "cannot read the boot sector of " + path;
        return false;
    }
    identity.size = device.size();
    // A partition of a whole-disk image is told by its number after the image's path; the disk
    // is found again by that number whether it was named or was the disk's only volume.
    std::string disk = path;
    unsigned named = 0;
    if (!platform::splitPartitionSuffix(path, disk, named))
        disk = path;
    identity.imagePath = platform::regularFileRealPath(disk);
    // Two partitions of one image share the file's path, so the partition number has to be part of
    // it.
    if (!identity.imagePath.empty() && device.partition() != 0)
        identity.imagePath = platform::partitionPath(identity.imagePath, device.partition());
    // An exFAT volume keeps its serial number at offset 100 and its label in the root folder.
    if (std::memcmp(boot + 3, "EXFAT   ", 8) == 0) {
        identity.serialNumber = fat::loadLe32(boot + 100);
        identity.label.clear();
        return true;
    }
    // FAT32 keeps serial number and label further back than FAT12/16.
    const bool fat32 = fat::loadLe16(boot + fat::bpb::FATSz16) == 0;
    identity.serialNumber = fat::loadLe32(boot + (fat32 ? fat::bpb::VolID32 : fat::bpb::VolID16));
    // The field is 11 bytes long and padded, so "CARD" followed by seven spaces becomes "CARD".
    std::string label(reinterpret_cast<const char*>(boot + (fat32 ? fat::bpb::VolLab32 : fat::bpb::VolLab16)), 11);
    while (!label.empty() && (label.back() == ' ' || label.back() == '\0'))
        label.pop_back();
    identity.label = label;
    return true;
}

// Before is the earlier content, Written the final one or one passed on the way, Foreign anything
// else.
enum class BlockState { Before, Written, Foreign };

// Before is tested first, so a block whose content the save left unchanged never counts as
// written. current must hold a whole block, as the fingerprint gets only a pointer.
BlockState stateOf(const BlockChange& change, const std::vector<uint8_t>& current)
{
    if (current == change.before)
        return BlockState::Before;
    if (current == change.after)
        return BlockState::Written;
    const uint64_t print = blockFingerprint(current.data());
    return std::find(change.passed.begin(), change.passed.end(), print) != change.passed.end() ? BlockState::Written
                                                                                               : BlockState::Foreign;
}

// Reads the blocks of changes, neighbouring blocks in one request; false when a read fails.
bool readBlocks(platform::VolumeDevice& device, const std::vector<BlockChange>& changes,
                std::vector<std::vector<uint8_t>>& blocks)
{
    blocks.assign(changes.size(), std::vector<uint8_t>(kBlockSize));
    std::vector<uint8_t> run;
    for (size_t i = 0; i < changes.size();) {
        size_t j = i + 1;
        // Only entries that follow each other in changes are joined: offsets 0, 512 and 2048 are
        // read as 1024 bytes at 0 and 512 bytes at 2048. In unsorted changes neighbours are read
        // one by one.
        while (j < changes.size() && changes[j].offset == changes[j - 1].offset + kBlockSize)
            ++j;
        run.resize((j - i) * kBlockSize);
        // blocks already has its full size here, with zeros where nothing was read, so after a
        // false result it must not be compared with anything.
        if (!readAt(device, changes[i].offset, run.data(), run.size()))
            return false;
        for (size_t k = i; k < j; ++k)
            std::copy(run.begin() + (k - i) * kBlockSize, run.begin() + (k - i + 1) * kBlockSize, blocks[k].begin());
        i = j;
    }
    return true;
}

// Where an exFAT volume's allocation bitmap lies (see exfatBitmapRanges).
std::vector<std::pair<uint64_t, uint64_t>> bitmapOf(platform::VolumeDevice& device, const uint8_t* boot)
{
    return exfatBitmapRanges(boot, device.size(), [&device](uint64_t offset, uint8_t* buffer, size_t length) {
        return readAt(device, offset, buffer, length);
    });
}

// Writes the before-bytes of every block that does not hold them, in the order that keeps the
// card whole after every write (see putBackOrder), then syncs.
bool putBack(platform::VolumeDevice& device, const std::vector<BlockChange>& changes, std::string& error)
{
    std::vector<std::vector<uint8_t>> current;
    uint8_t boot[kBlockSize];
    const bool known = readBlocks(device, changes, current) && readAt(device, 0, boot, sizeof boot);
    // Empty contents differ from any before-bytes, and the null boot sector passed below makes
    // putBackOrder use its plain order.
    if (!known) {
        // What the blocks hold is unknown: every one is written, the last first.
        current.assign(changes.size(), std::vector<uint8_t>());
    }
    bool ok = true;
    const auto bitmap = known ? bitmapOf(device, boot) : std::vector<std::pair<uint64_t, uint64_t>>();
    for (const BlockWrite& w : putBackOrder(known ? boot : nullptr, device.size(), changes, current, bitmap)) {
        // A failed write does not end the loop: the more blocks go back, the less is left for a
        // later attempt. error keeps the cause of the last failure.
        if (!writeAt(device, w.offset, w.bytes.data(), w.bytes.size())) {
            error = describeError(device.lastError());
            ok = false;
        }
    }
    // The flush is tried even after a failed write, but the cause of that write is not
    // overwritten.
    if (!device.flush() && ok) {
        error = describeError(device.lastError());
        ok = false;
    }
    fatlog::write(ok ? "The volume's blocks were put back as they were before the save.\n"
                     : "Could not put the volume's blocks back!\n");
    return ok;
}

} // namespace

bool identifyVolume(const std::string& volumePath, VolumeIdentity& identity, std::string& error)
{
    std::unique_ptr<platform::VolumeDevice> device;
    if (!openDevice(volumePath, false, device, error))
        return false;
    const bool ok = identify(*device, volumePath, identity, error);
    device->close();
    return ok;
}

// Takes the lock of the card at volumePath and gives up one taken before. *held becomes true only
// when the lock is busy elsewhere, so a caller can tell that from a record folder that cannot be
// used.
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
    // Set only after lockFile has succeeded, because release() unlocks whatever path stands here.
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
    // A constructor has no result to return, so a failure is kept in _lockError and reported by
    // commit, before anything is written.
    _lock.take(recordDir, volumePath, _lockError);
    _overlay->volumePath = volumePath;
    _overlay->previous = CVolumeAccess::deviceFactory();
    std::shared_ptr<Overlay> overlay = _overlay;
    // The function holds its own reference to the overlay, so devices made by it stay usable after
    // the journal is gone. The device of the earlier factory, if there is one, is wrapped, not
    // replaced.
    CVolumeAccess::setDeviceFactory([overlay] {
        auto inner = overlay->previous ? overlay->previous() : platform::createSystemVolumeDevice();
        return std::unique_ptr<platform::VolumeDevice>(new JournalDevice(std::move(inner), overlay));
    });
    _installed = true;
}

SaveJournal::~SaveJournal()
{
    // Changes that were not committed are dropped with the overlay; the volume never saw them.
    uninstall();
}

// Called by commit and again by the destructor, so the second call must do nothing. Of two
// journals alive at once, the newer has to be uninstalled first, or the older one's factory would
// come back after its end.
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

// Replaces whatever was staged with the reverse of the save, its after-bytes becoming the
// before-bytes. Nothing is written until commit, which also checks that the card still holds the
// save.
void SaveJournal::stageUndoOf(const UndoRecord& save)
{
    Overlay& o = *_overlay;
    o.kind = RecordKind::Undo;
    o.undoes = save.id;
    o.folder = save.folder;
    o.summary = "undo of: " + save.summary;
    // The old blocks must go before the device is opened, or they would be laid over the boot
    // sector and bitmap read below.
    o.blocks.clear();
    o.log.clear();
    // The blocks go back in the order that keeps the card whole after every write; the
    // contents on the way are recorded, so that an interrupted undo is recognised.
    uint8_t boot[kBlockSize];
    std::unique_ptr<platform::VolumeDevice> device;
    std::string ignored;
    // A volume that cannot be read is no error at this point: the order falls back to last to
    // first, and commit reports the problem.
    const bool known = openDevice(o.volumePath, false, device, ignored) && readAt(*device, 0, boot, sizeof boot);
    const uint64_t volumeBytes = device ? device->size() : 0;
    const auto bitmap = known ? bitmapOf(*device, boot) : std::vector<std::pair<uint64_t, uint64_t>>();
    if (device)
        device->close();
    // The order is worked out as if the card held exactly what the save wrote; commit refuses if
    // it does not.
    std::vector<std::vector<uint8_t>> afters;
    afters.reserve(save.changes.size());
    for (const BlockChange& change : save.changes) {
        afters.push_back(change.after);
        o.blocks.emplace(change.offset, Overlay::Block{change.after, change.before, {}});
    }
    for (BlockWrite& w : putBackOrder(known ? boot : nullptr, volumeBytes, save.changes, afters, bitmap)) {
        // putBackOrder returns only offsets taken from save.changes, so the entry already exists.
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

// Up to the moment the record is stored, each failure leaves the volume untouched. After that, a
// failure either puts the blocks back or leaves the record for recoverVolume.
bool SaveJournal::commit(std::string& error)
{
    // Done first, so that a device opened below comes from the earlier factory and its writes are
    // not held back again.
    uninstall();
    Overlay& o = *_overlay;
    // With nothing logged no record is made, and even a missing lock does not matter.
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
    // This state stays on the stored record until the writes have been flushed, and is what marks
    // a save cut short as interrupted.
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
    // A single differing block ends the commit. Writing over it would mix two states, and putting
    // it back would destroy the other change.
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
    // The record has to exist before the first write, as it holds the only copy of the
    // before-bytes once a block is overwritten.
    if (!store.add(record, why)) {
        error = "cannot keep the undo record (" + why + "); nothing was written";
        return false;
    }
    fatlog::write("Undo record %s kept; writing %zu transfers to the volume\n", record.id.c_str(), o.log.size());
    bool ok = true;
    // Replayed in logged order, since the engine chose the order in which folders and tables are
    // written.
    for (const Overlay::Write& w : o.log) {
        if (!writeAt(*device, w.offset, w.data.data(), w.data.size())) {
            ok = false;
            break;
        }
    }
    // Until the flush succeeds the writes may not have reached the card, so its failure is treated
    // like that of a write.
    ok = ok && device->flush();
    if (!ok) {
        // Read before putBack, whose own requests would replace the device's last error.
        const std::string cause = describeError(device->lastError());
        fatlog::write("Writing the save to the volume failed: %s\n", cause.c_str());
        // Once the blocks are back the record has no more use. If they are not, it stays in its
        // Writing state, which makes the next recoverVolume try again.
        if (putBack(*device, record.changes, why)) {
            store.remove(record.id, why);
            error = "writing to " + o.volumePath + " failed (" + cause + "); it was put back as it was";
        } else {
            error = "writing to " + o.volumePath + " failed (" + cause
                + ") and it could not be put back; it is put back the next time it is opened";
        }
        // Only a device opened here is closed; one held by the engine is still in use there.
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
        // Set only for a finished save, so an undo or a save without a kept record leaves no id.
        _recordId = record.id;
    }
    // Older records of this card are thinned out only now, when the new one has reached its final
    // state.
    store.prune(record.volume, kKeptRecords);
    return true;
}

namespace {

std::string dropHint(const UndoStore& store, const std::string& id)
{
    return "to drop the record, remove " + store.pathOf(id);
}

// The records recovery looks at, newest first: interrupted ones, and ones put back that no
// later save of the card has followed.
std::vector<UndoRecord> pendingRecords(const UndoStore& store, const VolumeIdentity& identity)
{
    std::vector<UndoRecord> pending;
    bool laterSave = false;
    std::string error;
    // The heads tell which; only those are read with their blocks.
    for (UndoRecord& record : store.recordsOf(identity, false)) {
        // An interrupted record is taken whatever came after it. A record put back counts only
        // while no later save stands: in the order Finished, PutBack, Writing only the last is
        // read.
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
    // Looking for interrupted records first spares the usual opening both the lock and a read of
    // the volume.
    if (!store.anyWriting())
        return true;
    VolumeIdentity identity;
    CardLock lock;
    // The record of a save still running looks just like an interrupted one; holding the lock
    // rules that out before any record is judged.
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
    // Newest first, so that where two saves changed the same block the older before-bytes are
    // written last.
    for (const UndoRecord& record : pending) {
        std::string why;
        const std::string what = "\"" + record.summary + "\"";
        const bool putBackBefore = record.state == RecordState::PutBack;
        if (record.kind == RecordKind::Undo && !putBackBefore) {
            UndoRecord target;
            // commit marks the save Undone after the flush and only then removes the undo's
            // record. Finding that mark means the undo is complete, and putting it back would
            // bring the save onto the card again.
            if (store.load(record.undoes, target, why, false) && target.state == RecordState::Undone) {
                store.remove(record.id, why);
                notes.push_back("an interrupted undo (" + what + ") had reached the card; it stays undone");
                continue;
            }
        }
        std::string problem;
        // Checked before any block is read or written, as the offsets come from a stored file. A
        // record that was already put back is skipped without a note, because nothing is owed to
        // it.
        if (!checkWritableBlocks(*device, record, problem)) {
            if (!putBackBefore)
                notes.push_back("the record of an interrupted save (" + what + ") is not put back: " + problem
                                + "; nothing was written (" + dropHint(store, record.id) + ")");
            continue;
        }
        std::vector<std::vector<uint8_t>> current;
        // Unlike a mismatch, a read error ends the recovery: whether the card is half written
        // cannot be told.
        if (!readBlocks(*device, record.changes, current)) {
            error = "the card cannot be read where the interrupted save (" + what + ") wrote ("
                + describeError(device->lastError()) + "); nothing was written. If the card cannot be read there, "
                + dropHint(store, record.id);
            return false;
        }
        // foreignAt starts at the block count, which stands for "none found", and then keeps the
        // first foreign block for the message.
        size_t written = 0, foreignAt = current.size();
        for (size_t i = 0; i < current.size(); ++i) {
            const BlockState state = stateOf(record.changes[i], current[i]);
            if (state == BlockState::Foreign && foreignAt == current.size())
                foreignAt = i;
            written += state == BlockState::Written ? 1 : 0;
        }
        // Of 10 blocks, 4 written lets the record go on to be put back; 0 or 10 written, or one
        // foreign block, leaves the card alone.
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
        // After a failure the state is not changed, so the next opening finds the record and tries
        // again.
        if (!putBack(*device, record.changes, why)) {
            error = "putting back an interrupted save (" + what + ") failed: " + why;
            return false;
        }
        // An undo put back leaves its save standing and can be started anew, so its record goes.
        // The record of a save stays, marked as put back, in case a half-written copy of the card
        // turns up.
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

// Opens the volume only to identify it. On failure records is empty, not left with older contents.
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

std::vector<UndoRecord> saveHistoryOf(const VolumeIdentity& identity, const std::string& recordDir)
{
    std::vector<UndoRecord> records;
    // Loaded without their blocks, so changes is empty until a record is loaded by its id.
    for (UndoRecord& record : UndoStore(recordDir).recordsOf(identity, false))
        if (record.kind == RecordKind::Save)
            records.push_back(std::move(record));
    return records;
}

// Goes from the newest finished save to older ones and stops at the first whose after-bytes are
// all on the card. target is set only when the result is Applies.
UndoCheck findUndoTarget(const std::string& volumePath, const std::string& recordDir, UndoRecord& target,
                         std::string& error)
{
    std::vector<UndoRecord> records;
    if (!saveHistory(volumePath, recordDir, records, error))
        return UndoCheck::Failed;
    std::unique_ptr<platform::VolumeDevice> device;
    if (!openDevice(volumePath, false, device, error))
        return UndoCheck::Failed;
    const UndoRecord* newest = nullptr;
    const UndoStore store(recordDir);
    for (UndoRecord& record : records) {
        if (record.state != RecordState::Finished)
            continue;
        // Remembered even if an older save matches in the end; it also tells "no save at all" from
        // "changed since".
        if (!newest)
            newest = &record;
        // The history holds no blocks: one record's blocks at a time.
        const std::string summary = record.summary;
        if (!store.load(record.id, record, error)) {
            error = "the record of the save \"" + summary + "\" cannot be read: " + error;
            return UndoCheck::Failed;
        }
        std::vector<std::vector<uint8_t>> current;
        if (!readBlocks(*device, record.changes, current)) {
            error = "reading " + volumePath + " failed";
            return UndoCheck::Failed;
        }
        bool applies = true;
        // Compared with the final bytes only: a content passed on the way does not count, as the
        // save would then not stand whole on the card.
        for (size_t i = 0; i < current.size() && applies; ++i)
            applies = current[i] == record.changes[i].after;
        if (applies) {
            std::string problem;
            // Matching bytes are not enough; the record must also pass this check before its
            // offsets are used for writing.
            if (!checkWritableBlocks(*device, record, problem)) {
                error = "the record of the save \"" + summary + "\" is not used: " + problem + "; nothing was written ("
                    + dropHint(store, record.id) + ")";
                return UndoCheck::Failed;
            }
            target = std::move(record);
            return UndoCheck::Applies;
        }
        // Drops the blocks of a save that does not match, so that a long history does not pile
        // them up in memory.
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
    // The journal takes the card's lock, which the search did not hold; commit therefore compares
    // the blocks once more under it.
    SaveJournal journal(volumePath, recordDir);
    journal.stageUndoOf(target);
    if (!journal.commit(error))
        return false;
    // Handed over only after the commit, so undone is left as it was when the undo fails.
    undone = std::move(target);
    return true;
}

} // namespace savejournal
