#include "fat/ops/folder_copy_write.h"

#include "fat/dir_scan.h"
#include "fat/fat_log.h"
#include "fat/folder_entry.h"
#include "fat/le_bytes.h"
#include "fat/ops/fat_table_editor.h"
#include "fat/ops/folder_session.h"
#include "fat/ops/volume_journal.h"
#include "fat/volume_access.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace fatops {

namespace {

constexpr size_t kBackupBootSector = 50;   // u16: sector of the boot sector's backup, 0 or 0xFFFF for none

void setFirstCluster(uint8_t* record, uint32_t cluster)
{
    fat::storeLe16(record + fat::dirent::FstClusHI, static_cast<uint16_t>(cluster >> 16));
    fat::storeLe16(record + fat::dirent::FstClusLO, static_cast<uint16_t>(cluster & 0xFFFF));
}

bool isDotRecord(const uint8_t* record, bool dotDot)
{
    static const char kDot[] = ".          ";
    static const char kDotDot[] = "..         ";
    return std::memcmp(record, dotDot ? kDotDot : kDot, 11) == 0 && fat::isDirectoryEntry(record);
}

// A sector of the volume changed in one place and written whole: the single write that a
// switch from one state to the next takes.
class SectorPatch {
public:
    SectorPatch(CVolumeAccess& volume, VolumeJournal& journal)
        : _volume(volume)
        , _journal(journal)
    {
    }
    // Reads the sector that holds byte offset `at` of the volume; the byte's place in it is
    // then `at - start()`.
    bool read(uint64_t at)
    {
        const uint32_t bps = _volume.layout().bytesPerSector;
        _start = at - at % bps;
        _bytes.assign(bps, 0);
        if (!_journal.readAt(_start, _bytes.data(), bps))
            return false;
        _before = _bytes;
        return true;
    }
    uint8_t* at(uint64_t offset) { return _bytes.data() + (offset - _start); }
    bool write() { return _journal.write(_start, _bytes.data(), _bytes.size(), _before.data()); }

private:
    CVolumeAccess& _volume;
    VolumeJournal& _journal;
    uint64_t _start = 0;
    std::vector<uint8_t> _bytes;
    std::vector<uint8_t> _before;
};

// Where the record that points to the folder stands: the byte offset of the folder's short entry
// in its parent's directory; 0 for the root folder (the boot sector points to it).
bool findFolderRecord(CVolumeAccess& volume, const std::u16string& folderPath, uint32_t firstCluster, uint64_t& at,
                      std::string& error)
{
    at = 0;
    std::u16string path = folderPath;
    const auto isSep = [](char16_t c) { return c == u'/' || c == u'\\'; };
    while (!path.empty() && isSep(path.back()))
        path.pop_back();
    if (path.empty())
        return true;
    size_t cut = path.size();
    while (cut > 0 && !isSep(path[cut - 1]))
        --cut;
    std::u16string parentPath = path.substr(0, cut);
    while (!parentPath.empty() && isSep(parentPath.back()))
        parentPath.pop_back();
    std::unique_ptr<CFolderEntry> parent = std::make_unique<CRootFolder>();
    if (!parentPath.empty())
        parent = parent->findSubFolderEntry(parentPath);
    std::vector<uint32_t> chain;
    if (!parent || !parent->loadDirectoryOnly() || !volume.directoryClusters(parent->getFirstCluster(), chain)) {
        error = "the folder's parent folder cannot be read";
        return false;
    }
    const std::vector<uint8_t>& dir = parent->loadedDirectory();
    const size_t cs = volume.clusterSize();
    for (const auto& e : fat::scanDirectory(dir.data(), dir.size(), parent->pinnedBytes())) {
        if (!fat::isLiveItem(e) || !e.isFolder() || fat::firstClusterOf(e.record.data()) != firstCluster)
            continue;
        const size_t offset = e.shortOffset();
        if (offset / cs >= chain.size())
            break;
        at = volume.clusterOffset(chain[offset / cs]) + offset % cs;
        return true;
    }
    error = "the folder's entry in its parent folder cannot be found";
    return false;
}

// Points the folder's record (found by findFolderRecord) at newFirst: one sector write. For the
// root folder the boot sector, then its backup where that still matches it.
bool switchFolder(CVolumeAccess& volume, VolumeJournal& journal, uint64_t recordAt, uint32_t oldFirst,
                  uint32_t newFirst, std::string& error)
{
    SectorPatch patch(volume, journal);
    if (recordAt != 0) {
        if (!patch.read(recordAt) || fat::firstClusterOf(patch.at(recordAt)) != oldFirst) {
            error = "the folder's entry in its parent folder changed";
            return false;
        }
        setFirstCluster(patch.at(recordAt), newFirst);
        return patch.write();
    }
    const auto& layout = volume.layout();
    if (!patch.read(0) || fat::loadLe32(patch.at(fat::bpb::RootClus)) != oldFirst) {
        error = "the boot sector no longer names the root folder that was read";
        return false;
    }
    const uint16_t backup = fat::loadLe16(patch.at(kBackupBootSector));
    fat::storeLe32(patch.at(fat::bpb::RootClus), newFirst);
    if (!patch.write())
        return false;
    if (backup == 0 || backup >= layout.reservedSectors)
        return true;
    const uint64_t backupAt = static_cast<uint64_t>(backup) * layout.bytesPerSector;
    SectorPatch copy(volume, journal);
    if (!copy.read(backupAt))
        return false;
    if (fat::loadLe32(copy.at(backupAt + fat::bpb::RootClus)) != oldFirst)
        return true;   // a backup that differed already is left as it is
    fat::storeLe32(copy.at(backupAt + fat::bpb::RootClus), newFirst);
    return copy.write();
}

// The sub-folders' ".." records name the folder's first cluster: each is pointed at newFirst.
bool moveDotDots(CVolumeAccess& volume, VolumeJournal& journal, const std::vector<uint8_t>& directory,
                 uint32_t oldFirst, uint32_t newFirst)
{
    SectorPatch patch(volume, journal);
    for (const auto& e : fat::scanDirectory(directory.data(), directory.size(), 2 * fat::kDirRecordSize)) {
        if (!fat::isLiveItem(e) || !e.isFolder())
            continue;
        const uint32_t sub = fat::firstClusterOf(e.record.data());
        if (!volume.isLinkable(sub))
            continue;
        const uint64_t at = volume.clusterOffset(sub) + fat::kDirRecordSize;
        if (!patch.read(at))
            return false;
        if (!isDotRecord(patch.at(at), true) || fat::firstClusterOf(patch.at(at)) != oldFirst)
            continue;   // not a ".." of this folder: left alone
        setFirstCluster(patch.at(at), newFirst);
        if (!patch.write())
            return false;
    }
    return true;
}

// Frees the old directory's chain (from oldFirst, 0 for none) and the deleted files' chains.
bool freeChains(CVolumeAccess& volume, VolumeJournal& journal, uint32_t oldFirst,
                const std::vector<uint32_t>& deletedFiles, std::string& error)
{
    FatTableEditor table(volume, journal);
    bool broken = false;
    table.freeChain(oldFirst, broken);
    for (uint32_t first : deletedFiles)
        table.freeChain(first, broken);
    return table.write(error);
}

// Writes the directory's clusters (chain[i] gets bytes [i * cs, (i + 1) * cs)), a run of
// neighbouring clusters in one request. False with why set when the directory does not fit a
// fixed root region.
bool writeDirectory(CVolumeAccess& volume, VolumeJournal& journal, const std::vector<uint32_t>& chain,
                    const std::vector<uint8_t>& directory, size_t cs, std::string& why)
{
    const size_t count = std::min(chain.size(), directory.size() / cs);
    for (size_t i = 0; i < count;) {
        size_t j = i + 1;
        while (j < count && chain[j] == chain[j - 1] + 1)
            ++j;
        uint64_t at = 0;
        uint32_t last = 0;
        if (!volume.unitWriteSpan(chain[j - 1], directory.data() + (j - 1) * cs, at, last)) {
            why = fixedRootFull(volume);
            return false;
        }
        if (!journal.write(volume.clusterOffset(chain[i]), directory.data() + i * cs, (j - i - 1) * cs + last))
            return false;
        i = j;
    }
    return true;
}

bool fail(VolumeJournal& journal, CVolumeAccess& volume, const std::string& why, std::string& error)
{
    error = why.empty() ? journal.error() : why;
    journal.rollback();
    volume.dropFatChanges();
    fatlog::write("Writing the folder failed: %s\n", error.c_str());
    return false;
}

} // namespace

CopyWrite writeFolderCopy(FolderSession& session, const FolderImage& image, VolumeJournal& journal, std::string& error)
{
    CVolumeAccess& volume = session.volume();
    volume.dropFatChanges();
    const size_t cs = session.clusterBytes();
    const uint32_t oldFirst = session.chain().empty() ? 0 : session.chain().front();
    const size_t count = image.directory.size() / cs;
    if (count == 0 || oldFirst == 0 || image.directory.size() % cs != 0) {
        error = "the folder's new directory is empty";
        return CopyWrite::Failed;
    }
    uint64_t recordAt = 0;
    if (!findFolderRecord(volume, image.folderPath, oldFirst, recordAt, error))
        return CopyWrite::Failed;
    const bool root = recordAt == 0;

    FatTableEditor link(volume, journal);
    std::vector<uint32_t> fresh;
    const auto inUse = [&session](uint32_t c) { return session.isClaimed(c); };
    if (!link.extendChain(0, static_cast<uint32_t>(count), inUse, fresh)) {
        if (link.searchFailed()) {
            error = "reading the volume's FAT failed";
            return CopyWrite::Failed;
        }
        return CopyWrite::NoRoom;
    }
    std::vector<uint8_t> directory = image.directory;
    if (!root && isDotRecord(directory.data(), false))
        setFirstCluster(directory.data(), fresh.front());
    fatlog::write("Writing the folder's directory into %zu free clusters from %u\n", count, fresh.front());

    std::string why;
    bool ok = writeDirectory(volume, journal, fresh, directory, cs, why);
    // The order is what keeps every state whole: new clusters, their links, the switch, the
    // sub-folders' "..", and only then the frees.
    ok = ok && link.write(why) && switchFolder(volume, journal, recordAt, oldFirst, fresh.front(), why)
        && (root || moveDotDots(volume, journal, directory, oldFirst, fresh.front()))
        && freeChains(volume, journal, oldFirst, image.deletedFiles, why) && journal.commit();
    if (!ok) {
        fail(journal, volume, why, error);
        return CopyWrite::Failed;
    }
    volume.dropFatChanges();
    return CopyWrite::Written;
}

bool writeFolderInPlace(FolderSession& session, const FolderImage& image, VolumeJournal& journal, std::string& error)
{
    CVolumeAccess& volume = session.volume();
    volume.dropFatChanges();
    const size_t cs = session.clusterBytes();
    std::vector<uint32_t> chain;
    const bool fixedRoot = !session.chain().empty() && volume.isRootUnit(session.chain().front());
    if (fixedRoot)
        chain = session.chain();
    else if (session.chain().empty() || !volume.chainClusters(session.chain().front(), chain) || chain.empty()) {
        error = "the folder's cluster chain is damaged";
        return false;
    }
    const size_t count = image.directory.size() / cs;
    std::string why;
    FatTableEditor grow(volume, journal);
    if (count > chain.size() && fixedRoot) {
        error = fixedRootFull(volume);
        return false;
    }
    if (count > chain.size()) {
        // Grown clusters are zeroed before the FAT links them to the directory.
        std::vector<uint32_t> added;
        const auto inUse = [&session](uint32_t c) { return session.isClaimed(c); };
        if (!grow.extendChain(chain.back(), static_cast<uint32_t>(count - chain.size()), inUse, added)) {
            error = grow.searchFailed() ? "reading the volume's FAT failed" : "the volume has no free space";
            volume.dropFatChanges();
            return false;
        }
        const std::vector<uint8_t> zeros(cs, 0);
        for (uint32_t c : added)
            if (!journal.write(volume.clusterOffset(c), zeros.data(), cs))
                return fail(journal, volume, why, error);
        if (!grow.write(why))
            return fail(journal, volume, why, error);
        chain.insert(chain.end(), added.begin(), added.end());
    }
    if (!writeDirectory(volume, journal, chain, image.directory, cs, why))
        return fail(journal, volume, why, error);
    if (!freeChains(volume, journal, 0, image.deletedFiles, why) || !journal.commit())
        return fail(journal, volume, why, error);
    return true;
}

} // namespace fatops
