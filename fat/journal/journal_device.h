#pragma once
// What a living SaveJournal holds back, and the device the engine gets meanwhile.
#include "fat/journal/save_journal.h"
#include "fat/volume_access.h"
#include "platform/volume_device.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace savejournal {

struct SaveJournal::Overlay {
    struct Block {
        std::vector<uint8_t> before;
        std::vector<uint8_t> after;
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
    std::map<uint64_t, Block> blocks;
    std::vector<Write> log;   // in the engine's order
    RecordKind kind = RecordKind::Save;
    std::string undoes;
    std::string folder;
    std::string summary;
};

// The device the engine gets while a journal lives: reads pass through with the held-back
// blocks laid over them; writes to the journal's volume are held back and logged.
std::unique_ptr<platform::VolumeDevice> makeJournalDevice(std::unique_ptr<platform::VolumeDevice> inner,
                                                          std::shared_ptr<SaveJournal::Overlay> overlay);

} // namespace savejournal
