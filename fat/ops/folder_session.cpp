#include "fat/ops/folder_session.h"

#include "fat/entry.h"
#include "fat/le_bytes.h"
#include "fat/ops/long_name.h"
#include "fat/ops/volume_journal.h"
#include "fat/volume_access.h"
#include "platform/codepage.h"

#include <algorithm>

namespace fatops {

uint32_t firstClusterOf(const uint8_t* record)
{
    return (static_cast<uint32_t>(fat::loadLe16(record + fat::dirent::FstClusHI)) << 16)
        | fat::loadLe16(record + fat::dirent::FstClusLO);
}

namespace {

// A live file or sub-folder: no label, dot entry or deleted record.
bool isLiveItem(const fat::ScannedEntry& e)
{
    const uint8_t* r = e.record.data();
    return !e.special && !e.isDeleted() && !fat::isLongNamePiece(r) && !(r[fat::dirent::Attr] & fat::kAttrVolumeId);
}

// A record that holds a short name in the folder: anything but deleted records and long-name
// pieces.
bool holdsShortName(const fat::ScannedEntry& e)
{
    return !e.isDeleted() && !fat::isLongNamePiece(e.record.data());
}

bool sameEntry(const fat::ScannedEntry& a, const fat::ScannedEntry& b)
{
    return a.offset == b.offset && a.special == b.special && a.pieceCount == b.pieceCount && a.record == b.record
        && a.pieces == b.pieces;
}

} // namespace

FolderSession::FolderSession(const std::string& volumePath, const std::u16string& folderPath)
    : _fs(volumePath, folderPath)
    , _volumePath(volumePath)
{
}

bool FolderSession::open(std::string& error)
{
    if (_opened) {
        if (!_openResult)
            error = _openError;
        return _openResult;
    }
    _opened = true;
    if (!_fs.initFDT(false)) {
        _openError = _fs.failureReason();
        error = _openError;
        return false;
    }
    _volume = CVolumeAccess::getInstance();
    CFolderEntry* folder = _fs.folder();
    if (!_volume->chainClusters(folder->getFirstCluster(), _chain)
        || _chain.size() * static_cast<uint64_t>(clusterBytes()) != folder->loadedDirectory().size()) {
        _openError = "the folder's cluster chain on " + _volumePath + " is damaged";
        error = _openError;
        return false;
    }
    _original = folder->loadedDirectory();
    _dir = _original;
    _originalClusters = _chain.size();
    rescan();
    _openResult = true;
    return true;
}

FolderSession::Names FolderSession::namesOf(const fat::ScannedEntry& e)
{
    Names names;
    if (!isLiveItem(e))
        return names;
    CFileEntry entry(e.record.data(), e.pieces, e.pieceCount);
    names.display = entry.getName();
    if (auto longName = entry.getLongName())
        names.foldedLong = fat::foldAsciiCase(*longName);
    names.foldedShort = fat::foldAsciiCase(entry.getShortName());
    return names;
}

void FolderSession::countShortName(const fat::ScannedEntry& entry, int delta)
{
    if (!holdsShortName(entry))
        return;
    const ShortNameBytes folded = foldShortName(entry.record.data());
    if (delta > 0) {
        ++_shortNames[folded];
        return;
    }
    auto it = _shortNames.find(folded);
    if (it != _shortNames.end() && --it->second == 0)
        _shortNames.erase(it);
}

void FolderSession::rescan()
{
    std::vector<fat::ScannedEntry> fresh = fat::scanDirectory(_dir.data(), _dir.size());
    std::vector<Names> names(fresh.size());
    std::vector<bool> kept(_entries.size(), false);
    // Both scans are in slot order: one walk pairs the entries that did not change.
    size_t j = 0;
    for (size_t i = 0; i < fresh.size(); ++i) {
        while (j < _entries.size() && _entries[j].offset < fresh[i].offset)
            ++j;
        if (j < _entries.size() && sameEntry(_entries[j], fresh[i])) {
            names[i] = std::move(_names[j]);
            kept[j] = true;
            ++j;
            continue;
        }
        names[i] = namesOf(fresh[i]);
        countShortName(fresh[i], +1);
    }
    for (size_t k = 0; k < _entries.size(); ++k)
        if (!kept[k])
            countShortName(_entries[k], -1);
    _entries = std::move(fresh);
    _names = std::move(names);
}

const fat::ScannedEntry* FolderSession::findItem(const std::u16string& name, bool filesOnly, std::string& error) const
{
    const std::string quoted = "\"" + platform::toUtf8(name) + "\"";
    const std::u16string folded = fat::foldAsciiCase(name);
    for (size_t i = 0; i < _entries.size(); ++i) {
        if (!isLiveItem(_entries[i]))
            continue;
        if ((!_names[i].foldedLong.empty() && _names[i].foldedLong == folded) || _names[i].foldedShort == folded) {
            if (filesOnly && _entries[i].isFolder()) {
                error = quoted + " is a folder, not a file";
                return nullptr;
            }
            // Long-name pieces that do not belong to their short entry may name another file;
            // nothing is done through them.
            if (!hasSoundLongName(_entries[i])) {
                error = "the directory entry of " + quoted
                    + " is damaged (its long-name pieces do not match it); check the volume with fsck.fat";
                return nullptr;
            }
            return &_entries[i];
        }
    }
    error = "no file " + quoted + " in the folder";
    return nullptr;
}

const fat::ScannedEntry* FolderSession::openItem(const std::u16string& name, bool filesOnly, std::string& error)
{
    return open(error) ? findItem(name, filesOnly, error) : nullptr;
}

const std::u16string& FolderSession::displayName(const fat::ScannedEntry& entry) const
{
    return _names[static_cast<size_t>(&entry - _entries.data())].display;
}

bool FolderSession::nameTaken(const std::u16string& name, const fat::ScannedEntry* except) const
{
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
    auto it = _shortNames.find(folded);
    if (it == _shortNames.end())
        return false;
    const bool ownName = except && holdsShortName(*except) && foldShortName(except->record.data()) == folded;
    return it->second > (ownName ? 1u : 0u);
}

uint32_t FolderSession::clusterBytes() const
{
    return _volume ? _volume->clusterSize() : 0;
}

void FolderSession::appendClusters(const std::vector<uint32_t>& clusters)
{
    _chain.insert(_chain.end(), clusters.begin(), clusters.end());
    _dir.resize(_dir.size() + clusters.size() * static_cast<size_t>(clusterBytes()), 0);
}

bool FolderSession::writeClusters(VolumeJournal& journal, size_t from, size_t to, bool onlyChanged,
                                  std::string& error) const
{
    const size_t cs = clusterBytes();
    for (size_t i = from; i < to; ++i) {
        const uint8_t* bytes = _dir.data() + i * cs;
        if (onlyChanged && std::equal(bytes, bytes + cs, _original.data() + i * cs))
            continue;
        if (!journal.write(_volume->clusterOffset(_chain[i]), bytes, cs)) {
            error = journal.error();
            return false;
        }
    }
    return true;
}

bool FolderSession::writeAppendedClusters(VolumeJournal& journal, std::string& error) const
{
    return writeClusters(journal, _originalClusters, _chain.size(), false, error);
}

bool FolderSession::writeChangedClusters(VolumeJournal& journal, std::string& error) const
{
    return writeClusters(journal, 0, _originalClusters, true, error);
}

void FolderSession::keepChanges()
{
    _original = _dir;
    _originalClusters = _chain.size();
    rescan();
}

void FolderSession::dropChanges()
{
    _chain.resize(_originalClusters);
    _dir = _original;
}

} // namespace fatops
