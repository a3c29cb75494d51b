/*
 * Reads and writes the volume by byte offset and remembers the old bytes of each write until
 * commit or rollback. Every transfer passes through one routine that checks the range, seeks and
 * then moves the data. A caller makes its writes and then commits; if a write fails it must call
 * rollback itself, while a failed commit has already done so.
 */
#include "fat/ops/volume_journal.h"

#include "fat/fat_log.h"
#include "fat/volume_access.h"

#include <algorithm>

namespace fatops {

VolumeJournal::VolumeJournal(CVolumeAccess& volume)
    : _volume(volume)
{
    const auto& layout = volume.layout();
    // Multiplied in 64 bits, since the byte count of a volume can pass 4 GiB. A smaller device
    // lowers the limit.
    _limit = static_cast<uint64_t>(layout.totalSectors) * layout.bytesPerSector;
    if (volume.device())
        _limit = std::min(_limit, volume.device()->size());
}

bool VolumeJournal::inside(uint64_t offset, size_t length)
{
    // Written as a subtraction so that offset + length cannot overflow: limit 1000, offset 990 and
    // length 20 fail because 20 > 10.
    if (offset <= _limit && length <= _limit - offset)
        return true;
    fatlog::write("Refusing a transfer of %zu bytes at %llu: outside the volume\n", length,
                  static_cast<unsigned long long>(offset));
    _error = "a transfer would leave the volume";
    return false;
}

bool VolumeJournal::transfer(bool writing, uint64_t offset, uint8_t* buffer, size_t length)
{
    platform::VolumeDevice* device = _volume.device();
    if (!device || !_volume.isOpen()) {
        _error = "the volume is not open";
        return false;
    }
    if (!inside(offset, length))
        return false;
    if (!device->seek(offset)) {
        fatlog::write("SetPointer FAILED at %llu! 0x%X\n", static_cast<unsigned long long>(offset),
                      device->lastError());
        _error = "cannot position on the volume";
        return false;
    }
    const bool ok = writing ? device->write(buffer, length) : device->read(buffer, length);
    if (!ok) {
        fatlog::write(writing ? "Error writing to the device, Code: 0x%X\n" : "Error reading from the device, Code: 0x%X\n",
                      device->lastError());
        _error = writing ? "writing to the volume failed" : "reading from the volume failed";
    }
    return ok;
}

bool VolumeJournal::readAt(uint64_t offset, uint8_t* buffer, size_t length)
{
    return transfer(false, offset, buffer, length);
}

bool VolumeJournal::write(uint64_t offset, const uint8_t* data, size_t length, const uint8_t* previous)
{
    // While holding, a write is only range-checked: nothing reaches the device and no undo is
    // kept.
    if (_holding)
        return inside(offset, length);
    // A caller that passes previous saves a read, but it must be exactly what the volume holds
    // now, because rollback writes it back.
    Undo undo{offset, previous ? std::vector<uint8_t>(previous, previous + length) : std::vector<uint8_t>(length)};
    if (previous ? !inside(offset, length) : !readAt(offset, undo.bytes.data(), length))
        return false;
    // Recorded before the write: a write that fails half-way may still have changed bytes.
    _undo.push_back(std::move(undo));
    return transfer(true, offset, const_cast<uint8_t*>(data), length);
}

bool VolumeJournal::commit()
{
    if (_volume.flush()) {
        _undo.clear();
        return true;
    }
    const std::string why = "flushing the volume failed";
    rollback();
    // Set after rollback, whose own transfers may overwrite _error.
    _error = why;
    return false;
}

bool VolumeJournal::rollback()
{
    bool ok = true;
    // Newest first: if one range went from A to B to C, the undo list holds A, B, and writing B
    // and then A restores the start. The transfer stands left of && so that one failure does not
    // skip the rest.
    for (auto it = _undo.rbegin(); it != _undo.rend(); ++it)
        ok = transfer(true, it->offset, it->bytes.data(), it->bytes.size()) && ok;
    ok = _volume.flush() && ok;
    _undo.clear();
    if (ok)
        fatlog::write("The volume's previous bytes were written back.\n");
    else
        fatlog::write("Could not write back the volume's previous bytes!\n");
    // A failed rollback is remembered: the undo list is gone, so later calls also return false.
    _undoFailed = _undoFailed || !ok;
    return !_undoFailed;
}

} // namespace fatops
