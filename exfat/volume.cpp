/*
 * Gives access to one exFAT volume by bytes, clusters, FAT entries and bitmap bits, and makes its
 * changes reversible. Opening comes first, as the other calls rest on the layout it checks; the
 * root's volume entries must be loaded before the bitmap is used. Changes belong between
 * beginWrites and finishWrites, with rollback as the way back. A write notes the old bytes,
 * updates the cached sectors and then goes to the device, or is held in memory for the caller to
 * collect.
 */
#include "exfat/volume.h"

#include "exfat/checksums.h"
#include "exfat/entry_sets.h"
#include "exfat/format.h"
#include "fat/fat_log.h"
#include "fat/le_bytes.h"
#include "fat/volume_access.h"

#include <algorithm>
#include <cstring>

namespace exfat {

namespace {

std::string describe(uint32_t code)
{
    return code ? platform::deviceErrorText(code) : "unknown error";
}


} // namespace

Volume::~Volume()
{
    close();
}

// Drops the undo records without writing them back; a caller that wants the old bytes restored
// must call rollback first.
void Volume::close()
{
    if (_device)
        _device->close();
    _device.reset();
    _sectorCache.clear();
    _undo.clear();
}

// Takes hold of the device, then checks the boot region and fills the layout. Each failure lets go
// of the device again, so a refused volume is not left open or locked.
bool Volume::open(const std::string& path, bool forWriting, std::string& error)
{
    close();
    _path = path;
    _forWriting = forWriting;
    _device = CVolumeAccess::makeDevice();
    if (!_device || !_device->open(path, !forWriting)) {
        error = platform::openFailure(_device.get(), path);
        _device.reset();
        return false;
    }
    // Staying beside the mount is for reading only. Opening for writing dismounts whatever was
    // set.
    const bool besideMount = _besideMount && !forWriting;
    if (besideMount)
        fatlog::write("Reading %s beside the system's mount\n", path.c_str());
    if (!besideMount && !_device->dismount()) {
        error = path + " is mounted; it cannot be used while the system uses it";
        close();
        return false;
    }
    if (forWriting && !_device->lock()) {
        // The message is put together before close, which drops the device that knows the error.
        error = path + " is in use by another program (" + describe(_device->lastError()) + ")";
        close();
        return false;
    }
    // The first 512 bytes are enough to learn the sector size, which decides how long the boot
    // region is.
    std::vector<uint8_t> first(512);
    if (_device->size() < first.size() || !readAt(0, first.data(), first.size())) {
        error = "cannot read the boot sector of " + path;
        close();
        return false;
    }
    const uint32_t sectorSize = claimedSectorSize(first.data(), first.size());
    // The lower bound of 512 keeps the buffer usable when the claimed sector size is 0.
    std::vector<uint8_t> region(static_cast<size_t>(std::max<uint32_t>(sectorSize, 512)) * kBootRegionSectors);
    std::string problem;
    if (!looksLikeExfat(first.data(), first.size())) {
        problem = "no exFAT boot sector";
    } else if (sectorSize && region.size() <= _device->size() && readAt(0, region.data(), region.size())) {
        checkBootRegion(region.data(), region.size(), _device->size(), _layout, problem);
    } else {
        // The whole region could not be read. The first sector is still checked, as it may name a
        // more exact problem; without one the volume is refused all the same.
        checkBootRegion(first.data(), first.size(), _device->size(), _layout, problem);
        if (problem.empty())
            problem = "the boot region cannot be read";
    }
    if (!problem.empty()) {
        fatlog::write("The volume is refused, its boot region is not a usable exFAT one: %s\n", problem.c_str());
        error = "not a usable exFAT volume: " + problem;
        close();
        return false;
    }
    return true;
}

// Reads, writes and rollback pass through here, so the bounds check covers them all.
bool Volume::transfer(bool writing, uint64_t offset, uint8_t* buffer, size_t length)
{
    if (!_device)
        return false;
    // Until the layout is filled, only the device's size limits a transfer; afterwards the smaller
    // of device and volume does.
    const uint64_t limit = std::min<uint64_t>(_device->size(), _layout.volumeSectors ? _layout.volumeSectors * _layout.bytesPerSector
                                                                                      : _device->size());
    // Compares with what is left instead of adding, since offset + length could wrap. With a limit
    // of 1,000, 200 bytes at 900 are refused because only 100 are left.
    if (offset > limit || length > limit - offset) {
        fatlog::write("Refusing a transfer of %zu bytes at %llu: outside the volume\n", length,
                      static_cast<unsigned long long>(offset));
        return false;
    }
    if (!_device->seek(offset))
        return false;
    const bool ok = writing ? _device->write(buffer, length) : _device->read(buffer, length);
    if (!ok)
        fatlog::write(writing ? "Error writing to the device, Code: 0x%X\n" : "Error reading from the device, Code: 0x%X\n",
                      _device->lastError());
    return ok;
}

bool Volume::readAt(uint64_t offset, uint8_t* buffer, size_t length)
{
    return transfer(false, offset, buffer, length);
}

// Serves small reads from whole cached sectors, keyed by their byte offset. With 512-byte sectors,
// 8 bytes at 1,020 take 4 from the sector at 512 and 4 from the one at 1,024. Changes made by
// writeAt are seen here, even held ones.
bool Volume::readCached(uint64_t offset, uint8_t* buffer, size_t length)
{
    const uint64_t ss = _layout.bytesPerSector;
    while (length > 0) {
        const uint64_t sector = offset - offset % ss;
        auto it = _sectorCache.find(sector);
        if (it == _sectorCache.end()) {
            std::vector<uint8_t> bytes(static_cast<size_t>(ss));
            if (!readAt(sector, bytes.data(), bytes.size()))
                return false;
            it = _sectorCache.emplace(sector, std::move(bytes)).first;
        }
        const size_t at = static_cast<size_t>(offset - sector);
        const size_t n = std::min<size_t>(length, static_cast<size_t>(ss) - at);
        std::memcpy(buffer, it->second.data() + at, n);
        buffer += n;
        offset += n;
        length -= n;
    }
    return true;
}

// Follows the FAT from first to the end mark. On failure clusters may hold the part followed so
// far.
bool Volume::fatChain(uint32_t first, uint64_t maxClusters, std::vector<uint32_t>& clusters, std::string& error)
{
    clusters.clear();
    uint32_t c = first;
    const uint64_t fatBase = _layout.activeFatOffset();
    while (true) {
        // Checks the start as well as each value read from the FAT, so a free or otherwise
        // unusable entry inside a chain ends here.
        if (!_layout.isCluster(c)) {
            error = "a cluster chain leaves the cluster heap (cluster " + std::to_string(c) + ")";
            return false;
        }
        // A loop has no end mark, so the count is what stops it. A chain of exactly maxClusters
        // passes, because its end mark is seen before this check is reached again.
        if (clusters.size() >= maxClusters || clusters.size() >= _layout.clusterCount) {
            error = "a cluster chain is longer than its data or loops";
            return false;
        }
        clusters.push_back(c);
        uint8_t raw[4];
        // Neighbouring entries share a sector, so the cache saves most device reads: a 512-byte
        // sector holds 128 entries.
        if (!readCached(fatBase + static_cast<uint64_t>(c) * 4, raw, 4)) {
            error = "cannot read the FAT of " + _path;
            return false;
        }
        const uint32_t next = fat::loadLe32(raw);
        if (next == kFatEnd)
            return true;
        c = next;
    }
}

bool Volume::allocationClusters(uint32_t first, uint64_t dataLength, bool noFatChain,
                                std::vector<uint32_t>& clusters, std::string& error)
{
    clusters.clear();
    const uint64_t cs = clusterBytes();
    // Rounded up: 10,000 bytes in clusters of 4,096 need 3. A length of 0 needs none, and first is
    // then not looked at.
    const uint64_t needed = (dataLength + cs - 1) / cs;
    if (needed == 0)
        return true;
    if (noFatChain) {
        // Cluster numbers start at 2. With 100 clusters the last is 101, so from 99 there is room
        // for 100 - 97 = 3. Testing the cluster first keeps the subtraction from wrapping.
        if (!_layout.isCluster(first) || needed > _layout.clusterCount - (first - 2)) {
            error = "a contiguous allocation leaves the cluster heap";
            return false;
        }
        for (uint64_t k = 0; k < needed; ++k)
            clusters.push_back(static_cast<uint32_t>(first + k));
        return true;
    }
    if (!fatChain(first, needed, clusters, error))
        return false;
    // A longer chain has already failed in fatChain, so a chain must have exactly the needed
    // number of clusters.
    if (clusters.size() != needed) {
        error = "a cluster chain is shorter than its data";
        return false;
    }
    return true;
}

// Returns whole clusters, including what lies behind the data in the last one; a caller that knows
// the length cuts it itself. Consecutive clusters share a request: 5, 6, 7, 20 take two.
bool Volume::readClusters(const std::vector<uint32_t>& clusters, std::vector<uint8_t>& bytes, std::string& error)
{
    const size_t cs = clusterBytes();
    bytes.assign(clusters.size() * cs, 0);
    size_t k = 0;
    while (k < clusters.size()) {
        size_t run = 1;
        while (k + run < clusters.size() && clusters[k + run] == clusters[k] + run)
            ++run;
        if (!readAt(clusterOffset(clusters[k]), bytes.data() + k * cs, run * cs)) {
            error = "reading from " + _path + " failed";
            return false;
        }
        k += run;
    }
    return true;
}

// Finds the allocation bitmap, the up-case table and the label in one pass over the root's
// entries. The first two are required. The label is optional, and the last label entry wins.
bool Volume::loadVolumeEntries(std::string& error)
{
    std::vector<uint32_t> clusters;
    std::vector<uint8_t> root;
    if (!fatChain(_layout.rootCluster, kMaxDirectoryBytes / clusterBytes(), clusters, error)
        || !readClusters(clusters, root, error)) {
        error = "cannot read the root folder: " + error;
        return false;
    }
    const uint32_t wantedBitmap = _layout.activeFat();
    bool haveBitmap = false, haveUpcase = false;
    const size_t entries = root.size() / kEntrySize;
    for (size_t i = 0; i < entries; ++i) {
        const uint8_t* e = root.data() + i * kEntrySize;
        if (e[0] == kEndOfDirectory)
            break;
        // The lowest flag bit tells which FAT a bitmap belongs to; only the one of the active FAT
        // is used.
        if (e[0] == kTypeBitmap && !haveBitmap && (e[entry::BitmapFlags] & 1) == wantedBitmap) {
            const uint64_t length = loadLe64(e + entry::DataLength);
            // The bitmap has one bit for each cluster, rounded up to bytes: 1,001 clusters need
            // 126.
            if (length < (static_cast<uint64_t>(_layout.clusterCount) + 7) / 8
                || !fatChain(fat::loadLe32(e + entry::FirstCluster), (length + clusterBytes() - 1) / clusterBytes(),
                             _bitmapClusters, error)) {
                error = "the allocation bitmap's entry is damaged";
                return false;
            }
            _bitmapBytes = length;
            haveBitmap = true;
        } else if (e[0] == kTypeUpcase && !haveUpcase) {
            const uint64_t length = loadLe64(e + entry::DataLength);
            std::vector<uint32_t> tableClusters;
            std::vector<uint8_t> table;
            // A full table is 65,536 units of two bytes. The limit also bounds what a damaged
            // length can make us read.
            if (length == 0 || length > 2 * 65536
                || !allocationClusters(fat::loadLe32(e + entry::FirstCluster), length, false, tableClusters, error)
                || !readClusters(tableClusters, table, error)) {
                error = "the up-case table cannot be read";
                return false;
            }
            // The checksum covers the table alone, so the rest of its last cluster is cut off
            // first.
            table.resize(static_cast<size_t>(length));
            if (tableChecksum(table.data(), table.size()) != fat::loadLe32(e + entry::TableChecksum)
                || !_upcase.load(table.data(), table.size())) {
                error = "the up-case table is damaged (its checksum does not match)";
                return false;
            }
            haveUpcase = true;
        } else if (e[0] == kTypeLabel) {
            // The entry has room for 11 units; a larger stored length would read beyond the label.
            const size_t n = std::min<size_t>(e[entry::LabelLength], 11);
            _label.clear();
            for (size_t u = 0; u < n; ++u)
                _label.push_back(static_cast<char16_t>(fat::loadLe16(e + entry::Label + 2 * u)));
        }
    }
    if (!haveBitmap || !haveUpcase) {
        error = std::string("the root folder has no ") + (haveBitmap ? "up-case table" : "allocation bitmap");
        return false;
    }
    return true;
}

// Bit 0 of the first byte stands for cluster 2. Cluster 100,000 is bit 99,998, so byte 12,499 with
// mask 0x40; with clusters of 4,096 bytes that is byte 211 of the bitmap's fourth cluster. Fails
// until loadVolumeEntries has found the bitmap.
bool Volume::bitmapPosition(uint32_t c, uint64_t& offset, uint8_t& mask, std::string& error)
{
    if (!_layout.isCluster(c) || _bitmapClusters.empty()) {
        error = "cluster " + std::to_string(c) + " is outside the allocation bitmap";
        return false;
    }
    const uint64_t bit = c - 2;
    const uint64_t byte = bit / 8;
    const uint64_t cs = clusterBytes();
    offset = clusterOffset(_bitmapClusters[static_cast<size_t>(byte / cs)]) + byte % cs;
    mask = static_cast<uint8_t>(1u << (bit % 8));
    return true;
}

bool Volume::bitmapByte(uint32_t c, uint64_t& offset, uint8_t& mask, uint8_t& byte, std::string& error)
{
    if (!bitmapPosition(c, offset, mask, error))
        return false;
    // Read through the cache, so that bits changed earlier, held or written, are taken into
    // account.
    if (!readCached(offset, &byte, 1)) {
        error = "cannot read the allocation bitmap";
        return false;
    }
    return true;
}

bool Volume::isAllocated(uint32_t c, bool& used, std::string& error)
{
    uint64_t offset;
    uint8_t mask, byte;
    if (!bitmapByte(c, offset, mask, byte, error))
        return false;
    used = (byte & mask) != 0;
    return true;
}

// Changes the one bit and keeps the other seven of its byte. Setting a bit to the value it already
// has succeeds without a write; a caller to whom that matters must ask isAllocated first.
bool Volume::setAllocated(uint32_t c, bool used, std::string& error)
{
    uint64_t offset;
    uint8_t mask, byte;
    if (!bitmapByte(c, offset, mask, byte, error))
        return false;
    const uint8_t changed = used ? (byte | mask) : (byte & ~mask);
    return changed == byte || writeAt(offset, &changed, 1, error);
}

// Changes the active FAT only. The value is stored unchecked, as it may be an end mark as well as
// a cluster.
bool Volume::setFatEntry(uint32_t c, uint32_t value, std::string& error)
{
    if (!_layout.isCluster(c)) {
        error = "cluster " + std::to_string(c) + " is outside the FAT";
        return false;
    }
    uint8_t raw[4];
    fat::storeLe32(raw, value);
    return writeAt(_layout.activeFatOffset() + static_cast<uint64_t>(c) * 4, raw, 4, error);
}

// Only finds a cluster and does not reserve it: without setAllocated, the same search gives the
// same cluster again.
bool Volume::findFreeCluster(uint32_t after, uint32_t& found, std::string& error)
{
    // Scans the bitmap a sector at a time, from the cluster after `after`, wrapping once.
    const uint32_t count = _layout.clusterCount;
    // Turns a cluster number into a bitmap index: after 10 the search starts at index 9, which is
    // cluster 11. After the last cluster the index equals the count and goes back to 0.
    uint32_t start = _layout.isCluster(after) ? after + 1 - 2 : 0;
    if (start >= count)
        start = 0;
    for (uint32_t n = 0; n < count; ++n) {
        const uint32_t c = (start + n) % count + 2;
        bool used = true;
        if (!isAllocated(c, used, error))
            return false;
        if (!used) {
            found = c;
            return true;
        }
    }
    error = "the volume is full";
    return false;
}

// The old bytes are recorded before the device is touched, so a write that fails halfway can be
// undone too. The cache has the new bytes by then; rollback puts both right.
bool Volume::writeAt(uint64_t offset, const uint8_t* data, size_t length, std::string& error)
{
    if (!_forWriting) {
        error = "the volume was opened for reading";
        return false;
    }
    Undo undo{offset, std::vector<uint8_t>(length)};
    // Whole sectors none of which is cached (a directory's clusters): read in one request.
    const uint64_t ss = _layout.bytesPerSector;
    // The first cached sector at or behind the offset. For an aligned write, if that one lies
    // beyond its end, none of its sectors is cached.
    const auto cached = _sectorCache.lower_bound(offset);
    const bool wholeUncached = length > ss && offset % ss == 0 && length % ss == 0
        && (cached == _sectorCache.end() || cached->first >= offset + length);
    // If a sector is cached, the old bytes must come through the cache, as it may have held
    // changes the device does not.
    if (!(wholeUncached ? readAt(offset, undo.bytes.data(), length) : readCached(offset, undo.bytes.data(), length))) {
        error = "reading from " + _path + " failed";
        return false;
    }
    if (wholeUncached && _holding) {
        // What a held write changes is read back from the cache.
        for (uint64_t at = 0; at < length; at += ss)
            _sectorCache.emplace(offset + at, std::vector<uint8_t>(undo.bytes.begin() + at, undo.bytes.begin() + at + ss));
    }
    _undo.push_back(std::move(undo));
    // Cached sectors follow the write (the read above cached every sector it touches).
    patchCache(offset, data, length);
    // Reported as done although the device is unchanged; the bytes are copied, so the caller's
    // buffer may go.
    if (_holding) {
        _held.push_back(HeldWrite{offset, std::vector<uint8_t>(data, data + length)});
        return true;
    }
    if (!transfer(true, offset, const_cast<uint8_t*>(data), length)) {
        error = "writing to " + _path + " failed (" + describe(_device ? _device->lastError() : 0) + ")";
        return false;
    }
    return true;
}

// Copies the part of a write that overlaps each cached sector; sectors not cached are left out.
// With 512-byte sectors, 100 bytes at 1,000 put 24 at the end of the sector at 512 and 76 at the
// start of the one at 1,024.
void Volume::patchCache(uint64_t offset, const uint8_t* data, size_t length)
{
    const uint64_t ss = _layout.bytesPerSector;
    // Starts from the rounded-down offset, because the first sector may begin before the write.
    for (auto it = _sectorCache.lower_bound(offset - offset % ss); it != _sectorCache.end() && it->first < offset + length;
         ++it) {
        const uint64_t from = std::max(offset, it->first);
        const uint64_t to = std::min(offset + length, it->first + ss);
        std::memcpy(it->second.data() + (from - it->first), data + (from - offset), static_cast<size_t>(to - from));
    }
}

// Hands over the held writes and ends the holding. They must be applied in the given order, as a
// later one may overlap an earlier one. The undo records go as well, so rollback cannot take these
// writes back.
std::vector<Volume::HeldWrite> Volume::takeHeldWrites()
{
    const uint64_t ss = _layout.bytesPerSector;
    // The device does not have these bytes yet, so their sectors leave the cache and are read
    // afresh next time.
    for (const HeldWrite& w : _held)
        for (uint64_t s = w.offset - w.offset % ss; s < w.offset + w.bytes.size(); s += ss)
            _sectorCache.erase(s);
    _holding = false;
    _heldAtBegin = 0;
    _undo.clear();
    _dirtySetByUs = false;
    std::vector<HeldWrite> out;
    out.swap(_held);
    return out;
}

// Starts a new unit of changes: rollback goes back to this point and no further. The volume is
// marked dirty and flushed before other changes, so that an interruption leaves the mark behind.
bool Volume::beginWrites(std::string& error)
{
    _heldAtBegin = _held.size();
    _undo.clear();
    _dirtySetByUs = false;
    uint8_t raw[2];
    if (!readCached(boot::VolumeFlags, raw, 2)) {
        error = "cannot read the boot sector of " + _path;
        return false;
    }
    const uint16_t flags = fat::loadLe16(raw);
    if (flags & kVolumeDirty)
        return true;   // left dirty by someone else: it stays so
    fat::storeLe16(raw, static_cast<uint16_t>(flags | kVolumeDirty));
    // This write has an undo record too, so rollback also takes back the mark. writeAt gives its
    // own error text, but a failed flush does not, hence the check below.
    if (!writeAt(boot::VolumeFlags, raw, 2, error) || !_device->flush()) {
        if (error.empty())
            error = "writing to " + _path + " failed";
        return false;
    }
    _dirtySetByUs = true;
    return true;
}

// The order matters: the changes are flushed first, then the dirty mark is cleared and flushed.
// Otherwise the volume could be marked clean before its data had arrived.
bool Volume::finishWrites(std::string& error)
{
    if (!_device->flush()) {
        error = "flushing " + _path + " failed (" + describe(_device->lastError()) + ")";
        return false;
    }
    if (_dirtySetByUs) {
        uint8_t raw[2];
        if (!readCached(boot::VolumeFlags, raw, 2)) {
            error = "cannot read the boot sector of " + _path;
            return false;
        }
        // Clears only the dirty bit in the flags as they stand now; the others are kept.
        fat::storeLe16(raw, static_cast<uint16_t>(fat::loadLe16(raw) & ~kVolumeDirty));
        if (!writeAt(boot::VolumeFlags, raw, 2, error))
            return false;
        if (!_device->flush()) {
            error = "flushing " + _path + " failed (" + describe(_device->lastError()) + ")";
            return false;
        }
    }
    // Dropped only after the last flush, so a failure above can still be rolled back.
    _undo.clear();
    _dirtySetByUs = false;
    return true;
}

// Undoes the newest write first. If the same bytes went from A to B to C, the records hold A and
// B; writing B and then A ends with A, while the other order would leave B.
bool Volume::rollback()
{
    // Held writes never reached the device, so restoring the cache is enough. Those held before
    // beginWrites are kept.
    if (_holding) {
        for (auto it = _undo.rbegin(); it != _undo.rend(); ++it)
            patchCache(it->offset, it->bytes.data(), it->bytes.size());
        _held.resize(_heldAtBegin);
        _undo.clear();
        _dirtySetByUs = false;
        return true;
    }
    bool ok = true;
    // The transfer stands before ok, so the remaining records are still written back after one has
    // failed.
    for (auto it = _undo.rbegin(); it != _undo.rend(); ++it)
        ok = transfer(true, it->offset, it->bytes.data(), it->bytes.size()) && ok;
    ok = _device && _device->flush() && ok;
    _undo.clear();
    // The cached sectors still show the undone changes and must be read again.
    _sectorCache.clear();
    _dirtySetByUs = false;
    fatlog::write(ok ? "The volume's previous bytes were written back.\n"
                     : "Could not write back the volume's previous bytes!\n");
    return ok;
}

} // namespace exfat
