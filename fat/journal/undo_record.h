#pragma once
// What one save wrote to a volume: for every 512-byte block it changed, the bytes before and
// after the save and a fingerprint of every content the block went through on the way, with the
// volume's identity, the folder, the time and a one-line summary. A record is kept on the
// computer before the save's first write reaches the volume, so that an interrupted save can be
// put back and a finished one undone.
#include <cstdint>
#include <string>
#include <vector>

namespace savejournal {

constexpr uint32_t kBlockSize = 512;

// What identifies a volume again after it was unplugged and plugged in.
struct VolumeIdentity {
    uint32_t serialNumber = 0;
    uint64_t size = 0;
    std::string label;       // the boot record's volume label, trailing blanks removed
    std::string imagePath;   // resolved path of an image file; empty for a block device
};
bool sameVolume(const VolumeIdentity& a, const VolumeIdentity& b);

struct BlockChange {
    uint64_t offset = 0;              // byte offset on the volume, a multiple of kBlockSize
    std::vector<uint8_t> before;      // kBlockSize bytes
    std::vector<uint8_t> after;       // kBlockSize bytes
    std::vector<uint64_t> passed;     // fingerprints of contents the block held while the save wrote
};

// Fingerprint of one block's content (64-bit FNV-1a).
uint64_t blockFingerprint(const uint8_t* bytes);

enum class RecordKind : uint8_t { Save = 1, Undo = 2 };
enum class RecordState : uint8_t {
    Writing = 1,     // the volume is being written: an unfinished record means an interrupted save
    Finished = 2,    // every write reached the volume
    Undone = 3,      // a finished save that was undone
    Abandoned = 4,   // an interrupted save that could not be put back (kept by older versions)
    PutBack = 5,     // an interrupted save put back on a card of its identity; kept for a byte copy
                     // of that card made while the save stood half-way
};

struct UndoRecord {
    std::string id;   // the record's file name without its ending; ids sort by time
    RecordKind kind = RecordKind::Save;
    RecordState state = RecordState::Writing;
    VolumeIdentity volume;
    std::string folder;    // UTF-8, '/'-separated, empty for the root
    int64_t time = 0;      // seconds since 1970
    std::string summary;   // one line
    std::string undoes;    // an undo's record: the id of the save it reverses
    std::vector<BlockChange> changes;
    // Records written before the state was covered by a checksum: their state may have been
    // flipped unseen, so a pending one is only put back where that is safe either way.
    bool legacyFormat = false;
};

// A record file that cannot be read or trusted (cut short, checksum wrong, unreadable) and that
// may be an interrupted save: its state says so or cannot be trusted.
struct DamagedRecord {
    std::string id;
    std::string path;
    std::string problem;        // one line
    bool identityRead = false;  // identity: what the file says, unchecked; only for telling whose it may be
    VolumeIdentity identity;
};

// The records of one folder on the computer, one file each ("ID.kvrundo").
class UndoStore {
public:
    explicit UndoStore(std::string dir);
    const std::string& dir() const { return _dir; }

    // Keeps a new record durably (file and folder synced) and gives it its id.
    bool add(UndoRecord& record, std::string& error);
    bool setState(const std::string& id, RecordState state, std::string& error);
    bool remove(const std::string& id, std::string& error);
    // withBlocks false: everything but the changed blocks (changes stays empty), so that
    // looking through many records holds only one record's bytes at a time.
    bool load(const std::string& id, UndoRecord& record, std::string& error, bool withBlocks = true) const;
    // Every readable record of the volume, newest first.
    std::vector<UndoRecord> recordsOf(const VolumeIdentity& volume, bool withBlocks = true) const;
    // True when any record (of any volume) is still being written, was interrupted (also when
    // put back since), or is damaged so that it might be.
    bool anyWriting() const;
    // The damaged records that may be interrupted saves.
    std::vector<DamagedRecord> damagedPending() const;
    // The file of a record, as the user may remove it.
    std::string pathOf(const std::string& id) const;
    // The lock file of a volume (an image or device, by its resolved path): held while a save,
    // an undo or a recovery writes to it.
    std::string lockPathOf(const std::string& volumePath) const;
    // True when the folder may be used: the user's own, not a link, no one else may change it.
    bool usable(std::string& error) const;
    // Removes the volume's oldest records beyond keep (interrupted ones are kept).
    void prune(const VolumeIdentity& volume, size_t keep);

private:
    std::vector<std::string> ids() const;

    std::string _dir;
};

} // namespace savejournal
