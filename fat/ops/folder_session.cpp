/*
 * Keeps one folder's directory as three byte images: the state the kept operations left, what the
 * volume holds, and the working copy that an operation edits. Opening loads the directory and
 * scans it into entries, on which the lookups work; names are decoded on first use. An operation
 * edits the working copy and writes differing clusters through the journal. It then either makes
 * the copy the new baseline, scanning again around the changed records, or puts the baseline back.
 * The checks for damage and cross-linked chains build their cluster tables once and reuse them for
 * later operations.
 */
#include "fat/ops/folder_session.h"

#include "fat/entry.h"
#include "fat/fat_copies.h"
#include "fat/le_bytes.h"
#include "fat/ops/long_name.h"
#include "fat/ops/volume_journal.h"
#include "fat/volume_access.h"
#include "platform/codepage.h"

#include <algorithm>
#include <cstring>

namespace fatops {

namespace {

using fat::isLiveItem;

// A record that holds a short name in the folder: anything but deleted records and long-name
// pieces.
bool holdsShortName(const fat::ScannedEntry& e)
{
    return !e.isDeleted() && !fat::isLongNamePiece(e.record.data());
}

} // namespace

FolderSession::FolderSession(const std::string& volumePath, const std::u16string& folderPath, bool readOnly)
    : _fs(volumePath, folderPath)
    , _volumePath(volumePath)
{
    _fs.setReadOnly(readOnly);
    // The session scans the directory's bytes itself; the engine's entry lists are filled
    // from them when they are wanted (engine()).
    _fs.setDirectoryOnly(true);
}

bool FolderSession::open(std::string& error)
{
    if (_opened) {
        if (!_openResult)
            error = _openError;
        return _openResult;
    }
    // Set before the attempt, so that a failure below is remembered too; _openResult stays false
    // until every step has succeeded.
    _opened = true;
    if (!_fs.initFDT(false)) {
        _openError = _fs.failureReason();
        error = _openError;
        return false;
    }
    _volume = CVolumeAccess::getInstance();
    if (!takeUpDirectory(_openError)) {
        error = _openError;
        return false;
    }
    _openResult = true;
    return true;
}

bool FolderSession::takeUpDirectory(std::string& error)
{
    CFolderEntry* folder = _fs.folder();
    // Cluster _chain[i] is taken to hold the directory bytes from i * clusterBytes() on, and every
    // cluster write relies on that, so both sizes must agree: a chain of 3 clusters of 4096 bytes
    // needs exactly 12288 loaded bytes.
    if (_volume->directoryChain(folder->getFirstCluster(), _chain) != CVolumeAccess::DirectoryChain::Whole
        || _chain.size() * static_cast<uint64_t>(clusterBytes()) != folder->loadedDirectory().size()) {
        error = "the folder's cluster chain on " + _volumePath + " is damaged";
        return false;
    }
    _original = folder->loadedDirectory();
    _onVolume = _original;
    _written.clear();
    _dir = _original;
    // Needed before the rescan below, which passes the pinned length on to the scan.
    _pinnedBytes = folder->pinnedBytes();
    _originalClusters = _chain.size();
    _entries.clear();
    _names.clear();
    _shortNames.clear();
    _named = false;
    // With no entries left, the single range becomes one window from byte 0 to the end, so this is
    // a full scan. As _named is false by now, it decodes no names.
    rescan({{0, _dir.size()}});
    return true;
}

CFatFileSystem& FolderSession::engine()
{
    // The engine gets _original, not _dir, so changes that were not kept do not reach it. While
    // directory writes are deferred, _original runs ahead of the volume, and the volume's own
    // bytes go along as the second argument; otherwise that stays empty.
    if (_openResult && _fs.folder())
        _fs.folder()->loadItemsFrom(_original, _deferDirectoryWrites ? _onVolume : std::vector<uint8_t>{});
    return _fs;
}

bool FolderSession::readDirectoryAgain(std::string& error)
{
    if (!_openResult || !_fs.folder() || !_fs.folder()->loadDirectoryOnly()) {
        error = "the folder's directory on " + _volumePath + " cannot be read again";
        return false;
    }
    // This replaces all entries, so entry pointers obtained earlier are no longer valid.
    return takeUpDirectory(error);
}

FolderSession::Names FolderSession::namesOf(const fat::ScannedEntry& e)
{
    Names names;
    // Items that are not live get empty names instead of being left out, so that _names keeps the
    // same indices as _entries.
    if (!isLiveItem(e))
        return names;
    const std::u16string shortName = fat::shortNameOf(e.record.data());
    if (auto longName = fat::longNameOf(e.record.data(), e.pieces, e.pieceCount)) {
        names.foldedLong = fat::foldAsciiCase(*longName);
        names.display = std::move(*longName);
    } else {
        names.display = shortName;
    }
    names.foldedShort = fat::foldAsciiCase(shortName);
    return names;
}

void FolderSession::nameEntries() const
{
    if (_named)
        return;
    _names.clear();
    _names.reserve(_entries.size());
    // The counts start from nothing here: takeUpDirectory, the one place that resets _named,
    // empties _shortNames as well.
    for (const auto& e : _entries) {
        countShortName(e, +1);
        _names.push_back(namesOf(e));
    }
    _named = true;
}

void FolderSession::countShortName(const fat::ScannedEntry& entry, int delta) const
{
    if (!holdsShortName(entry))
        return;
    const ShortNameBytes folded = foldShortName(entry.record.data());
    if (delta > 0) {
        // A count and not a mere flag, because a directory can hold the same short name twice:
        // when one of two such records goes, the name is still taken. At zero the key is removed
        // below.
        ++_shortNames[folded];
        return;
    }
    auto it = _shortNames.find(folded);
    if (it != _shortNames.end() && --it->second == 0)
        _shortNames.erase(it);
}

size_t FolderSession::scanStart(size_t k) const
{
    // An entry's long-name pieces lie before its short record, so the entry ends one record after
    // shortOffset(): with the short record at byte 64, the next scan starts at 96. k may equal the
    // number of entries, which gives the end of the last one.
    return k == 0 ? 0 : _entries[k - 1].shortOffset() + fat::kDirRecordSize;
}

bool FolderSession::replaceEntries(size_t a, size_t b, size_t from, size_t to)
{
    // The scan sees only the slice, so the pinned length is made relative to it: with 64 pinned
    // bytes, a slice from 32 has 32 left and one from 96 has none. The offsets it returns are
    // relative too and are moved back below.
    std::vector<fat::ScannedEntry> fresh
        = fat::scanDirectory(_dir.data() + from, to - from, from < _pinnedBytes ? _pinnedBytes - from : 0);
    for (auto& e : fresh)
        e.offset += from;
    // A scan cut off at `to` is only right when it ended there on an entry's end: then the
    // scan of the whole directory passes there too, and goes on as before.
    if (to != _dir.size() && (fresh.empty() || fresh.back().shortOffset() + fat::kDirRecordSize != to))
        return false;
    // Names are kept up to date only once they were asked for.
    std::vector<Names> names;
    if (_named) {
        // The counts are touched only after the check above, so a false return leaves entries,
        // names and counts as they were.
        for (size_t k = a; k < b; ++k)
            countShortName(_entries[k], -1);
        names.reserve(fresh.size());
        for (const auto& e : fresh) {
            countShortName(e, +1);
            names.push_back(namesOf(e));
        }
    }
    // Entries that stay move only when the count changes.
    const size_t common = std::min(b - a, fresh.size());
    // Overwrites what both sides have and then inserts or erases the difference: 3 entries
    // replaced by 5 means 3 overwritten and 2 inserted at a + 3; 3 replaced by 1 means 1
    // overwritten and 2 erased. _names goes through the same steps to keep its indices in line.
    std::move(fresh.begin(), fresh.begin() + common, _entries.begin() + a);
    if (_named)
        std::move(names.begin(), names.begin() + common, _names.begin() + a);
    const auto at = static_cast<std::ptrdiff_t>(a + common);
    if (fresh.size() > common) {
        _entries.insert(_entries.begin() + at, std::make_move_iterator(fresh.begin() + common),
                        std::make_move_iterator(fresh.end()));
        if (_named)
            _names.insert(_names.begin() + at, std::make_move_iterator(names.begin() + common),
                          std::make_move_iterator(names.end()));
    } else {
        const auto end = static_cast<std::ptrdiff_t>(b);
        _entries.erase(_entries.begin() + at, _entries.begin() + end);
        if (_named)
            _names.erase(_names.begin() + at, _names.begin() + end);
    }
    return true;
}

void FolderSession::rescan(const std::vector<std::pair<size_t, size_t>>& changed)
{
    // Each changed range is covered by the entries [a, b): a is the last entry taken up at or
    // before the range's first byte, b the first one taken up at or after its end (none: the
    // rest of the directory). Ranges whose entries overlap are joined.
    struct Window {
        size_t a, b;
        bool toEnd;
    };
    std::vector<Window> windows;
    const size_t n = _entries.size();
    for (const auto& [from, to] : changed) {
        size_t lo = 0, hi = n;   // last k in [0, n] with scanStart(k) <= from
        while (lo < hi) {
            // Rounded up, so that lo = mid always moves on; rounding down would loop forever at hi
            // == lo + 1. k = 0 always qualifies, since scanStart(0) is 0.
            const size_t mid = (lo + hi + 1) / 2;
            if (scanStart(mid) <= from)
                lo = mid;
            else
                hi = mid - 1;
        }
        // Example: with scan starts 0, 32, 96 and 160 for four entries, a change in [64, 96) gives
        // a = 1 and b = 2, so only bytes 32 to 96 are scanned again. If lo is n, the search below
        // is skipped and the window keeps reaching to the end.
        Window w{lo, n, true};
        size_t first = lo + 1, last = n;   // first k in (a, n) with scanStart(k) >= to
        while (first < last) {
            const size_t mid = (first + last) / 2;
            if (scanStart(mid) >= to)
                last = mid;
            else
                first = mid + 1;
        }
        if (first < n) {
            w.b = first;
            w.toEnd = false;
        }
        // The ranges come in ascending order, so comparing with the last window is enough. Windows
        // that merely touch (w.a equal to the last b) stay separate.
        if (!windows.empty() && w.a < windows.back().b) {
            windows.back().b = std::max(windows.back().b, w.b);
            windows.back().toEnd = windows.back().toEnd || w.toEnd;
        } else {
            windows.push_back(w);
        }
    }
    // From the last window to the first, so that the entries of the earlier ones keep their
    // positions. A window whose scan does not meet the entries behind it is scanned to the end.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        const size_t from = scanStart(it->a);
        if (!it->toEnd && replaceEntries(it->a, it->b, from, scanStart(it->b)))
            continue;
        // The current size is used, not n, because windows handled before this one may have
        // changed the number of entries. Their results are simply replaced by this longer scan.
        replaceEntries(it->a, _entries.size(), from, _dir.size());
    }
}

const fat::ScannedEntry* FolderSession::findItem(const std::u16string& name, bool filesOnly, std::string& error) const
{
    nameEntries();
    const std::string quoted = "\"" + platform::toUtf8(name) + "\"";
    const std::u16string folded = fat::foldAsciiCase(name);
    for (size_t i = 0; i < _entries.size(); ++i) {
        if (!isLiveItem(_entries[i]))
            continue;
        // The test for an empty foldedLong keeps an empty search name from matching entries
        // without a long name. The first match decides: if it is an unwanted folder or a damaged
        // entry, the search ends with an error and does not look further.
        if ((!_names[i].foldedLong.empty() && _names[i].foldedLong == folded) || _names[i].foldedShort == folded) {
            if (filesOnly && _entries[i].isFolder()) {
                error = quoted + " is a folder, not a file";
                return nullptr;
            }
            // Long-name pieces that do not belong to their short entry may name another file;
            // nothing is done through them.
            if (!_entries[i].soundLongName) {
                error = "the directory entry of " + quoted + " is damaged (its long-name pieces do not match it); "
                    + fat::kRepairAdvice;
                return nullptr;
            }
            return &_entries[i];
        }
    }
    error = "no file " + quoted + " in the folder";
    return nullptr;
}

bool FolderSession::checkSound(std::string& error)
{
    // The existence of _claims marks the check as done, and _damage holds its result. Later
    // operations keep the claims current through claimClusters and releaseClusters; the check is
    // not repeated.
    if (!_claims) {
        _claims = std::make_unique<fat::ClusterClaims>(*_volume, _chain, _entries);
        const std::string stray = fat::strayPieceProblem(_entries);
        if (!_claims->conflict().empty() || !stray.empty()) {
            _damage = "the folder on " + _volumePath + " is damaged: "
                + (stray.empty() ? _claims->conflict() : stray) + "; " + fat::kRepairAdvice;
        } else {
            // The FAT copies are compared only when the folder itself showed no conflict and no
            // stray pieces; a difference counts as damage only if blocksSave says so.
            const fat::FatCopiesCheck copies = fat::compareFatCopies(*_volume, *_claims, false);
            if (copies.blocksSave())
                _damage = "the card " + _volumePath + " is damaged: " + fat::fatCopiesLine(copies) + "; "
                    + fat::kRepairAdvice;
        }
    }
    if (!_damage.empty())
        error = _damage;
    return _damage.empty();
}

bool FolderSession::checkChainAlone(const std::vector<uint32_t>& chain, const std::string& quotedName,
                                    std::string& error)
{
    // An empty chain has nothing to free, so the card's folders need not be read.
    if (chain.empty())
        return true;
    const uint32_t folder = _fs.folder()->getFirstCluster();
    if (!_heldElsewhere) {
        // Built in a local and stored only on success, so that a failed read leaves no partial
        // table behind and the next call tries again.
        auto held = std::make_unique<fat::HeldElsewhere>();
        std::string why;
        if (!held->build(*_volume, folder, _dir, _pinnedBytes, why)) {
            error = "cannot check the card before deleting " + quotedName + ": " + why;
            return false;
        }
        _heldElsewhere = std::move(held);
    }
    for (uint32_t c : chain) {
        if (_heldElsewhere->isHeld(c)) {
            // Looked up only for the message; the refusal already stands, even when no holder can
            // be named.
            const std::string holder = _heldElsewhere->holderOf(*_volume, c, folder, _dir, _pinnedBytes);
            error = "cluster " + std::to_string(c) + " of " + quotedName + " is also used by "
                + (holder.empty() ? "a file or folder of another folder" : holder) + " (their chains are cross-linked); "
                + fat::kRepairAdvice;
            return false;
        }
    }
    return true;
}

void FolderSession::claimClusters(const std::vector<uint32_t>& clusters)
{
    // Until checkSound has built the claims there is nothing to update.
    if (_claims)
        for (uint32_t c : clusters)
            _claims->claim(c);
}

void FolderSession::releaseClusters(const std::vector<uint32_t>& clusters)
{
    if (_claims)
        for (uint32_t c : clusters)
            _claims->release(c);
}

const fat::ScannedEntry* FolderSession::findEntry(const fat::EntryKey& key, std::string& error, bool& missing) const
{
    missing = false;
    const size_t offset = static_cast<size_t>(key.slot) * fat::kDirRecordSize;
    // The entries are in directory order: the one whose short record is at the slot.
    auto it = std::lower_bound(_entries.begin(), _entries.end(), offset,
                               [](const fat::ScannedEntry& e, size_t at) { return e.shortOffset() < at; });
    // The search gives the first entry at or after the offset, so the position must be compared:
    // for a slot that is now free, it lands on a later entry. The key comparison catches a slot
    // that was reused for another file.
    if (it == _entries.end() || it->shortOffset() != offset || !isLiveItem(*it) || fat::keyOf(*it) != key) {
        missing = true;
        error = "it is no longer in the folder (the folder was changed since it was loaded)";
        return nullptr;
    }
    // missing stays false here: the entry is still present, but unusable.
    if (!it->soundLongName) {
        error = std::string("its directory entry is damaged (its long-name pieces do not match it); ") + fat::kRepairAdvice;
        return nullptr;
    }
    return &*it;
}

const fat::ScannedEntry* FolderSession::openItem(const std::u16string& name, bool filesOnly, std::string& error)
{
    return open(error) ? findItem(name, filesOnly, error) : nullptr;
}

const std::u16string& FolderSession::displayName(const fat::ScannedEntry& entry) const
{
    nameEntries();
    // The index comes from the entry's address, so entry must be a reference into _entries, as
    // findItem and findEntry return it, and not a copy.
    return _names[static_cast<size_t>(&entry - _entries.data())].display;
}

bool FolderSession::nameTaken(const std::u16string& name, const fat::ScannedEntry* except) const
{
    nameEntries();
    const std::u16string folded = fat::foldAsciiCase(name);
    for (size_t i = 0; i < _entries.size(); ++i) {
        if (&_entries[i] == except || !isLiveItem(_entries[i]))
            continue;
        if ((!_names[i].foldedLong.empty() && _names[i].foldedLong == folded) || _names[i].foldedShort == folded)
            return true;
    }
    return false;
}

bool FolderSession::shortNameTaken(const ShortNameBytes& folded, const fat::ScannedEntry* except) const
{
    nameEntries();
    auto it = _shortNames.find(folded);
    if (it == _shortNames.end())
        return false;
    // The entry's own record is allowed for once: with a count of 1 that is its own, the name is
    // free to it; with a count of 2 another record has it too.
    const bool ownName = except && holdsShortName(*except) && foldShortName(except->record.data()) == folded;
    return it->second > (ownName ? 1u : 0u);
}

uint32_t FolderSession::clusterBytes() const
{
    // Zero until open has obtained the volume; code that divides by it needs an open session.
    return _volume ? _volume->clusterSize() : 0;
}

void FolderSession::appendClusters(const std::vector<uint32_t>& clusters)
{
    // _originalClusters stays as it is: chain indices from there on are the appended clusters,
    // until keepChanges counts them in or dropChanges cuts them off.
    _chain.insert(_chain.end(), clusters.begin(), clusters.end());
    _dir.resize(_dir.size() + clusters.size() * static_cast<size_t>(clusterBytes()), 0);
}

bool FolderSession::writeClusters(VolumeJournal& journal, size_t from, size_t to, bool onlyChanged,
                                  std::string& error)
{
    const size_t cs = clusterBytes();
    for (size_t i = from; i < to; ++i) {
        const uint8_t* bytes = _dir.data() + i * cs;
        // The directory's own clusters hold what _original holds; appended ones are read.
        const uint8_t* previous = i < _originalClusters ? _original.data() + i * cs : nullptr;
        // onlyChanged may be used only for indices below _originalClusters, because previous is
        // null for appended clusters.
        if (onlyChanged && std::equal(bytes, bytes + cs, previous))
            continue;
        uint64_t at = 0;
        uint32_t length = 0;
        if (!_volume->unitWriteSpan(_chain[i], bytes, at, length)) {
            error = fixedRootFull(*_volume);
            return false;
        }
        // For the directory's own clusters, _original can stand for the volume's old bytes because
        // those clusters are not written at all while writes are deferred.
        if (!journal.write(at, bytes, length, previous)) {
            error = journal.error();
            return false;
        }
        // Remembered so that keepChanges can bring _onVolume up to date for just these clusters.
        _written.push_back(i);
    }
    return true;
}

bool FolderSession::writeAppendedClusters(VolumeJournal& journal, std::string& error)
{
    return writeClusters(journal, _originalClusters, _chain.size(), false, error);
}

bool FolderSession::writeChangedClusters(VolumeJournal& journal, std::string& error, size_t firstFrom,
                                         size_t firstTo)
{
    if (_deferDirectoryWrites)
        return true;
    const size_t cs = clusterBytes();
    // The byte range is widened to whole clusters and limited to the directory's own: with
    // 4096-byte clusters, [4000, 8200) gives a = 0 and b = 3. The default empty range gives a ==
    // b, and the clusters are then written in directory order.
    const size_t a = std::min(firstFrom / cs, _originalClusters);
    const size_t b = std::min((firstTo + cs - 1) / cs, _originalClusters);
    if (a >= b)
        return writeClusters(journal, 0, _originalClusters, true, error);
    // The && keeps the order and stops at the first failure, so the clusters outside the range are
    // not written if those inside it could not be.
    return writeClusters(journal, a, b, true, error) && writeClusters(journal, 0, a, true, error)
        && writeClusters(journal, b, _originalClusters, true, error);
}

void FolderSession::keepChanges()
{
    // Only now do the deletions count for the session; dropChanges discards them instead.
    _deletedFiles.insert(_deletedFiles.end(), _deletingFiles.begin(), _deletingFiles.end());
    _deletingFiles.clear();
    // The changed records, cluster by cluster, each run of changed clusters narrowed to its
    // first and last changed record; appended clusters are changed as a whole.
    const size_t cs = clusterBytes();
    const size_t known = _original.size();
    std::vector<std::pair<size_t, size_t>> changed;
    bool previousChanged = false;
    for (size_t from = 0; from < _dir.size(); from += cs) {
        const size_t to = from + cs;
        const bool appended = to > known;
        if (!appended && std::equal(_dir.begin() + from, _dir.begin() + to, _original.begin() + from)) {
            previousChanged = false;
            continue;
        }
        size_t lo = from, hi = to;
        if (!appended) {
            const auto same = [this](size_t at) {
                return std::memcmp(_dir.data() + at, _original.data() + at, fat::kDirRecordSize) == 0;
            };
            // Neither loop needs a bound: the cluster is known to differ, so at least one record
            // stops them.
            while (same(lo))
                lo += fat::kDirRecordSize;
            while (same(hi - fat::kDirRecordSize))
                hi -= fat::kDirRecordSize;
        }
        // Neighbouring changed clusters form one range: with 4096-byte clusters, changed records
        // at 4064 and 4160 give [4064, 4192), including the unchanged records between them. This
        // keeps the ranges ascending and disjoint, as rescan needs them.
        if (previousChanged)
            changed.back().second = hi;
        else
            changed.emplace_back(lo, hi);
        previousChanged = true;
    }
    _original.resize(_dir.size());
    for (const auto& [lo, hi] : changed)
        std::copy(_dir.begin() + lo, _dir.begin() + hi, _original.begin() + lo);
    // The clusters written now hold what the working copy holds; the others what they held.
    _onVolume.resize(_dir.size());
    // Deferred clusters are not in _written, so _onVolume keeps their old bytes and engine() can
    // still pass on what the volume really holds.
    for (size_t i : _written)
        std::copy(_dir.begin() + i * cs, _dir.begin() + (i + 1) * cs, _onVolume.begin() + i * cs);
    _written.clear();
    _originalClusters = _chain.size();
    if (!changed.empty())
        rescan(changed);
}

void FolderSession::dropChanges()
{
    _deletingFiles.clear();
    _written.clear();
    // The entries need no new scan: they are found again only when changes are kept, so during an
    // operation they still describe _original.
    _chain.resize(_originalClusters);
    _dir = _original;
}

std::string fixedRootFull(const CVolumeAccess& volume)
{
    // The limit in the message comes from the volume's own layout; writeClusters reports it when
    // unitWriteSpan finds no place for a cluster's bytes.
    const fat::FatLayout& layout = volume.layout();
    return std::string("the root folder of a ") + fat::fatTypeText(layout.type) + " volume has room for "
        + std::to_string(layout.rootEntryCount) + " records, a region that cannot grow, and the names need more";
}

} // namespace fatops
