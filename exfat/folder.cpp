/*
 * Loads one exFAT directory into memory, looks up entry sets in it and writes back the sectors
 * that changed. openFolder walks down the path from the root, and each folder it passes becomes
 * the owned parent of the next. Lookups use the scan of `original` while operations edit `bytes`,
 * and writeChanges writes where the two differ. The caller then settles them: keepChanges accepts
 * the working copy, dropChanges returns to the last kept state.
 */
#include "exfat/folder.h"

#include "exfat/format.h"
#include "exfat/volume.h"
#include "platform/codepage.h"

#include <algorithm>
#include <cstring>

namespace exfat {

namespace {

// Empty components are dropped: "/a//b/" gives a and b, and an empty path or a lone slash gives no
// parts, which openFolder takes as the root. A backslash separates like a slash.
std::vector<std::u16string> splitPath(const std::u16string& path)
{
    std::vector<std::u16string> parts;
    std::u16string part;
    for (char16_t c : path) {
        if (c == u'/' || c == u'\\') {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    if (!part.empty())
        parts.push_back(part);
    return parts;
}

// dataLength counts for sub-folders only. The root has no entry set that states a length, so its
// extent comes from following its FAT chain.
bool loadDirectory(Volume& volume, Folder& folder, uint64_t dataLength, std::string& error)
{
    // Whatever the card says, no more than the largest directory exFAT allows is read: a chain
    // that runs on (into a film, or round in a loop) is damaged.
    if (folder.isRoot) {
        if (!volume.fatChain(folder.firstCluster, kMaxDirectoryBytes / volume.clusterBytes(), folder.clusters, error))
            return false;
    } else {
        if (dataLength > kMaxDirectoryBytes) {
            error = "the folder's data length is larger than a folder can be";
            return false;
        }
        if (dataLength == 0 || dataLength % volume.clusterBytes() != 0) {
            error = "the folder's data length is not a whole number of clusters";
            return false;
        }
        if (!volume.allocationClusters(folder.firstCluster, dataLength, folder.noFatChain, folder.clusters, error))
            return false;
    }
    if (!volume.readClusters(folder.clusters, folder.original, error))
        return false;
    folder.bytes = folder.original;
    folder.keptClusters = folder.clusters.size();
    folder.keptNoFatChain = folder.noFatChain;
    folder.scan = scanDirectory(folder.original.data(), folder.original.size());
    return true;
}

// Takes over the runs of entries the working copy changed and reads again only the sets around
// each (a save's renames would otherwise read the whole folder once per file). False when a
// whole scan is needed.
bool keepChangedRuns(Folder& folder)
{
    // Pieces of 512 bytes (16 entries) are compared. A change in entry 20 marks bytes 512 to 1023,
    // so entries 16 to 31 are handed to rescanChanged.
    constexpr size_t kPiece = 16 * kEntrySize;
    const size_t length = folder.original.size();
    size_t at = 0;
    while (at < length) {
        const size_t n = std::min(kPiece, length - at);
        if (std::memcmp(folder.original.data() + at, folder.bytes.data() + at, n) == 0) {
            at += n;
            continue;
        }
        size_t end = at + n;
        while (end < length) {
            const size_t m = std::min(kPiece, length - end);
            if (std::memcmp(folder.original.data() + end, folder.bytes.data() + end, m) == 0)
                break;
            end += m;
        }
        std::memcpy(folder.original.data() + at, folder.bytes.data() + at, end - at);
        // On false, keepChanges copies the whole buffer and scans it again, so runs already taken
        // over do no harm.
        if (!rescanChanged(folder.scan, folder.original.data(), length, at / kEntrySize,
                           (end + kEntrySize - 1) / kEntrySize))
            return false;
        at = end;
    }
    return true;
}

} // namespace

// Both names are up-cased by the volume's own table before the comparison. With filesOnly, a
// folder of that name ends the search with an error. The result points into scan.sets, so it must
// not be used after a new scan.
const EntrySet* Folder::find(const Volume& volume, const std::u16string& name, bool filesOnly,
                             std::string& error) const
{
    const std::u16string wanted = volume.upcase().upcase(name);
    const std::string quoted = "\"" + platform::toUtf8(name) + "\"";
    for (const EntrySet& set : scan.sets) {
        if (set.kind != SetKind::File || volume.upcase().upcase(set.name) != wanted)
            continue;
        if (filesOnly && set.isFolder()) {
            error = quoted + " is a folder, not a file";
            return nullptr;
        }
        return &set;
    }
    error = "no file " + quoted + " in the folder";
    return nullptr;
}

const EntrySet* Folder::findSet(const volume::SetKey& key, std::string& error, bool& missing) const
{
    missing = false;
    // The binary search relies on scan.sets being sorted by `first`. Position alone is not enough,
    // because another set may stand there now, so the full key is compared too.
    auto it = std::lower_bound(scan.sets.begin(), scan.sets.end(), key.position,
                               [](const EntrySet& set, uint32_t at) { return set.first < at; });
    if (it == scan.sets.end() || it->first != key.position || it->kind != SetKind::File || it->isFolder()
        || keyOf(*it) != key) {
        missing = true;
        error = "it is no longer in the folder (the folder was changed since it was loaded)";
        return nullptr;
    }
    return &*it;
}

volume::SetKey keyOf(const EntrySet& set)
{
    return volume::SetKey{static_cast<uint32_t>(set.first), set.firstCluster, set.dataLength, set.name};
}

volume::VolumeStamp stampOf(const Volume& volume, const Folder& folder)
{
    volume::VolumeStamp stamp;
    stamp.serialNumber = volume.layout().serialNumber;
    stamp.size = volume.layout().volumeSectors * volume.layout().bytesPerSector;
    stamp.longLabel = volume.label();
    stamp.folderCluster = folder.firstCluster;
    return stamp;
}

// `except` is compared by address, so it must point into scan.sets; null leaves no set out.
// Passing the set being renamed allows a change of case alone.
bool Folder::nameTaken(const Volume& volume, const std::u16string& name, const EntrySet* except) const
{
    const std::u16string wanted = volume.upcase().upcase(name);
    for (const EntrySet& set : scan.sets)
        if (&set != except && set.kind == SetKind::File && volume.upcase().upcase(set.name) == wanted)
            return true;
    return false;
}

bool Folder::writable(std::string& error) const
{
    if (!scan.refusal.empty()) {
        error = scan.refusal + "; nothing was written";
        return false;
    }
    for (const EntrySet& set : scan.sets) {
        if (set.kind == SetKind::Damaged) {
            error = "the folder holds a damaged entry set (" + set.problem
                + "); nothing was written; check the card with fsck.exfat";
            return false;
        }
    }
    return true;
}

// Leaves `original` as it is, so keepChanges or dropChanges has to follow. Both buffers must be
// equally long and a whole number of sectors, since each sector is compared with its old content.
bool Folder::writeChanges(Volume& volume, std::string& error, size_t firstFrom, size_t firstTo) const
{
    const size_t ss = volume.layout().bytesPerSector;
    const size_t cs = volume.clusterBytes();
    auto writeSectors = [&](size_t from, size_t to) {
        for (size_t s = from; s < to; s += ss) {
            if (std::equal(bytes.begin() + s, bytes.begin() + s + ss, original.begin() + s))
                continue;
            const uint64_t offset = volume.clusterOffset(clusters[s / cs]) + s % cs;
            if (!volume.writeAt(offset, bytes.data() + s, ss, error))
                return false;
        }
        return true;
    };
    // The range is widened to whole sectors: 700 to 1100 with 512-byte sectors becomes 512 to
    // 1536. The default range 0 to 0 gives a == b, and the changed sectors are then written in
    // plain order.
    const size_t a = std::min(firstFrom - firstFrom % ss, bytes.size());
    const size_t b = std::min((firstTo + ss - 1) / ss * ss, bytes.size());
    if (a >= b)
        return writeSectors(0, bytes.size());
    return writeSectors(a, b) && writeSectors(0, a) && writeSectors(b, bytes.size());
}

void Folder::keepChanges()
{
    keptClusters = clusters.size();
    keptNoFatChain = noFatChain;
    // Only buffers of equal length can be compared run by run; otherwise the working copy is taken
    // over and scanned whole.
    if (original.size() == bytes.size() && keepChangedRuns(*this))
        return;
    original = bytes;
    scan = scanDirectory(original.data(), original.size());
}

void Folder::dropChanges()
{
    if (!clusters.empty()) {
        // The cluster size is worked out from the two sizes, so `original` must cover each cluster
        // in the list here. Cutting both back to keptClusters then removes the growth.
        const size_t cs = original.size() / clusters.size();
        clusters.resize(keptClusters);
        original.resize(keptClusters * cs);
    }
    noFatChain = keptNoFatChain;
    bytes = original;
}

bool openFolder(Volume& volume, const std::u16string& folderPath, std::unique_ptr<Folder>& folder,
                std::string& error)
{
    auto current = std::make_unique<Folder>();
    current->isRoot = true;
    current->firstCluster = volume.layout().rootCluster;
    if (!loadDirectory(volume, *current, 0, error)) {
        error = "cannot read the root folder: " + error;
        return false;
    }
    for (const std::u16string& part : splitPath(folderPath)) {
        const EntrySet* set = current->find(volume, part, false, error);
        // A missing name and a file of that name get the same message, which replaces the one from
        // find.
        if (!set || !set->isFolder()) {
            error = "the sub folder \"" + platform::toUtf8(part) + "\" is not found";
            return false;
        }
        auto child = std::make_unique<Folder>();
        child->isRoot = false;
        child->firstCluster = set->firstCluster;
        child->noFatChain = set->noFatChain();
        child->setInParent = static_cast<size_t>(set - current->scan.sets.data());
        const uint64_t length = set->dataLength;
        child->parent = std::move(current);
        if (!loadDirectory(volume, *child, length, error)) {
            error = "cannot read the folder \"" + platform::toUtf8(part) + "\": " + error;
            return false;
        }
        current = std::move(child);
    }
    // The caller's pointer is set only once the full path is open, so a failure leaves its former
    // value.
    folder = std::move(current);
    return true;
}

} // namespace exfat
