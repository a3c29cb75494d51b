#pragma once
// Positioned reads and writes on an open volume that remember what they overwrote, so that an
// operation which fails part-way can put every byte back as it was.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CVolumeAccess;

namespace fatops {

class VolumeJournal {
public:
    explicit VolumeJournal(CVolumeAccess& volume);

    // From now on writes change nothing on the volume (they succeed and are forgotten): the
    // operation's changes stay in memory, for a caller that writes the outcome of several
    // operations at once in an order of its own.
    void holdWrites() { _holding = true; }

    // Reads length bytes at a byte offset of the volume. Never reads outside the file system.
    bool readAt(uint64_t offset, uint8_t* buffer, size_t length);
    // Writes length bytes at a byte offset, keeping the bytes it replaces for rollback().
    // `previous`, when given, holds those bytes already (length of them), so they are not read
    // from the volume again.
    bool write(uint64_t offset, const uint8_t* data, size_t length, const uint8_t* previous = nullptr);
    // Makes the writes durable. On failure the writes are rolled back.
    bool commit();
    // Writes the replaced bytes back, newest first, and flushes. False when that failed too,
    // now or in an earlier rollback (commit rolls back by itself when its flush fails).
    bool rollback();
    // True once a rollback could not put the volume's bytes back: what the volume holds is
    // then no longer known.
    bool undoFailed() const { return _undoFailed; }

    // Why the last call failed, in one line.
    const std::string& error() const { return _error; }

private:
    struct Undo {
        uint64_t offset;
        std::vector<uint8_t> bytes;
    };
    // False, with the reason set, for a transfer that would leave the file system.
    bool inside(uint64_t offset, size_t length);
    bool transfer(bool writing, uint64_t offset, uint8_t* buffer, size_t length);

    CVolumeAccess& _volume;
    uint64_t _limit = 0;   // bytes of the file system
    std::vector<Undo> _undo;
    std::string _error;
    bool _undoFailed = false;
    bool _holding = false;
};

} // namespace fatops
