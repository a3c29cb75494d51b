#include "fat/journal/journal_io.h"

#include "fat/journal/put_back_order.h"
#include "fat/journal/writable_blocks.h"

#include "fat/boot_record.h"
#include "fat/fat_log.h"
#include "fat/le_bytes.h"
#include "fat/volume_access.h"
#include "platform/durable_files.h"
#include "platform/partition_table.h"

#include <algorithm>
#include <cstring>

namespace savejournal {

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
    std::string label(reinterpret_cast<const char*>(boot + (fat32 ? fat::bpb::VolLab32 : fat::bpb::VolLab16)), 11);
    while (!label.empty() && (label.back() == ' ' || label.back() == '\0'))
        label.pop_back();
    identity.label = label;
    return true;
}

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
        while (j < changes.size() && changes[j].offset == changes[j - 1].offset + kBlockSize)
            ++j;
        run.resize((j - i) * kBlockSize);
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
    if (!known) {
        // What the blocks hold is unknown: every one is written, the last first.
        current.assign(changes.size(), std::vector<uint8_t>());
    }
    bool ok = true;
    const auto bitmap = known ? bitmapOf(device, boot) : std::vector<std::pair<uint64_t, uint64_t>>();
    for (const BlockWrite& w : putBackOrder(known ? boot : nullptr, device.size(), changes, current, bitmap)) {
        if (!writeAt(device, w.offset, w.bytes.data(), w.bytes.size())) {
            error = describeError(device.lastError());
            ok = false;
        }
    }
    if (!device.flush() && ok) {
        error = describeError(device.lastError());
        ok = false;
    }
    fatlog::write(ok ? "The volume's blocks were put back as they were before the save.\n"
                     : "Could not put the volume's blocks back!\n");
    return ok;
}

std::string dropHint(const UndoStore& store, const std::string& id)
{
    return "to drop the record, remove " + store.pathOf(id);
}

} // namespace savejournal
