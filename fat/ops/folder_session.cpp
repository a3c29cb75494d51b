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

FolderSession::FolderSession(const std::string& volumePath, const std::u16string& folderPath)
    : _fs(volumePath, folderPath)
    , _volumePath(volumePath)
{
}

bool FolderSession::open(std::string& error)
{
    if (!_fs.initFDT(false)) {
        error = _fs.failureReason();
        return false;
    }
    _volume = CVolumeAccess::getInstance();
    CFolderEntry* folder = _fs.folder();
    if (!_volume->chainClusters(folder->getFirstCluster(), _chain)
        || _chain.size() * static_cast<uint64_t>(clusterBytes()) != folder->loadedDirectory().size()) {
        error = "the folder's cluster chain on " + _volumePath + " is damaged";
        return false;
    }
    _original = folder->loadedDirectory();
    _dir = _original;
    _originalClusters = _chain.size();
    _entries = fat::scanDirectory(_dir.data(), _dir.size());
    _names.reserve(_entries.size());
    for (const auto& e : _entries) {
        CFileEntry entry(e.record.data(), e.pieces, e.pieceCount);
        Names names;
        names.display = entry.getName();
        if (auto longName = entry.getLongName())
            names.foldedLong = fat::foldAsciiCase(*longName);
        names.foldedShort = fat::foldAsciiCase(entry.getShortName());
        _names.push_back(std::move(names));
    }
    return true;
}

namespace {
// A live file or sub-folder: no label, dot entry or deleted record.
bool isLiveItem(const fat::ScannedEntry& e)
{
    const uint8_t* r = e.record.data();
    return !e.special && !e.isDeleted() && !fat::isLongNamePiece(r) && !(r[fat::dirent::Attr] & fat::kAttrVolumeId);
}
} // namespace

const fat::ScannedEntry* FolderSession::openItem(const std::u16string& name, bool filesOnly, std::string& error)
{
    if (!open(error))
        return nullptr;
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

std::u16string FolderSession::displayName(const fat::ScannedEntry& entry) const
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

std::set<ShortNameBytes> FolderSession::takenShortNames(const fat::ScannedEntry* except) const
{
    std::set<ShortNameBytes> taken;
    for (const auto& e : _entries)
        if (&e != except && !e.isDeleted() && !fat::isLongNamePiece(e.record.data()))
            taken.insert(foldShortName(e.record.data()));
    return taken;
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

} // namespace fatops
