#pragma once
// One folder of an unmounted volume, opened for file operations: the volume held exclusively
// for the session's lifetime, the folder's directory as the volume holds it and a working copy
// that an operation changes, and the entries of the directory with their slot positions and
// names. Several operations can run one after the other: each ends with keepChanges (its writes
// reached the volume) or dropChanges (they did not), so the next one starts from what the
// volume holds.
#include "fat/cluster_claims.h"
#include "fat/held_elsewhere.h"
#include "fat/dir_scan.h"
#include "fat/fat_file_system.h"
#include "fat/ops/short_name.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CVolumeAccess;

namespace fatops {

class VolumeJournal;

class FolderSession {
public:
    // readOnly: the volume is opened for reading only, shared with other readers; nothing can
    // be written through the session then.
    FolderSession(const std::string& volumePath, const std::u16string& folderPath, bool readOnly = false);

    // Opens and locks the volume and reads the folder's directory. Only the first call tries;
    // later ones give its result (and reason) again.
    bool open(std::string& error);
    // Before open: the volume and folder must be the ones the stamp describes, else open fails.
    void expectVolume(const fat::VolumeStamp& stamp) { _fs.expectVolume(stamp); }
    // After a failed open: the volume was not the one expected, or the folder is not on it.
    bool volumeChanged() const { return _fs.volumeChanged(); }
    bool folderMissing() const { return _fs.folderMissing(); }
    // Finds the first live file (or sub-folder, unless filesOnly), in on-disk order, whose long
    // or short name equals name ignoring the case of ASCII letters. Null, with the reason in
    // error, when there is no such item or its long-name pieces do not belong to it. The entry
    // stays valid until the next keepChanges.
    const fat::ScannedEntry* findItem(const std::u16string& name, bool filesOnly, std::string& error) const;
    // Before anything is written: true when no cluster of the folder's directory and its
    // entries has two users. Checked once; later calls give the same answer.
    bool checkSound(std::string& error);
    // True when an entry of the folder or its directory uses cluster c (after checkSound).
    bool isClaimed(uint32_t c) const { return _claims && _claims->isClaimed(c); }
    void claimClusters(const std::vector<uint32_t>& clusters);
    // Before a file's chain is freed: true when no file or folder of another folder holds a
    // cluster of it (checkSound saw this folder's own). The card's folders are read for this
    // once per session: later operations of the session change only this folder.
    bool checkChainAlone(const std::vector<uint32_t>& chain, const std::string& quotedName, std::string& error);
    void releaseClusters(const std::vector<uint32_t>& clusters);
    // The first cluster of a file the current operation deleted; kept with its changes.
    void noteDeletedFile(uint32_t firstCluster) { _deletingFiles.push_back(firstCluster); }
    // The files deleted by the operations kept so far, by first cluster (0 for an empty file).
    const std::vector<uint32_t>& deletedFiles() const { return _deletedFiles; }
    // Slots at the start that are never free: a sub-folder's "." and "..".
    size_t pinnedSlots() const { return _pinnedBytes / fat::kDirRecordSize; }

    // The live file or sub-folder that key names: its short record in the key's slot, holding
    // the key's name bytes, first cluster and size. Null, with the reason in error, when it is not
    // there any more (missing is then set) or its long-name pieces do not belong to it.
    const fat::ScannedEntry* findEntry(const fat::EntryKey& key, std::string& error, bool& missing) const;
    // open, then findItem.
    const fat::ScannedEntry* openItem(const std::u16string& name, bool filesOnly, std::string& error);
    // The entry's name as the folder lists it: long name, else 8.3 name.
    const std::u16string& displayName(const fat::ScannedEntry& entry) const;
    // True when another live entry than `except` has name as its long or short name
    // (ignoring ASCII case).
    bool nameTaken(const std::u16string& name, const fat::ScannedEntry* except) const;
    // True when a record other than `except`'s short entry has the folded short name.
    bool shortNameTaken(const ShortNameBytes& folded, const fat::ScannedEntry* except) const;

    CVolumeAccess& volume() { return *_volume; }
    // The working copy of the directory; changes reach the volume through the write calls.
    std::vector<uint8_t>& directory() { return _dir; }
    const std::vector<uint32_t>& chain() const { return _chain; }
    uint32_t clusterBytes() const;
    // Adds clusters (already linked in the FAT) to the end of the directory, zeroed.
    void appendClusters(const std::vector<uint32_t>& clusters);

    // Writes the clusters appended by appendClusters.
    bool writeAppendedClusters(VolumeJournal& journal, std::string& error);
    // From now on writeChangedClusters leaves the directory's own clusters alone: its changes
    // stay in the working copy until the caller writes the whole directory (the reorder).
    // Appended clusters are still written.
    void deferDirectoryWrites() { _deferDirectoryWrites = true; }
    bool directoryWritesDeferred() const { return _deferDirectoryWrites; }
    // Writes the directory's own clusters whose bytes the working copy changed; those holding
    // bytes [firstFrom, firstTo) of the directory go first (a moved entry's new slots are
    // written before the cluster that frees its old ones).
    bool writeChangedClusters(VolumeJournal& journal, std::string& error, size_t firstFrom = 0,
                              size_t firstTo = 0);

    // The working copy, with any appended clusters, is now what the volume holds: the entries
    // are found again in it.
    void keepChanges();
    // The working copy goes back to what the volume holds.
    void dropChanges();

    // The reorder engine, its folder loaded with the directory as the operations so far left
    // it, without reading the volume again; where directory writes were deferred, it writes
    // every cluster that differs from what the volume holds. Only between operations of an
    // open session.
    CFatFileSystem& engine();
    // Reads the directory from the volume again (after the engine rewrote it).
    bool readDirectoryAgain(std::string& error);

private:
    struct Names {
        std::u16string display;
        std::u16string foldedLong;    // empty when the entry has no long name
        std::u16string foldedShort;
    };
    static Names namesOf(const fat::ScannedEntry& entry);
    // Names the entries and counts their short names, the first time names are asked for: a
    // save that only reorders by entry keys never decodes the names of a long folder.
    void nameEntries() const;
    // Takes up the engine's loaded directory as the working copy and finds its entries.
    bool takeUpDirectory(std::string& error);
    // Where the scan took up entry k (0 <= k <= entries): the end of the entry before it.
    size_t scanStart(size_t k) const;
    // Finds the entries again after the bytes in `changed` (ascending, disjoint [from, to)
    // ranges) changed. Only the entries around each range are scanned and named again; the
    // others keep their entries and names, so an operation on a long folder costs no new
    // scan and no new name decoding of the whole folder.
    void rescan(const std::vector<std::pair<size_t, size_t>>& changed);
    // Scans [from, to) (from a scan start of entry a; to the end of the directory when to is
    // the directory's size) and puts the result in place of entries [a, b). False, with
    // nothing changed, when to is not the end and the scan does not end exactly at to.
    bool replaceEntries(size_t a, size_t b, size_t from, size_t to);
    void countShortName(const fat::ScannedEntry& entry, int delta) const;
    bool writeClusters(VolumeJournal& journal, size_t from, size_t to, bool onlyChanged, std::string& error);

    CFatFileSystem _fs;
    std::string _volumePath;
    bool _opened = false;
    bool _openResult = false;
    bool _deferDirectoryWrites = false;
    std::string _openError;
    CVolumeAccess* _volume = nullptr;
    std::vector<uint8_t> _original;   // the directory as the operations kept so far left it
    std::vector<uint8_t> _onVolume;   // what the volume holds of it (differs while writes are deferred)
    std::vector<size_t> _written;     // clusters the current operation wrote
    std::vector<uint8_t> _dir;
    std::vector<uint32_t> _chain;
    size_t _originalClusters = 0;
    std::vector<fat::ScannedEntry> _entries;
    // Beside _entries once named (empty for all but live items); kept up to date from then on.
    mutable std::vector<Names> _names;
    mutable std::map<ShortNameBytes, uint32_t> _shortNames;   // folded short names of the records, with their count
    mutable bool _named = false;
    size_t _pinnedBytes = 0;
    std::unique_ptr<fat::ClusterClaims> _claims;
    std::unique_ptr<fat::HeldElsewhere> _heldElsewhere;
    std::string _damage;   // why the folder must not be written, once checked
    std::vector<uint32_t> _deletingFiles;
    std::vector<uint32_t> _deletedFiles;
};

// Why names do not fit the root folder of a FAT12/16 volume: its region has a fixed size.
std::string fixedRootFull(const CVolumeAccess& volume);

} // namespace fatops
