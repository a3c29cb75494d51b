#pragma once
// A folder: its entry, and once loaded its directory sorted into four lists.
#include "fat/dir_scan.h"
#include "fat/entry.h"
#include "fat/fat_copies.h"

#include <memory>
#include <optional>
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
    // Reads the directory without filling the lists, for callers that work on its bytes (and
    // fill the lists with loadItemsFrom when they need them).
    bool loadDirectoryOnly();
    // Fills the lists from the directory's bytes (its whole chain) as the caller already has
    // them, without reading the volume; sub-folders are not loaded. onVolume: what the volume
    // holds of the chain when the caller's bytes hold changes not written yet (empty: the
    // same bytes); flushToDevice writes every cluster that differs from it.
    void loadItemsFrom(std::vector<uint8_t> directory, std::vector<uint8_t> onVolume = {});

    // The listed files first, in list order (names matched with ASCII case folding, each file
    // taken at most once), then the others in their present order.
    void sortFilesByNameList(const std::vector<std::u16string>& orderList);
    // One file of a wanted order: the file a key names (matched by its short name, first
    // cluster and size, wherever it stands now), else the first file not yet taken of that name.
    struct OrderItem {
        std::u16string name;
        std::optional<fat::EntryKey> key;
        bool folder = false;   // names a sub-folder (by name): those named stand first among them
    };
    // As sortFilesByNameList, with files named by key where the list has one; the sub-folders
    // the folder items name are arranged the same way among the sub-folders.
    void sortFilesByOrder(const std::vector<OrderItem>& order);
    // Writes the lists back over the folder's chain: special entries, sub-folders, files,
    // deleted entries, then zeros up to where the loaded directory ended; whatever stood from
    // there on (records behind a zero record) stays as it was. Refused, with nothing written,
    // when a cluster of the folder or its entries has two users. A write that fails part-way
    // is undone with the bytes as loaded.
    bool flushToDevice();
    // The directory as flushToDevice writes it, over the whole chain (chain receives the
    // folder's clusters). False, with flushProblem() set, when it must not be written; image
    // stays empty when nothing is loaded.
    bool directoryImage(std::vector<uint8_t>& image, std::vector<uint32_t>& chain);
    // What is damaged in the loaded directory, one line each (empty for a sound folder), from
    // its entries as scanLoaded() gives them. writable is false when flushToDevice would refuse
    // the folder.
    std::vector<std::string> damage(const std::vector<fat::ScannedEntry>& scanned, bool& writable) const;
    // Why the last flushToDevice refused or failed, in one line.
    const std::string& flushProblem() const { return _flushProblem; }

    // The live sub-folders and files of the loaded directory in on-disk order (no label,
    // dot entries, deleted entries or stray long-name pieces).
    struct LiveEntry {
        std::u16string name;
        bool isFolder = false;
        uint32_t size = 0;
        std::array<uint8_t, fat::kDirRecordSize> record{};
        fat::EntryKey key;
    };
    std::vector<LiveEntry> liveEntries() const;
    std::vector<LiveEntry> liveEntries(const std::vector<fat::ScannedEntry>& scanned) const;
    // The entries of the loaded directory.
    std::vector<fat::ScannedEntry> scanLoaded() const;

    const EntryList& subFolders() const { return _subFolders; }
    const EntryList& files() const { return _files; }
    const EntryList& deletedEntries() const { return _deletedEntries; }
    const EntryList& specialEntries() const { return _specialEntries; }
    // The directory's bytes as they were read by loadItems.
    const std::vector<uint8_t>& loadedDirectory() const { return _loadedDirectory; }
    // Leading bytes of the directory that are special entries whatever they hold: a
    // sub-folder's "." and ".." keep their slots.
    virtual size_t pinnedBytes() const { return 2 * fat::kDirRecordSize; }

protected:
    // The stored 11 name bytes for messages (empty for the root).
    virtual std::string storedNameBytes() const;

private:
    // Reads the directory's chain, at most kMaxDirectoryBytes of it; tooLong, when given, is set
    // when the chain runs on past that.
    bool readDirectory(std::vector<uint8_t>& buffer, bool* tooLong = nullptr);
    bool loadItemsGuarded(bool recursive, std::set<uint32_t>& loaded);
    // Writes the clusters of the chain whose bytes differ between image and base.
    // One line naming a cluster of the folder or its entries that has two users; empty when none.
    // copies, when given, receives how the FAT copies compare: the whole tables (wholeFatCompare),
    // else around those clusters only.
    std::string clusterConflict(const std::vector<fat::ScannedEntry>& scanned, fat::FatCopiesCheck* copies = nullptr,
                                bool wholeFatCompare = false) const;
    bool writeChangedClusters(const std::vector<uint32_t>& chain, const std::vector<uint8_t>& image,
                              const std::vector<uint8_t>& base);
    // Sorts the entries of _loadedDirectory into the four lists.
    void sortIntoLists();

    EntryList _subFolders;
    EntryList _files;
    EntryList _deletedEntries;
    EntryList _specialEntries;
    std::vector<uint8_t> _loadedDirectory;
    std::vector<uint8_t> _onVolume;   // what the volume holds, when it differs from _loadedDirectory
    size_t _loadedEnd = 0;   // where the scan of the loaded directory stopped
    bool _chainTooLong = false;
    bool _fatCopiesChecked = false;   // the chain runs on past what a folder can hold; only its start was read
    std::string _flushProblem;
};

class CRootFolder : public CFolderEntry {
public:
    CRootFolder() = default;
    const std::u16string& getName() const override;
    uint32_t getFirstCluster() const override;
    size_t pinnedBytes() const override { return 0; }

protected:
    std::string storedNameBytes() const override { return {}; }
};
