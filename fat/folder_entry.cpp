#include "fat/folder_entry.h"

#include "fat/dir_scan.h"
#include "fat/fat_log.h"
#include "fat/le_bytes.h"
#include "fat/volume_access.h"
#include "platform/codepage.h"

#include <deque>
#include <unordered_map>

namespace {

std::string utf8(const std::u16string& s)
{
    return platform::toUtf8(s);
}

std::unique_ptr<CEntry> makeEntry(fat::ScannedEntry& e)
{
    if (e.special)
        return std::make_unique<CSpecialEntry>(e.record.data());
    if (e.isFolder())
        return std::make_unique<CFolderEntry>(e.record.data(), std::move(e.pieces), e.pieceCount);
    return std::make_unique<CFileEntry>(e.record.data(), std::move(e.pieces), e.pieceCount);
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
    return static_cast<uint32_t>(fat::loadLe16(_rawEntry.data() + fat::dirent::FstClusHI)) * 65536u
        + fat::loadLe16(_rawEntry.data() + fat::dirent::FstClusLO);
}

std::string CFolderEntry::storedNameBytes() const
{
    return std::string(reinterpret_cast<const char*>(_rawEntry.data()), 11);
}

bool CFolderEntry::readDirectory(std::vector<uint8_t>& buffer)
{
    CVolumeAccess* v = CVolumeAccess::getInstance();
    uint32_t size = 0;
    if (!v || !v->readClusterChain(getFirstCluster(), nullptr, size) || size == 0) {
        fatlog::write("The folder \"%s\" is probably corrupted, because no data was found on this folder\n",
                      utf8(getName()).c_str());
        return false;
    }
    buffer.assign(size, 0);
    if (!v->readClusterChain(getFirstCluster(), buffer.data(), size)) {
        fatlog::write("Couldn't load the folder's content for \"%s\", Code: 0x%X\n", storedNameBytes().c_str(),
                      v->lastError());
        buffer.clear();
        return false;
    }
    return true;
}

bool CFolderEntry::loadItems(bool recursive)
{
    std::set<uint32_t> loaded;
    return loadItemsGuarded(recursive, loaded);
}

bool CFolderEntry::loadItemsGuarded(bool recursive, std::set<uint32_t>& loaded)
{
    if (!readDirectory(_loadedDirectory))
        return false;
    loaded.insert(getFirstCluster());
    for (auto& scanned : fat::scanDirectory(_loadedDirectory.data(), _loadedDirectory.size())) {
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
            sub->loadItemsGuarded(true, loaded);
        }
    }
    return true;
}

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

    std::vector<uint8_t> buffer;
    if (!readDirectory(buffer))
        return nullptr;
    for (auto& scanned : fat::scanDirectory(buffer.data(), buffer.size())) {
        if (scanned.special || !scanned.isFolder() || scanned.isDeleted())
            continue;
        auto entry = std::make_unique<CFolderEntry>(scanned.record.data(), std::move(scanned.pieces),
                                                    scanned.pieceCount);
        fatlog::write("----- dir name:%s, wanted:%s\n", utf8(entry->getName()).c_str(), utf8(component).c_str());
        if (entry->getName() != component)
            continue;
        if (rest.empty()) {
            fatlog::write("find!!!!!\n");
            return entry;
        }
        return entry->findSubFolderEntry(rest);
    }
    fatlog::write("The sub folder \"%s\" is not find.\n", utf8(subPath).c_str());
    return nullptr;
}

void CFolderEntry::sortFilesByNameList(const std::vector<std::u16string>& orderList)
{
    // Each folded name maps to the positions of its files in present order; taking the front
    // of that queue is taking the first file not yet taken, without a search per name.
    std::unordered_map<std::u16string, std::deque<size_t>> byName;
    byName.reserve(_files.size());
    for (size_t i = 0; i < _files.size(); ++i)
        byName[fat::foldAsciiCase(_files[i]->getName())].push_back(i);

    EntryList result;
    result.reserve(_files.size());
    for (const auto& name : orderList) {
        auto it = byName.find(fat::foldAsciiCase(name));
        if (it == byName.end() || it->second.empty())
            continue;
        result.push_back(std::move(_files[it->second.front()]));
        it->second.pop_front();
    }
    for (auto& e : _files)
        if (e)
            result.push_back(std::move(e));
    _files = std::move(result);
}

bool CFolderEntry::flushToDevice()
{
    uint64_t total = 0;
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

    fatlog::write("Flushing the data for folder %s\n", utf8(getName()).c_str());
    CVolumeAccess* v = CVolumeAccess::getInstance();
    bool ok = v && buffer.size() <= _loadedDirectory.size()
        && v->writeClusterChain(getFirstCluster(), buffer.data(), static_cast<uint32_t>(buffer.size()))
        && v->flush();
    if (!ok) {
        fatlog::write("Error while flushing the data to the device. Curr Folder: %s\n", utf8(getName()).c_str());
        // Put the directory back as it was read, so the folder never shows entries twice or
        // misses some after a failed write.
        if (v && !_loadedDirectory.empty()) {
            if (v->writeClusterChain(getFirstCluster(), _loadedDirectory.data(),
                                     static_cast<uint32_t>(_loadedDirectory.size()))
                && v->flush())
                fatlog::write("The folder's previous directory was written back.\n");
            else
                fatlog::write("Could not write back the folder's previous directory!\n");
        }
        return false;
    }
    for (auto& e : _subFolders)
        if (!static_cast<CFolderEntry*>(e.get())->flushToDevice())
            return false;
    return true;
}

std::vector<CFolderEntry::LiveEntry> CFolderEntry::liveEntries() const
{
    std::vector<LiveEntry> out;
    for (auto& scanned : fat::scanDirectory(_loadedDirectory.data(), _loadedDirectory.size())) {
        const uint8_t* r = scanned.record.data();
        if (scanned.special || scanned.isDeleted() || fat::isLongNamePiece(r)
            || (r[fat::dirent::Attr] & fat::kAttrVolumeId))
            continue;
        LiveEntry live;
        live.isFolder = scanned.isFolder();
        live.size = live.isFolder ? 0 : fat::loadLe32(r + fat::dirent::FileSize);
        live.record = scanned.record;
        CFileEntry entry(r, std::move(scanned.pieces), scanned.pieceCount);
        live.name = entry.getName();
        out.push_back(std::move(live));
    }
    return out;
}

const std::u16string& CRootFolder::getName() const
{
    static const std::u16string root = u"ROOT";
    return root;
}

uint32_t CRootFolder::getFirstCluster() const
{
    CVolumeAccess* v = CVolumeAccess::getInstance();
    return v ? v->getRootCluster() : 0;
}
