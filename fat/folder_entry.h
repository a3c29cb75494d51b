#pragma once
// A folder: its entry, and once loaded its directory sorted into four lists.
#include "fat/entry.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

class CFolderEntry : public CEntry {
public:
    using EntryList = std::vector<std::unique_ptr<CEntry>>;

    using CEntry::CEntry;
    ~CFolderEntry() override;

    virtual uint32_t getFirstCluster() const;
    // The folder that subPath ('/' or '\\' separated, relative to this folder) names, or none.
    // The result has its record and pieces but is not loaded.
    virtual std::unique_ptr<CFolderEntry> findSubFolderEntry(const std::u16string& subPath);
    // Reads the directory and fills the lists; recursive loads every sub-folder too, except
    // one whose chain leads back to a folder already loaded.
    virtual bool loadItems(bool recursive);

    // The listed files first, in list order (names matched with ASCII case folding, each file
    // taken at most once), then the others in their present order.
    void sortFilesByNameList(const std::vector<std::u16string>& orderList);
    // Writes the lists back over the folder's chain: special entries, sub-folders, files,
    // deleted entries. A write that fails part-way is undone with the bytes as loaded.
    bool flushToDevice();

    // The live sub-folders and files of the loaded directory in on-disk order (no label,
    // dot entries, deleted entries or stray long-name pieces).
    struct LiveEntry {
        std::u16string name;
        bool isFolder = false;
        uint32_t size = 0;
        std::array<uint8_t, fat::kDirRecordSize> record{};
    };
    std::vector<LiveEntry> liveEntries() const;

    const EntryList& subFolders() const { return _subFolders; }
    const EntryList& files() const { return _files; }
    const EntryList& deletedEntries() const { return _deletedEntries; }
    const EntryList& specialEntries() const { return _specialEntries; }
    // The directory's bytes as they were read by loadItems.
    const std::vector<uint8_t>& loadedDirectory() const { return _loadedDirectory; }

protected:
    // The stored 11 name bytes for messages (empty for the root).
    virtual std::string storedNameBytes() const;

private:
    bool readDirectory(std::vector<uint8_t>& buffer);
    bool loadItemsGuarded(bool recursive, std::set<uint32_t>& loaded);

    EntryList _subFolders;
    EntryList _files;
    EntryList _deletedEntries;
    EntryList _specialEntries;
    std::vector<uint8_t> _loadedDirectory;
};

class CRootFolder : public CFolderEntry {
public:
    CRootFolder() = default;
    const std::u16string& getName() const override;
    uint32_t getFirstCluster() const override;

protected:
    std::string storedNameBytes() const override { return {}; }
};
