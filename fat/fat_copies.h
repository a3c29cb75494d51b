#pragma once
// The FAT copies of a volume whose copies are mirrored must agree. Where they differ (a write cut
// short, another system's fault), which copy is right cannot be told: fsck.fat reports "FATs
// differ". A save that frees or links clusters by the first copy would write over what another
// copy says of them.
#include <cstdint>
#include <string>

class CVolumeAccess;

namespace fat {

class ClusterClaims;

struct FatCopiesCheck {
    bool blocksSave() const { return touched || unreadable; }
    uint64_t differing = 0;   // FAT entries that differ between the first copy and another
    bool touched = false;     // one of them belongs to a cluster the claims hold
    bool unreadable = false;  // a copy could not be read
};

// Compares every mirrored copy with the first (nothing to compare with one copy, or with
// mirroring off, where only the active copy counts): the whole table (a listing, which tells
// every difference; on a card whose FAT is larger than 1 MiB only the claimed sectors), or
// only the sectors that hold the entries of claimed clusters (a save: a few sectors for a
// folder, whatever the card's size). Entries of clusters that claims holds
// make the result touched. The entries a save changes besides (clusters it frees or takes) are
// checked as it writes them (see FatTableEditor).
FatCopiesCheck compareFatCopies(CVolumeAccess& volume, const ClusterClaims& claims, bool wholeTable);

// The line that tells what check means for a save of the folder (empty when the copies agree).
std::string fatCopiesLine(const FatCopiesCheck& check);

} // namespace fat
