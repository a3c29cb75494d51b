#pragma once
// One folder of an exFAT volume as this program works on it: its directory clusters, the bytes
// the volume holds and a working copy that operations change, its entry sets, and (for a
// sub-folder) the parent folder whose Stream Extension describes it.
#include "exfat/entry_sets.h"
#include "volume/volume_types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace exfat {

class Volume;

struct Folder {
    bool isRoot = true;
    uint32_t firstCluster = 0;
    bool noFatChain = false;
    std::vector<uint32_t> clusters;
    size_t keptClusters = 0;         // clusters the volume holds for it (growth adds to `clusters` first)
    bool keptNoFatChain = false;
    std::vector<uint8_t> original;   // what the volume holds
    std::vector<uint8_t> bytes;      // working copy
    ScannedDirectory scan;           // of `original`
    std::unique_ptr<Folder> parent;  // sub-folders: the folder holding this one's set
    size_t setInParent = 0;          // index of this folder's set in parent->scan.sets

    // The first file set (or folder set, unless filesOnly) whose name equals name under the
    // volume's up-case table. Null with the reason in error.
    const EntrySet* find(const Volume& volume, const std::u16string& name, bool filesOnly, std::string& error) const;
    // True when a live set other than `except` has name (without case).
    bool nameTaken(const Volume& volume, const std::u16string& name, const EntrySet* except) const;
    // False, with the reason, when the folder holds something that no write may pass over.
    bool writable(std::string& error) const;
    // The live file set the key names: the one at its position with its first cluster, length
    // and name. Null with missing set when it is not there (the folder changed since listing).
    const EntrySet* findSet(const volume::SetKey& key, std::string& error, bool& missing) const;

    // Writes the sectors the working copy changed; those holding bytes [firstFrom, firstTo) go
    // first.
    bool writeChanges(Volume& volume, std::string& error, size_t firstFrom = 0, size_t firstTo = 0) const;
    // The working copy is what the volume holds now.
    void keepChanges();
    void dropChanges();
};

// The key of a file set.
volume::SetKey keyOf(const EntrySet& set);

// What tells this card and folder from another at the same path: serial number, size, label and
// the folder's first cluster.
volume::VolumeStamp stampOf(const Volume& volume, const Folder& folder);

// Opens folderPath ('/'-separated, empty for the root) on a volume whose volume entries are
// loaded.
bool openFolder(Volume& volume, const std::u16string& folderPath, std::unique_ptr<Folder>& folder,
                std::string& error);

} // namespace exfat
