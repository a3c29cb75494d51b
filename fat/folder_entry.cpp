/*
 * Reads a folder's directory into memory, sorts its records into entry lists, rearranges them and
 * writes the directory back. Loading fills _loadedDirectory, and sortIntoLists builds the lists
 * from it; sorting changes only the lists, and flushToDevice turns them into bytes again. The
 * loaded bytes stay as they were read, because the checks before a write, the undo after a failed
 * one and the listing functions all work from them. The cluster chain is followed anew before
 * writing and must still match what was loaded.
 */
#include "fat/folder_entry.h"

#include "fat/cluster_claims.h"
#include "fat/dir_scan.h"
#include "fat/fat_log.h"
#include "fat/files_by_name.h"
#include "fat/le_bytes.h"
#include "fat/volume_access.h"
#include "platform/codepage.h"

#include <algorithm>

namespace {

std::string utf8(const std::u16string& s)
{
    return platform::toUtf8(s);
}

// Special records are tested first and are built from the record alone, without long-name pieces.
// A deleted record becomes a file or folder entry like a live one; sortIntoLists keeps it apart.
std::unique_ptr<CEntry> makeEntry(fat::ScannedEntry& e)
{
    if (e.special)
        return std::make_unique<CSpecialEntry>(e.record.data());
    if (e.isFolder())
        return std::make_unique<CFolderEntry>(e.record.data(), e.pieceCopy(), e.pieceCount);
    return std::make_unique<CFileEntry>(e.record.data(), e.pieceCopy(), e.pieceCount);
}

} // namespace

CFolderEntry::~CFolderEntry()
{
    _specialEntries.clear();
    _subFolders.clear();
    _files.clear();
    _deletedEntries.clear();
}

uint32_t CFolderEntry::getFirstCluster() const
{
    return fat::firstClusterOf(_rawEntry.data());
}

// The 11 name bytes as they stand in the record, with padding and without a dot or any decoding.
// Read errors are logged with them.
std::string CFolderEntry::storedNameBytes() const
{
    return std::string(reinterpret_cast<const char*>(_rawEntry.data()), 11);
}

// Follows the folder's cluster chain and reads the clusters into one buffer, in chain order: three
// clusters of 32,768 bytes give 98,304 bytes. A chain that is too long still succeeds with the
// part that was read, and tooLong tells the caller. A failed read leaves the buffer empty.
bool CFolderEntry::readDirectory(std::vector<uint8_t>& buffer, bool* tooLong)
{
    CVolumeAccess* v = CVolumeAccess::getInstance();
    std::vector<uint32_t> chain;
    // A missing volume counts as a broken chain, so v is not null past the check below.
    const auto state = v ? v->directoryChain(getFirstCluster(), chain) : CVolumeAccess::DirectoryChain::Broken;
    if (state == CVolumeAccess::DirectoryChain::Broken || chain.empty()) {
        fatlog::write("The folder \"%s\" is probably corrupted, because no data was found on this folder\n",
                      utf8(getName()).c_str());
        return false;
    }
    if (state == CVolumeAccess::DirectoryChain::TooLong)
        fatlog::write("The cluster chain of folder \"%s\" runs on past %u bytes; only those are read\n",
                      utf8(getName()).c_str(), fat::kMaxDirectoryBytes);
    if (tooLong)
        *tooLong = state == CVolumeAccess::DirectoryChain::TooLong;
    buffer.assign(chain.size() * static_cast<size_t>(v->clusterSize()), 0);
    if (!v->readClusters(chain, buffer.data())) {
        fatlog::write("Couldn't load the folder's content for \"%s\", Code: 0x%X\n", storedNameBytes().c_str(),
                      v->lastError());
        buffer.clear();
        return false;
    }
    return true;
}

bool CFolderEntry::loadItems(bool recursive)
{
    // One set serves the whole recursion, so a folder reached by two ways is loaded once.
    std::set<uint32_t> loaded;
    return loadItemsGuarded(recursive, loaded);
}

// Leaves the entry lists empty, so sorting has nothing to move and flushToDevice writes nothing.
// scanLoaded, damage and liveEntries work as usual, since they read the bytes.
bool CFolderEntry::loadDirectoryOnly()
{
    _specialEntries.clear();
    _subFolders.clear();
    _files.clear();
    _deletedEntries.clear();
    _onVolume.clear();
    _loadedEnd = 0;
    return readDirectory(_loadedDirectory, &_chainTooLong);
}

// Takes a directory the caller has already changed in memory, along with the bytes the volume
// still holds. flushToDevice compares against the latter to find which clusters to write.
void CFolderEntry::loadItemsFrom(std::vector<uint8_t> directory, std::vector<uint8_t> onVolume)
{
    _loadedDirectory = std::move(directory);
    // The two are compared cluster by cluster, so a copy of another size is dropped. An empty
    // _onVolume means that the volume holds _loadedDirectory itself.
    _onVolume = onVolume.size() == _loadedDirectory.size() ? std::move(onVolume) : std::vector<uint8_t>{};
    sortIntoLists();
}

// Rebuilds the four lists from _loadedDirectory, each in directory order, and sets _loadedEnd, the
// limit directoryImage must keep within. Deleted is tested before folder, so a deleted folder does
// not land in _subFolders and is never descended into.
void CFolderEntry::sortIntoLists()
{
    _specialEntries.clear();
    _subFolders.clear();
    _files.clear();
    _deletedEntries.clear();
    for (auto& scanned :
         fat::scanDirectory(_loadedDirectory.data(), _loadedDirectory.size(), pinnedBytes(), &_loadedEnd)) {
        const bool special = scanned.special;
        const bool folder = scanned.isFolder();
        const bool deleted = scanned.isDeleted();
        auto entry = makeEntry(scanned);
        if (special)
            _specialEntries.push_back(std::move(entry));
        else if (deleted)
            _deletedEntries.push_back(std::move(entry));
        else if (folder)
            _subFolders.push_back(std::move(entry));
        else
            _files.push_back(std::move(entry));
    }
}

bool CFolderEntry::loadItemsGuarded(bool recursive, std::set<uint32_t>& loaded)
{
    if (!readDirectory(_loadedDirectory, &_chainTooLong))
        return false;
    // The bytes just read are what the volume holds, so an older copy no longer applies.
    _onVolume.clear();
    // Entered before going down, so that a subfolder linking back to this very folder is
    // recognised.
    loaded.insert(getFirstCluster());
    sortIntoLists();
    if (recursive) {
        for (auto& e : _subFolders) {
            auto* sub = static_cast<CFolderEntry*>(e.get());
            // A damaged volume can link a folder back to one already loaded; loading it again
            // would never end.
            if (loaded.count(sub->getFirstCluster())) {
                fatlog::write("Skipping folder \"%s\": its cluster %u was already loaded\n",
                              utf8(sub->getName()).c_str(), sub->getFirstCluster());
                continue;
            }
            fatlog::write("Loading all folder's \"%s\" Sub items..\n", utf8(sub->getName()).c_str());
            // The result is not passed on: a subfolder that cannot be read keeps empty lists, the
            // load as a whole still succeeds, and a later flush writes nothing for that subfolder.
            sub->loadItemsGuarded(true, loaded);
        }
    }
    return true;
}

// Takes the first component off the path, looks for it in this folder and lets the match search
// for the rest. With "MUSIC//LIVE" the component is "MUSIC", the run of separators is skipped and
// "LIVE" is left. A trailing separator leaves an empty rest, so "MUSIC/" finds the same folder as
// "MUSIC". The returned entry has not been loaded yet.
std::unique_ptr<CFolderEntry> CFolderEntry::findSubFolderEntry(const std::u16string& subPath)
{
    fatlog::write("----- findSubFolderEntry(): subPath:%s, %u\n", utf8(subPath).c_str(), getFirstCluster());
    auto isSep = [](char16_t c) { return c == u'/' || c == u'\\'; };
    size_t end = 0;
    while (end < subPath.size() && !isSep(subPath[end]))
        ++end;
    const std::u16string component = subPath.substr(0, end);
    size_t restStart = end;
    while (restStart < subPath.size() && isSep(subPath[restStart]))
        ++restStart;
    const std::u16string rest = subPath.substr(restStart);

    // A buffer of its own, so the search leaves this folder's loaded bytes and lists alone.
    std::vector<uint8_t> buffer;
    if (!readDirectory(buffer))
        return nullptr;
    for (auto& scanned : fat::scanDirectory(buffer.data(), buffer.size(), pinnedBytes())) {
        if (scanned.special || !scanned.isFolder() || scanned.isDeleted())
            continue;
        auto entry = std::make_unique<CFolderEntry>(scanned.record.data(), scanned.pieceCopy(),
                                                    scanned.pieceCount);
        fatlog::write("----- dir name:%s, wanted:%s\n", utf8(entry->getName()).c_str(), utf8(component).c_str());
        // Compared exactly, case included, unlike the names in sortFilesByOrder.
        if (entry->getName() != component)
            continue;
        if (rest.empty()) {
            fatlog::write("find!!!!!\n");
            return entry;
        }
        // The first folder of that name decides: if the rest is not found inside it, the search
        // ends there.
        return entry->findSubFolderEntry(rest);
    }
    fatlog::write("The sub folder \"%s\" is not find.\n", utf8(subPath).c_str());
    return nullptr;
}

// The items carry no key, so each file is matched by name.
void CFolderEntry::sortFilesByNameList(const std::vector<std::u16string>& orderList)
{
    std::vector<OrderItem> order;
    order.reserve(orderList.size());
    for (const auto& name : orderList)
        order.push_back(OrderItem{name, std::nullopt});
    sortFilesByOrder(order);
}

// Moves the entries named in the order to the front and keeps the others behind them in their
// present order: files A, B, C with the order C, A become C, A, B. Moving an entry out leaves a
// null pointer in its old slot, which marks it as taken. Names or keys that match nothing are
// skipped, so no entry is lost or doubled.
void CFolderEntry::sortFilesByOrder(const std::vector<OrderItem>& order)
{
    if (std::any_of(order.begin(), order.end(), [](const OrderItem& item) { return item.folder; })) {
        fat::FilesByName folders(_subFolders.size(),
                                 [this](size_t i) -> const std::u16string& { return _subFolders[i]->getName(); });
        EntryList arranged;
        arranged.reserve(_subFolders.size());
        for (const auto& item : order) {
            // Folders are matched by name alone; a key on a folder item is not looked at.
            const size_t i = item.folder ? folders.take(item.name, [this](size_t k) { return !_subFolders[k]; })
                                         : fat::FilesByName::kNone;
            if (i != fat::FilesByName::kNone)
                arranged.push_back(std::move(_subFolders[i]));
        }
        // Folders the order does not name follow in present order. Leaving them out would drop
        // their records from the directory written later.
        for (auto& e : _subFolders)
            if (e)
                arranged.push_back(std::move(e));
        _subFolders = std::move(arranged);
    }
    // Files are found by name without a search per name; their names are decoded only when an
    // item has no key (a save whose items all carry keys decodes none). The files sorted by
    // stored short name (in present order within one name), for the items that carry a key.
    std::optional<fat::FilesByName> byName;
    if (std::any_of(order.begin(), order.end(), [](const OrderItem& item) { return !item.key && !item.folder; }))
        byName.emplace(_files.size(), [this](size_t i) -> const std::u16string& { return _files[i]->getName(); });
    // A short name as two integers that order as its bytes do: sorting and finding 18,000 of
    // them costs little more than sorting numbers.
    struct ShortKey {
        // For the name bytes "ABCDEFGHTXT" head is 0x4142434445464748 and tail is 0x545854, so
        // comparing the numbers gives the same result as comparing the bytes from left to right.
        uint64_t head = 0;    // bytes 0-7, the first the highest
        uint32_t tail = 0;    // bytes 8-10
        size_t index = 0;     // in _files
        bool operator<(const ShortKey& o) const
        {
            // The index comes last, so records with the same short name stay in present order.
            return head != o.head ? head < o.head : tail != o.tail ? tail < o.tail : index < o.index;
        }
        bool sameName(const ShortKey& o) const { return head == o.head && tail == o.tail; }
    };
    const auto keyOf = [](const uint8_t* name, size_t index) {
        ShortKey key;
        for (size_t b = 0; b < 8; ++b)
            key.head = key.head << 8 | name[b];
        key.tail = static_cast<uint32_t>(name[8]) << 16 | static_cast<uint32_t>(name[9]) << 8 | name[10];
        key.index = index;
        return key;
    };
    std::vector<ShortKey> byShortName;
    if (std::any_of(order.begin(), order.end(), [](const OrderItem& item) { return item.key.has_value(); })) {
        byShortName.reserve(_files.size());
        for (size_t i = 0; i < _files.size(); ++i)
            byShortName.push_back(keyOf(_files[i]->rawEntry().data(), i));
        std::sort(byShortName.begin(), byShortName.end());
    }

    EntryList result;
    result.reserve(_files.size());
    for (const auto& item : order) {
        if (item.folder)
            continue;
        if (item.key) {
            // Index 0 is the lowest there is, so lower_bound stops at the first record with this
            // short name and not somewhere among its equals.
            const ShortKey wanted = keyOf(item.key->shortName.data(), 0);
            auto it = std::lower_bound(byShortName.begin(), byShortName.end(), wanted);
            for (; it != byShortName.end() && it->sameName(wanted); ++it) {
                const size_t i = it->index;
                // A null slot was taken by an earlier item. Several records can share a short name
                // on a damaged volume, so sameFile decides which of them is meant.
                if (_files[i] && fat::sameFile(fat::keyOfRecord(_files[i]->rawEntry().data(), 0), *item.key)) {
                    result.push_back(std::move(_files[i]));
                    break;
                }
            }
            // An item with a key that matches no file is dropped here; it does not fall back on
            // its name, which might pick a different file.
            continue;
        }
        // byName is set here, because an item with neither a key nor the folder flag is exactly
        // what makes it get built above.
        const size_t i = byName->take(item.name, [this](size_t k) { return !_files[k]; });
        if (i != fat::FilesByName::kNone)
            result.push_back(std::move(_files[i]));
    }
    for (auto& e : _files)
        if (e)
            result.push_back(std::move(e));
    _files = std::move(result);
}

// Writes the clusters in which image differs from base. With clusters of 32,768 bytes, a change at
// byte 40,000 alone writes only chain[1]. The first failed write ends the loop with earlier
// clusters already written, so the caller has to undo them.
bool CFolderEntry::writeChangedClusters(const std::vector<uint32_t>& chain, const std::vector<uint8_t>& image,
                                        const std::vector<uint8_t>& base)
{
    CVolumeAccess* v = CVolumeAccess::getInstance();
    const size_t cs = v ? v->clusterSize() : 0;
    // The loop indexes chain, image and base together, so all three must cover the same number of
    // clusters.
    if (!v || cs == 0 || image.size() != chain.size() * cs || base.size() != image.size())
        return false;
    for (size_t k = 0; k < chain.size(); ++k) {
        const auto from = static_cast<std::ptrdiff_t>(k * cs);
        const auto to = from + static_cast<std::ptrdiff_t>(cs);
        if (std::equal(image.begin() + from, image.begin() + to, base.begin() + from))
            continue;
        if (!v->writeCluster(image.data() + from, static_cast<uint32_t>(cs), chain[k]))
            return false;
    }
    return v->flush();
}

// Builds the bytes to write from the lists, without writing anything, and returns the chain they
// belong to. True with an empty image means there is nothing to write; false means the write is
// refused, with the reason in _flushProblem.
bool CFolderEntry::directoryImage(std::vector<uint8_t>& image, std::vector<uint32_t>& chain)
{
    _flushProblem.clear();
    image.clear();
    uint64_t total = 0;
    // Both loops use the same order of lists, and it becomes the order on the volume: special
    // entries, folders, files, then deleted records.
    for (const auto* list : {&_specialEntries, &_subFolders, &_files, &_deletedEntries})
        for (const auto& e : *list)
            total += e->getRawSize();
    if (total == 0)
        return true;
    std::vector<uint8_t> buffer;
    buffer.reserve(static_cast<size_t>(total));
    for (const auto* list : {&_specialEntries, &_subFolders, &_files, &_deletedEntries})
        for (const auto& e : *list)
            e->appendRawBytes(buffer);

    CVolumeAccess* v = CVolumeAccess::getInstance();
    // The chain must be whole and as long as when it was loaded, or the image would not fit its
    // clusters. The entries must also end within _loadedEnd, or they would run over the records
    // kept behind it.
    if (!v || v->directoryChain(getFirstCluster(), chain) != CVolumeAccess::DirectoryChain::Whole
        || chain.size() * static_cast<uint64_t>(v->clusterSize()) != _loadedDirectory.size()
        || buffer.size() > _loadedEnd) {
        _flushProblem = "the folder's cluster chain changed since it was read";
        fatlog::write("Error while flushing the data to the device. Curr Folder: %s\n", utf8(getName()).c_str());
        return false;
    }
    // Nothing is written on a card where the folder's directory or its entries share a
    // cluster: rewriting the directory would overwrite someone's data.
    // Nor where a record that fsck.fat takes for a long-name piece would move next to others.
    fat::FatCopiesCheck copies;
    // The checks look at the directory as it was loaded, not at the rearranged lists.
    const std::vector<fat::ScannedEntry> scanned = scanLoaded();
    std::string conflict = clusterConflict(scanned, &copies);
    if (conflict.empty())
        conflict = fat::strayPieceProblem(scanned);
    if (!conflict.empty() || copies.blocksSave()) {
        _flushProblem = conflict.empty() ? "the card is damaged: " + fat::fatCopiesLine(copies) + "; " + fat::kRepairAdvice
                                         : "the folder is damaged: " + conflict + "; " + fat::kRepairAdvice;
        fatlog::write("The folder %s is not written: %s\n", utf8(getName()).c_str(), _flushProblem.c_str());
        return false;
    }
    // The entries, then zeros over the rest of what the directory used (records left behind
    // by dropped pieces must not show up again), then the records from the old end on as
    // they were: systems that read past a zero record still find them there.
    image = _loadedDirectory;
    // For example, with 4,096 bytes loaded, _loadedEnd at 640 and 576 bytes of entries, bytes 0 to
    // 575 are the entries, 576 to 639 become zero and 640 to 4,095 stay as loaded.
    std::copy(buffer.begin(), buffer.end(), image.begin());
    std::fill(image.begin() + static_cast<std::ptrdiff_t>(buffer.size()),
              image.begin() + static_cast<std::ptrdiff_t>(_loadedEnd), 0);
    return true;
}

// Writes this folder first and then its subfolders, each with its own checks. A failure in a
// subfolder stops the rest but does not undo the folders already written.
bool CFolderEntry::flushToDevice()
{
    std::vector<uint8_t> image;
    std::vector<uint32_t> chain;
    if (!directoryImage(image, chain))
        return false;
    if (image.empty())
        return true;
    fatlog::write("Flushing the data for folder %s\n", utf8(getName()).c_str());
    // Every cluster whose bytes differ from what the volume holds is written: changes the
    // caller made before loading (renames not written yet) reach the volume with the new order.
    const std::vector<uint8_t>& onVolume = _onVolume.empty() ? _loadedDirectory : _onVolume;
    if (!writeChangedClusters(chain, image, onVolume)) {
        fatlog::write("Error while flushing the data to the device. Curr Folder: %s\n", utf8(getName()).c_str());
        // Put the directory back as the volume held it, so the folder never shows entries
        // twice or misses some after a failed write.
        if (writeChangedClusters(chain, onVolume, image))
            fatlog::write("The folder's previous directory was written back.\n");
        else
            fatlog::write("Could not write back the folder's previous directory!\n");
        return false;
    }
    for (auto& e : _subFolders) {
        auto* sub = static_cast<CFolderEntry*>(e.get());
        if (!sub->flushToDevice()) {
            // Handed up level by level, so the folder the caller flushed can name the reason from
            // the depths of the tree.
            _flushProblem = sub->flushProblem();
            return false;
        }
    }
    return true;
}

// Scans the loaded bytes afresh and leaves the lists and _loadedEnd alone, so the result does not
// reflect a new order that has not been written.
std::vector<fat::ScannedEntry> CFolderEntry::scanLoaded() const
{
    return fat::scanDirectory(_loadedDirectory.data(), _loadedDirectory.size(), pinnedBytes());
}

// Returns the reason the folder must not be written, or an empty string when its directory and
// entries claim their clusters without conflict. If copies is given, it also receives the
// comparison of the FAT copies, but not when the chain is broken, as there are no claims to
// compare with then.
std::string CFolderEntry::clusterConflict(const std::vector<fat::ScannedEntry>& scanned, fat::FatCopiesCheck* copies,
                                          bool wholeFatCompare) const
{
    CVolumeAccess* v = CVolumeAccess::getInstance();
    std::vector<uint32_t> chain;
    // A chain that runs on too long is checked as far as it was read.
    if (!v || v->directoryChain(getFirstCluster(), chain) == CVolumeAccess::DirectoryChain::Broken)
        return "the folder's cluster chain is broken";
    const fat::ClusterClaims claims(*v, chain, scanned);
    if (copies)
        *copies = fat::compareFatCopies(*v, claims, wholeFatCompare);
    return claims.conflict();
}

// Collects one line of text for each problem found and sets writable to whether a save could go
// ahead. The conditions that clear it are ones directoryImage refuses as well, so the user learns
// of them before trying to save.
std::vector<std::string> CFolderEntry::damage(const std::vector<fat::ScannedEntry>& scanned, bool& writable) const
{
    std::vector<std::string> lines;
    fat::FatCopiesCheck copies;
    const std::string conflict = clusterConflict(scanned, &copies, true);
    writable = conflict.empty() && !copies.blocksSave();
    if (!conflict.empty())
        lines.push_back("the folder is damaged: " + conflict + "; it cannot be saved; " + fat::kRepairAdvice);
    if (const std::string stray = fat::strayPieceProblem(scanned); !stray.empty()) {
        writable = false;
        lines.push_back("the folder is damaged: " + stray + "; it cannot be saved; " + fat::kRepairAdvice);
    }
    // Listed whenever there is something to tell, even if the difference does not block a save.
    if (const std::string line = fat::fatCopiesLine(copies); !line.empty())
        lines.push_back("the card is damaged: " + line + "; " + fat::kRepairAdvice);
    if (_chainTooLong) {
        writable = false;
        lines.push_back("the folder is damaged: its cluster chain runs on past "
                        + std::to_string(fat::kMaxDirectoryBytes / (1024 * 1024))
                        + " MiB, the most a folder holds; only the entries up to there are listed, and it cannot "
                          "be saved; "
                        + fat::kRepairAdvice);
    }
    // A damaged long name concerns one item only, so writable stays as it is.
    for (const auto& e : scanned) {
        if (!fat::isLiveItem(e) || e.soundLongName)
            continue;
        lines.push_back("the long name of \"" + utf8(fat::nameOf(e.record.data(), e.pieces, e.pieceCount))
                        + "\" is damaged: it is listed by its 8.3 name and cannot be renamed or deleted; "
                        + fat::kRepairAdvice);
    }
    // Does not clear writable either: directoryImage carries the bytes behind the old end over
    // unchanged.
    if (!fat::hasCleanEnd(_loadedDirectory.data(), _loadedDirectory.size(), pinnedBytes() / fat::kDirRecordSize))
        lines.push_back("records stand behind the end of the folder's directory, where this program does not look "
                        "(some systems still list them); "
                        + std::string(fat::kRepairAdvice));
    return lines;
}

std::vector<CFolderEntry::LiveEntry> CFolderEntry::liveEntries() const
{
    return liveEntries(scanLoaded());
}

// Keeps the scan's order, which is the order on the volume, and skips whatever isLiveItem rejects.
// The record and key are copied out, so the caller can go on using them without the scan.
std::vector<CFolderEntry::LiveEntry> CFolderEntry::liveEntries(const std::vector<fat::ScannedEntry>& scanned) const
{
    std::vector<LiveEntry> out;
    out.reserve(scanned.size());
    for (const auto& entry : scanned) {
        const uint8_t* r = entry.record.data();
        if (!fat::isLiveItem(entry))
            continue;
        LiveEntry live;
        live.isFolder = entry.isFolder();
        // A folder is given as size 0 whatever its record says, since FAT does not keep a folder's
        // size there.
        live.size = live.isFolder ? 0 : fat::loadLe32(r + fat::dirent::FileSize);
        live.record = entry.record;
        live.key = fat::keyOf(entry);
        live.name = fat::nameOf(r, entry.pieces, entry.pieceCount);
        out.push_back(std::move(live));
    }
    return out;
}

// The root has no record of its own to take a name from. The string is static because a reference
// to it is returned.
const std::u16string& CRootFolder::getName() const
{
    static const std::u16string root = u"ROOT";
    return root;
}

// The volume supplies the root's cluster, as no record does. Without a volume the answer is 0,
// which is no data cluster, since FAT numbers those from 2.
uint32_t CRootFolder::getFirstCluster() const
{
    CVolumeAccess* v = CVolumeAccess::getInstance();
    return v ? v->getRootCluster() : 0;
}
