/*
 * Stands between the engine and a volume and keeps writes to the journal's volume in memory. A
 * write takes each touched block into the shared overlay, with its bytes before and after, and
 * adds the data to a log; a read fetches from the inner device and lays the after-bytes on top, so
 * the engine sees its own writes. Opening decides by path whether writes are held back at all;
 * other volumes are written directly. Locking publishes the inner device in the overlay, and
 * closing or destruction withdraws it.
 */
#include "fat/journal/journal_device.h"

#include "fat/journal/journal_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace savejournal {
namespace {

class JournalDevice final : public platform::VolumeDevice {
public:
    using Overlay = SaveJournal::Overlay;
    JournalDevice(std::unique_ptr<platform::VolumeDevice> inner, std::shared_ptr<Overlay> overlay)
        : _inner(std::move(inner)), _overlay(std::move(overlay))
    {
    }
    // The overlay is shared and can outlive this device, so its raw pointer must go before _inner
    // is destroyed.
    ~JournalDevice() override { release(); }
    bool open(const std::string& path, bool readOnly) override
    {
        _locked = false;
        _seen.clear();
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
        // Only a locked device opened for writing is offered, as the commit writes through it.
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
        // The inner position cannot be relied on: held-back writes move only _pos, and fetching
        // before-bytes moves the inner device.
        if (!_inner->seek(_pos) || !_inner->read(out, length))
            return false;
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
            // Starts at the block that contains _pos, not the one after it: with 512-byte blocks,
            // a read at 700 begins with block 512, from its byte 188.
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
        // Compared by subtraction, so a huge length cannot overflow the sum.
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
                Overlay::Block block;
                block.before = std::move(seen->second);
                block.after = block.before;
                _overlay->blocks.emplace(b, std::move(block));
                _seen.erase(seen);
                b += kBlockSize;
                continue;
            }
            uint64_t runEnd = b + kBlockSize;
            while (runEnd < end && !_overlay->blocks.count(runEnd) && !_seen.count(runEnd))
                runEnd += kBlockSize;
            std::vector<uint8_t> run(static_cast<size_t>(runEnd - b), 0);
            // A volume may end inside its last block; the rest of that block stays zero.
            const size_t readable = static_cast<size_t>(std::min<uint64_t>(run.size(), _inner->size() - b));
            // A failed read leaves the log and _pos unchanged, and the blocks this call has taken
            // up so far have equal before and after.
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
            // A block written several times gets one fingerprint for each distinct content, so
            // that a state in between can be recognised later, not just the last one.
            const uint64_t print = blockFingerprint(block.after.data());
            if (std::find(block.passed.begin(), block.passed.end(), print) == block.passed.end())
                block.passed.push_back(print);
        }
        auto& log = _overlay->log;
        // Only the last entry is ever changed, which keeps the order of writes. 4096 bytes at 0
        // and then 4096 at 4096 become one entry of 8192; writing the second half again then
        // starts a new entry, as it matches neither that entry's offset nor its end.
        if (!log.empty() && log.back().offset == _pos && log.back().data.size() == length)
            log.back().data.assign(in, in + length);   // a plain rewrite of the last write
        else if (!log.empty() && log.back().offset + log.back().data.size() == _pos)
            log.back().data.insert(log.back().data.end(), in, in + length);   // goes on from the last write
        else
            log.push_back({_pos, std::vector<uint8_t>(in, in + length)});
        _pos = end;
        return true;
    }
    bool flush() override { return _journaled ? true : _inner->flush(); }
    void close() override
    {
        // Withdrawn before the inner device closes, so the overlay is not left pointing to a
        // closed one.
        release();
        _locked = false;
        _seen.clear();
        _inner->close();
    }
    bool isOpen() const override { return _inner->isOpen(); }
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
        // The overlay may hold another device's pointer by now; only this one's own is cleared.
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
    uint64_t _pos = 0;
    uint32_t _error = 0;
};

} // namespace

std::unique_ptr<platform::VolumeDevice> makeJournalDevice(std::unique_ptr<platform::VolumeDevice> inner,
                                                          std::shared_ptr<SaveJournal::Overlay> overlay)
{
    return std::unique_ptr<platform::VolumeDevice>(new JournalDevice(std::move(inner), std::move(overlay)));
}

} // namespace savejournal
