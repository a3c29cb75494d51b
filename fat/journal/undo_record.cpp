#include "fat/journal/undo_record.h"

#include "fat/le_bytes.h"
#include "platform/crc32.h"
#include "platform/durable_files.h"
#include "platform/partition_table.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include <lz4.h>
#include <zlib.h>

namespace savejournal {
namespace {

// File layout: magic (8 bytes), state (1 byte, changed in place), 3 zero bytes, then numbers
// that the header checksum (u32, last) covers with the state; every number little-endian.
// Third format ("KVRUNDO3"): the body's checksum (u32), the head's length and checksum (u32
// each), the header checksum; then the head (what the record says about the save, with the
// number of blocks and how the body is kept) and the body (the blocks, compressed where that
// pays: LZ4, or zlib in records of earlier versions). The head is read without the body: looking through the records costs a few
// hundred bytes each, whatever the size of the saves.
// Second format ("KVRUNDO2"): the payload's checksum, the header checksum, then one payload of
// head and blocks. The first format ("KVRUNDO1") had no header checksum.
constexpr char kMagic[8] = {'K', 'V', 'R', 'U', 'N', 'D', 'O', '3'};
constexpr char kMagicV2[8] = {'K', 'V', 'R', 'U', 'N', 'D', 'O', '2'};
constexpr char kMagicV1[8] = {'K', 'V', 'R', 'U', 'N', 'D', 'O', '1'};
constexpr size_t kStateOffset = 8;
constexpr size_t kChecksumOffset = 12;    // the body's (the payload's in the older formats)
constexpr size_t kHeadLengthOffset = 16;  // third format
constexpr size_t kHeadChecksumOffset = 20;
constexpr size_t kHeaderSizeV1 = 16;
constexpr size_t kHeaderSizeV2 = 20;
constexpr size_t kHeaderSize = 28;
// What is read first of a record to find its head: most heads fit.
constexpr size_t kFirstRead = 512;
constexpr uint8_t kLastState = static_cast<uint8_t>(RecordState::PutBack);
constexpr const char* kEnding = ".kvrundo";
// Bounds for what a record file may claim, checked before anything is allocated.
constexpr uint32_t kMaxText = 1u << 16;
constexpr uint32_t kMaxHead = 6 * (kMaxText + 4) + 64;
constexpr uint32_t kMaxBlocks = 1u << 20;
constexpr uint32_t kMaxPassed = 1u << 16;
// How the body is kept.
constexpr uint8_t kBodyPlain = 0;
constexpr uint8_t kBodyDeflated = 1;   // written by earlier versions, still read
constexpr uint8_t kBodyLz4 = 2;
// A block's flags in the body.
constexpr uint8_t kAfterUnchanged = 1;   // the after-bytes are the before-bytes: kept once

class Writer {
public:
    void u8(uint8_t v) { _b.push_back(v); }
    void u32(uint32_t v) { for (int i = 0; i < 4; ++i) _b.push_back(static_cast<uint8_t>(v >> (8 * i))); }
    void u64(uint64_t v) { for (int i = 0; i < 8; ++i) _b.push_back(static_cast<uint8_t>(v >> (8 * i))); }
    void text(const std::string& s)
    {
        u32(static_cast<uint32_t>(s.size()));
        _b.insert(_b.end(), s.begin(), s.end());
    }
    void bytes(const std::vector<uint8_t>& v) { _b.insert(_b.end(), v.begin(), v.end()); }
    std::vector<uint8_t>& out() { return _b; }

private:
    std::vector<uint8_t> _b;
};

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : _p(data), _n(size) {}
    bool ok() const { return _ok; }
    bool atEnd() const { return _at == _n; }
    const uint8_t* take(size_t k)
    {
        if (!_ok || k > _n - _at) {
            _ok = false;
            return nullptr;
        }
        const uint8_t* p = _p + _at;
        _at += k;
        return p;
    }
    uint8_t u8() { const uint8_t* p = take(1); return p ? *p : 0; }
    uint32_t u32() { const uint8_t* p = take(4); return p ? fat::loadLe32(p) : 0; }
    uint64_t u64()
    {
        const uint8_t* p = take(8);
        return p ? (static_cast<uint64_t>(fat::loadLe32(p + 4)) << 32) | fat::loadLe32(p) : 0;
    }
    std::string text()
    {
        const uint32_t k = u32();
        if (k > kMaxText) {
            _ok = false;
            return {};
        }
        const uint8_t* p = take(k);
        return p ? std::string(reinterpret_cast<const char*>(p), k) : std::string();
    }
    std::vector<uint8_t> block()
    {
        const uint8_t* p = take(kBlockSize);
        return p ? std::vector<uint8_t>(p, p + kBlockSize) : std::vector<uint8_t>();
    }

private:
    const uint8_t* _p;
    size_t _n;
    size_t _at = 0;
    bool _ok = true;
};

// Every save checks the records kept for its card.
uint32_t checksum(const uint8_t* data, size_t size)
{
    return platform::crc32(data, size);
}

// The fields every format starts with, up to the number of blocks.
void writeHead(Writer& w, const UndoRecord& r)
{
    w.u8(static_cast<uint8_t>(r.kind));
    w.u32(r.volume.serialNumber);
    w.u64(r.volume.size);
    w.text(r.volume.label);
    w.text(r.volume.imagePath);
    w.text(r.folder);
    w.u64(static_cast<uint64_t>(r.time));
    w.text(r.summary);
    w.text(r.undoes);
    w.u32(static_cast<uint32_t>(r.changes.size()));
}

// The body: per block its offset, flags and fingerprints, then every block's before-bytes, then
// the after-bytes that differ from them (like bytes side by side compress better).
std::vector<uint8_t> plainBody(const UndoRecord& r)
{
    Writer w;
    for (const BlockChange& c : r.changes) {
        w.u64(c.offset);
        w.u8(c.after == c.before ? kAfterUnchanged : 0);
        w.u32(static_cast<uint32_t>(c.passed.size()));
        for (uint64_t f : c.passed)
            w.u64(f);
    }
    for (const BlockChange& c : r.changes)
        w.bytes(c.before);
    for (const BlockChange& c : r.changes)
        if (c.after != c.before)
            w.bytes(c.after);
    return std::move(w.out());
}

std::vector<uint8_t> encode(const UndoRecord& r)
{
    const std::vector<uint8_t> plain = plainBody(r);
    // LZ4: the record is written while the user waits, and LZ4 takes about a millisecond where
    // deflate's fastest level took fifteen for a folder of 18,000 songs; directory records
    // (UTF-16 names, zero fill) still shrink ten times, well below the directory's own size.
    uint8_t how = kBodyLz4;
    std::vector<uint8_t> stored;
    size_t storedSize = 0;
    if (plain.size() <= static_cast<size_t>(LZ4_MAX_INPUT_SIZE)) {
        stored.resize(static_cast<size_t>(LZ4_compressBound(static_cast<int>(plain.size()))));
        const int n = LZ4_compress_default(reinterpret_cast<const char*>(plain.data()), reinterpret_cast<char*>(stored.data()),
                                           static_cast<int>(plain.size()), static_cast<int>(stored.size()));
        storedSize = n > 0 ? static_cast<size_t>(n) : 0;
    }
    if (storedSize > 0 && storedSize < plain.size()) {
        stored.resize(storedSize);
    } else {
        stored = plain;
        how = kBodyPlain;
    }
    Writer head;
    writeHead(head, r);
    head.u8(how);
    head.u64(stored.size());
    head.u64(plain.size());
    const std::vector<uint8_t>& headBytes = head.out();

    std::array<uint8_t, kHeaderSize> header{};
    std::copy(kMagic, kMagic + 8, header.begin());
    header[kStateOffset] = static_cast<uint8_t>(r.state);
    fat::storeLe32(header.data() + kChecksumOffset, checksum(stored.data(), stored.size()));
    fat::storeLe32(header.data() + kHeadLengthOffset, static_cast<uint32_t>(headBytes.size()));
    fat::storeLe32(header.data() + kHeadChecksumOffset, checksum(headBytes.data(), headBytes.size()));
    fat::storeLe32(header.data() + kHeaderSize - 4, checksum(header.data() + kStateOffset, kHeaderSize - 4 - kStateOffset));
    std::vector<uint8_t> file(header.begin(), header.end());
    file.reserve(header.size() + headBytes.size() + stored.size());
    file.insert(file.end(), headBytes.begin(), headBytes.end());
    file.insert(file.end(), stored.begin(), stored.end());
    return file;
}

enum class Format { None, V1, V2, V3 };

Format formatOf(const std::vector<uint8_t>& file)
{
    if (file.size() < 8)
        return Format::None;
    if (std::equal(kMagic, kMagic + 8, file.begin()))
        return Format::V3;
    if (std::equal(kMagicV2, kMagicV2 + 8, file.begin()))
        return Format::V2;
    if (std::equal(kMagicV1, kMagicV1 + 8, file.begin()))
        return Format::V1;
    return Format::None;
}

size_t headerSizeOf(Format format)
{
    return format == Format::V1 ? kHeaderSizeV1 : format == Format::V2 ? kHeaderSizeV2 : kHeaderSize;
}

// The state as the header tells it, where the header is whole (and, from the second format on,
// matches its checksum, which covers everything from the state to itself); 0 otherwise.
uint8_t trustedState(const std::vector<uint8_t>& file)
{
    const Format format = formatOf(file);
    const size_t header = headerSizeOf(format);
    if (format == Format::None || file.size() < header)
        return 0;
    if (format != Format::V1
        && checksum(file.data() + kStateOffset, header - 4 - kStateOffset) != fat::loadLe32(file.data() + header - 4))
        return 0;
    const uint8_t state = file[kStateOffset];
    return state >= 1 && state <= kLastState ? state : 0;
}

// How many bytes from the start hold a third-format record's header and head (the whole file,
// 0, for the older formats); what the header claims is bounded, not trusted.
size_t headEnd(const std::vector<uint8_t>& file)
{
    if (formatOf(file) != Format::V3 || file.size() < kHeaderSize)
        return 0;
    return kHeaderSize + std::min(fat::loadLe32(file.data() + kHeadLengthOffset), kMaxHead);
}

// Reads the payload's fields up to its blocks; false when they run past its end.
bool readHead(Reader& in, UndoRecord& r, uint32_t& count)
{
    const uint8_t kind = in.u8();
    r.kind = static_cast<RecordKind>(kind);
    r.volume.serialNumber = in.u32();
    r.volume.size = in.u64();
    r.volume.label = in.text();
    r.volume.imagePath = in.text();
    r.folder = in.text();
    r.time = static_cast<int64_t>(in.u64());
    r.summary = in.text();
    r.undoes = in.text();
    count = in.u32();
    return in.ok() && (kind == 1 || kind == 2);
}

// The blocks of a third-format body, as plainBody lays them out.
bool readBody(const std::vector<uint8_t>& plain, uint32_t count, std::vector<BlockChange>& changes)
{
    Reader in(plain.data(), plain.size());
    std::vector<uint8_t> flags(count);
    changes.assign(count, BlockChange{});
    for (uint32_t i = 0; i < count && in.ok(); ++i) {
        BlockChange& c = changes[i];
        c.offset = in.u64();
        flags[i] = in.u8();
        const uint32_t passed = in.u32();
        if (passed > kMaxPassed || c.offset % kBlockSize != 0 || flags[i] > kAfterUnchanged)
            return false;
        for (uint32_t k = 0; k < passed && in.ok(); ++k)
            c.passed.push_back(in.u64());
    }
    for (BlockChange& c : changes)
        c.before = in.block();
    for (uint32_t i = 0; i < count; ++i)
        changes[i].after = flags[i] & kAfterUnchanged ? changes[i].before : in.block();
    return in.ok() && in.atEnd();
}

// A third-format record: the head alone (file may end after it), or with the body.
bool decodeV3(const std::vector<uint8_t>& file, UndoRecord& r, bool withBlocks, std::string& problem)
{
    const uint32_t headLength = fat::loadLe32(file.data() + kHeadLengthOffset);
    if (headLength > kMaxHead)
        return false;
    if (file.size() - kHeaderSize < headLength) {
        problem = "is cut short";
        return false;
    }
    const uint8_t* head = file.data() + kHeaderSize;
    if (checksum(head, headLength) != fat::loadLe32(file.data() + kHeadChecksumOffset)) {
        problem = "does not match its checksum";
        return false;
    }
    Reader in(head, headLength);
    uint32_t count = 0;
    const bool known = readHead(in, r, count);
    const uint8_t how = in.u8();
    const uint64_t storedSize = in.u64();
    const uint64_t plainSize = in.u64();
    if (!known || !in.ok() || !in.atEnd() || count > kMaxBlocks || how > kBodyLz4)
        return false;
    r.changes.clear();
    if (!withBlocks)
        return true;
    const size_t bodyAt = kHeaderSize + headLength;
    if (file.size() - bodyAt < storedSize) {
        problem = "is cut short";
        return false;
    }
    if (file.size() - bodyAt > storedSize)
        return false;
    const uint8_t* body = file.data() + bodyAt;
    if (checksum(body, storedSize) != fat::loadLe32(file.data() + kChecksumOffset)) {
        problem = "does not match its checksum";
        return false;
    }
    // At most what count blocks with their fingerprints take, and what deflate (1032 to 1) or
    // LZ4 (255 to 1) can expand to.
    const uint64_t most = static_cast<uint64_t>(count) * (13 + 2 * kBlockSize) + (64ull << 20);
    if (plainSize > most || (how == kBodyPlain && plainSize != storedSize)
        || (how == kBodyDeflated && plainSize / 1032 > storedSize) || (how == kBodyLz4 && plainSize / 255 > storedSize)
        || (how == kBodyLz4 && (plainSize > static_cast<uint64_t>(LZ4_MAX_INPUT_SIZE) || storedSize > INT32_MAX)))
        return false;
    std::vector<uint8_t> plain;
    if (how == kBodyPlain) {
        plain.assign(body, body + storedSize);
    } else if (how == kBodyLz4) {
        plain.resize(static_cast<size_t>(plainSize));
        const int produced = LZ4_decompress_safe(reinterpret_cast<const char*>(body), reinterpret_cast<char*>(plain.data()),
                                                 static_cast<int>(storedSize), static_cast<int>(plainSize));
        if (produced < 0 || static_cast<uint64_t>(produced) != plainSize)
            return false;
    } else {
        plain.resize(static_cast<size_t>(plainSize));
        uLongf produced = static_cast<uLongf>(plainSize);
        if (uncompress(plain.data(), &produced, body, static_cast<uLong>(storedSize)) != Z_OK || produced != plainSize)
            return false;
    }
    return readBody(plain, count, r.changes);
}

// problem: why the file is no record that can be used, in words. Without blocks, a third-format
// file may be given up to the end of its head only.
bool decode(const std::vector<uint8_t>& file, UndoRecord& r, bool withBlocks, std::string& problem)
{
    const Format format = formatOf(file);
    if (format == Format::None) {
        problem = "is not an undo record of this program";
        return false;
    }
    const size_t header = headerSizeOf(format);
    if (file.size() < header) {
        problem = "is cut short";
        return false;
    }
    const uint8_t state = trustedState(file);
    if (!state) {
        problem = "has a state that does not match its checksum";
        return false;
    }
    problem = "is damaged";
    r.state = static_cast<RecordState>(state);
    r.legacyFormat = format == Format::V1;
    if (format == Format::V3)
        return decodeV3(file, r, withBlocks, problem);
    const uint8_t* payload = file.data() + header;
    const size_t size = file.size() - header;
    if (checksum(payload, size) != fat::loadLe32(file.data() + kChecksumOffset)) {
        // Cut short where its own lengths run past the end, else changed.
        problem = "does not match its checksum";
        Reader in(payload, size);
        UndoRecord probe;
        uint32_t count = 0;
        if (!readHead(in, probe, count))
            problem = "is cut short";
        for (uint32_t i = 0; i < count && in.ok(); ++i) {
            in.take(8 + 2 * kBlockSize);
            const uint32_t passed = in.u32();
            in.take(static_cast<size_t>(std::min(passed, kMaxPassed)) * 8);
        }
        if (!in.ok())
            problem = "is cut short";
        return false;
    }
    problem = "is damaged";
    Reader in(payload, size);
    uint32_t count = 0;
    if (!readHead(in, r, count) || count > kMaxBlocks)
        return false;
    r.changes.clear();
    if (!withBlocks)
        return true;
    r.changes.reserve(count);
    for (uint32_t i = 0; i < count && in.ok(); ++i) {
        BlockChange c;
        c.offset = in.u64();
        c.before = in.block();
        c.after = in.block();
        const uint32_t passed = in.u32();
        if (passed > kMaxPassed)
            return false;
        for (uint32_t k = 0; k < passed && in.ok(); ++k)
            c.passed.push_back(in.u64());
        if (c.offset % kBlockSize != 0)
            return false;
        r.changes.push_back(std::move(c));
    }
    return in.ok() && in.atEnd();
}

// Reads a record file: whole with its blocks, else its header and head (whole for the older
// formats, whose head no checksum of its own covers).
bool readRecordFile(const std::string& path, bool withBlocks, std::vector<uint8_t>& file, std::string& error)
{
    if (!platform::readFileBytes(path, file, error, withBlocks ? 0 : kFirstRead))
        return false;
    if (withBlocks || file.size() < kFirstRead)
        return true;
    const size_t end = headEnd(file);
    return end != 0 && end <= file.size() ? true : platform::readFileBytes(path, file, error, end);
}

std::string newId()
{
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    char text[48];
    std::snprintf(text, sizeof text, "%020lld-%ld", static_cast<long long>(micros), platform::processId());
    return text;
}

} // namespace

bool sameVolume(const VolumeIdentity& a, const VolumeIdentity& b)
{
    return a.serialNumber == b.serialNumber && a.size == b.size && a.label == b.label && a.imagePath == b.imagePath;
}

uint64_t blockFingerprint(const uint8_t* bytes)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint32_t i = 0; i < kBlockSize; ++i) {
        h ^= bytes[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

UndoStore::UndoStore(std::string dir)
    : _dir(std::move(dir))
{
}

std::string UndoStore::pathOf(const std::string& id) const
{
    return _dir + "/" + id + kEnding;
}

std::string UndoStore::lockPathOf(const std::string& volumePath) const
{
    // One lock per volume, named by a fingerprint of its resolved path (with the partition's
    // number after it, for a partition of a whole-disk image).
    std::string disk = volumePath;
    unsigned partition = 0;
    const bool named = platform::splitPartitionSuffix(volumePath, disk, partition);
    const std::string resolved = named ? platform::partitionPath(platform::resolvedPath(disk), partition)
                                       : platform::resolvedPath(volumePath);
    uint64_t print = 0xcbf29ce484222325ull;
    for (char b : resolved) {
        print ^= static_cast<uint8_t>(b);
        print *= 0x100000001b3ull;
    }
    char name[40];
    std::snprintf(name, sizeof name, "volume-%016llx.lock", static_cast<unsigned long long>(print));
    return _dir + "/" + name;
}

bool UndoStore::usable(std::string& error) const
{
    return platform::isPrivateDirectory(_dir, error);
}

std::vector<std::string> UndoStore::ids() const
{
    std::vector<std::string> result;
    std::string error;
    if (!usable(error))
        return result;   // missing, or not to be trusted: no records
    const std::string ending = kEnding;
    for (const std::string& name : platform::listFilesEndingIn(_dir, ending))
        result.push_back(name.substr(0, name.size() - ending.size()));
    return result;
}

bool UndoStore::add(UndoRecord& record, std::string& error)
{
    if (!platform::makePrivateDirectories(_dir, error) || !usable(error))
        return false;
    record.id = newId();
    return platform::writeFileDurably(pathOf(record.id), encode(record), error);
}

bool UndoStore::setState(const std::string& id, RecordState state, std::string& error)
{
    std::vector<uint8_t> header;
    if (!usable(error) || !platform::readFileBytes(pathOf(id), header, error, kHeaderSize))
        return false;
    const Format format = formatOf(header);
    if (format == Format::V1) {
        // A record of the first format is written again in the third.
        UndoRecord record;
        if (!load(id, record, error))
            return false;
        record.state = state;
        return platform::writeFileDurably(pathOf(id), encode(record), error);
    }
    const size_t size = headerSizeOf(format);
    if (!trustedState(header) || header.size() < size) {
        error = "the undo record " + pathOf(id) + " is damaged";
        return false;
    }
    // The state and the rest of the header up to its checksum, in one write.
    header[kStateOffset] = static_cast<uint8_t>(state);
    fat::storeLe32(header.data() + size - 4, checksum(header.data() + kStateOffset, size - 4 - kStateOffset));
    return platform::patchFileDurably(pathOf(id), kStateOffset, header.data() + kStateOffset, size - kStateOffset,
                                      error);
}

bool UndoStore::remove(const std::string& id, std::string& error)
{
    return platform::removeFileDurably(pathOf(id), error);
}

bool UndoStore::load(const std::string& id, UndoRecord& record, std::string& error, bool withBlocks) const
{
    std::vector<uint8_t> file;
    if (!usable(error) || !readRecordFile(pathOf(id), withBlocks, file, error))
        return false;
    std::string problem;
    if (!decode(file, record, withBlocks, problem)) {
        error = "the undo record " + pathOf(id) + " " + problem;
        return false;
    }
    record.id = id;
    return true;
}

std::vector<UndoRecord> UndoStore::recordsOf(const VolumeIdentity& volume, bool withBlocks) const
{
    std::vector<UndoRecord> result;
    std::vector<std::string> all = ids();
    std::reverse(all.begin(), all.end());
    for (const std::string& id : all) {
        UndoRecord record;
        std::string error;
        // The head tells whose it is; only the volume's records are read whole.
        if (load(id, record, error, false) && sameVolume(record.volume, volume)
            && (!withBlocks || load(id, record, error, true)))
            result.push_back(std::move(record));
    }
    return result;
}

bool UndoStore::anyWriting() const
{
    for (const std::string& id : ids()) {
        std::vector<uint8_t> head;
        std::string error;
        if (!platform::readFileBytes(pathOf(id), head, error, kHeaderSize))
            return true;   // cannot tell: looked at closer by damagedPending
        const uint8_t state = trustedState(head);
        if (!state || state == static_cast<uint8_t>(RecordState::Writing)
            || state == static_cast<uint8_t>(RecordState::PutBack))
            return true;
    }
    return false;
}

std::vector<DamagedRecord> UndoStore::damagedPending() const
{
    std::vector<DamagedRecord> result;
    for (const std::string& id : ids()) {
        std::vector<uint8_t> file;
        DamagedRecord damaged;
        damaged.id = id;
        damaged.path = pathOf(id);
        if (!platform::readFileBytes(damaged.path, file, damaged.problem, kFirstRead)) {
            result.push_back(std::move(damaged));
            continue;
        }
        const uint8_t state = trustedState(file);
        if (state && state != static_cast<uint8_t>(RecordState::Writing))
            continue;   // known to be no interrupted save: if damaged, only its undo is lost
        UndoRecord record;
        std::string problem;
        if (file.size() == kFirstRead && !platform::readFileBytes(damaged.path, file, damaged.problem)) {
            result.push_back(std::move(damaged));
            continue;
        }
        if (decode(file, record, true, problem))
            continue;
        damaged.problem = damaged.path + " " + problem;
        // Whose it may be, as far as its first fields can be read (they are not trusted for more).
        const Format format = formatOf(file);
        if (format != Format::None && file.size() > headerSizeOf(format)) {
            Reader in(file.data() + headerSizeOf(format), file.size() - headerSizeOf(format));
            UndoRecord probe;
            uint32_t count = 0;
            damaged.identityRead = readHead(in, probe, count);
            damaged.identity = probe.volume;
        }
        result.push_back(std::move(damaged));
    }
    return result;
}

void UndoStore::prune(const VolumeIdentity& volume, size_t keep)
{
    size_t kept = 0;
    for (const UndoRecord& record : recordsOf(volume, false)) {
        if (record.state == RecordState::Writing)
            continue;
        std::string error;
        if (++kept > keep)
            remove(record.id, error);
    }
}

} // namespace savejournal
