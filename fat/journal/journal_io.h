#pragma once
// Reading, writing and putting back a volume's blocks for the save journal, its recovery and
// its undo: shared by those files only.
#include "fat/journal/undo_record.h"
#include "platform/volume_device.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace savejournal {

std::string describeError(uint32_t code);
bool readAt(platform::VolumeDevice& device, uint64_t offset, uint8_t* buffer, size_t length);
bool writeAt(platform::VolumeDevice& device, uint64_t offset, const uint8_t* buffer, size_t length);

bool openDevice(const std::string& path, bool forWriting, std::unique_ptr<platform::VolumeDevice>& device,
                std::string& error);
bool identify(platform::VolumeDevice& device, const std::string& path, VolumeIdentity& identity, std::string& error);

enum class BlockState { Before, Written, Foreign };
BlockState stateOf(const BlockChange& change, const std::vector<uint8_t>& current);

// Reads the blocks of changes, neighbouring blocks in one request; false when a read fails.
bool readBlocks(platform::VolumeDevice& device, const std::vector<BlockChange>& changes,
                std::vector<std::vector<uint8_t>>& blocks);

// Where an exFAT volume's allocation bitmap lies (see exfatBitmapRanges).
std::vector<std::pair<uint64_t, uint64_t>> bitmapOf(platform::VolumeDevice& device, const uint8_t* boot);

// Writes the before-bytes of every block that does not hold them, in the order that keeps the
// card whole after every write (see putBackOrder), then syncs.
bool putBack(platform::VolumeDevice& device, const std::vector<BlockChange>& changes, std::string& error);

// The line that tells the user how to drop the record id.
std::string dropHint(const UndoStore& store, const std::string& id);

} // namespace savejournal
