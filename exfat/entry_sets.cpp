/*
 * Groups a directory's 32-byte entries into sets and keeps that grouping current after edits. A
 * scan walks from entry 0 to the end-of-directory entry; each step classifies one set by its first
 * byte, takes in the secondary entries behind it and, for a file, decodes and checks its fields.
 * Unsound sets stay in the list as damaged and the walk goes on, so the sets follow each other
 * without gaps. The partial rescan relies on that order, and on the absence of damage, to replace
 * only the sets around a change.
 */
#include "exfat/entry_sets.h"

#include "exfat/checksums.h"
#include "exfat/format.h"
#include "fat/le_bytes.h"

#include <algorithm>
#include <iterator>

namespace exfat {

namespace {


bool inUse(uint8_t type)
{
    return (type & kInUse) != 0;
}

bool isSecondary(uint8_t type)
{
    return (type & kSecondary) != 0;
}

// Reads the File set of `count` entries at e; marks it damaged where it is not sound.
void readFileSet(const uint8_t* e, EntrySet& set)
{
    // Fields read before a failure keep their values, so a damaged set may still carry attributes
    // or a name.
    auto damaged = [&](const std::string& why) {
        set.kind = SetKind::Damaged;
        set.problem = why;
    };
    set.kind = SetKind::File;
    set.attributes = fat::loadLe16(e + entry::FileAttributes);
    set.lastModified = fat::loadLe32(e + entry::LastModified);
    set.lastModified10ms = e[entry::LastModified10ms];
    set.lastModifiedUtcOffset = e[entry::LastModifiedUtcOffset];
    // The caller must have set count to the entries really present at e, since the reads below and
    // the checksum are bounded by it.
    if (set.count < 3)
        return damaged("a file entry set without stream extension and name");
    const uint8_t* stream = e + kEntrySize;
    if (stream[entry::Type] != kTypeStream)
        return damaged("the stream extension entry is missing");
    set.streamFlags = stream[entry::SecondaryFlags];
    const size_t nameLength = stream[entry::NameLength];
    set.nameHash = fat::loadLe16(stream + entry::NameHash);
    set.validDataLength = loadLe64(stream + entry::ValidDataLength);
    set.firstCluster = fat::loadLe32(stream + entry::FirstCluster);
    set.dataLength = loadLe64(stream + entry::DataLength);
    // Rounds up: with exFAT's 15 units to an entry, a name of 16 units needs (16 + 14) / 15 = 2
    // entries. Secondary entries after those are covered by the checksum but not decoded.
    const size_t nameEntries = (nameLength + kNameUnitsPerEntry - 1) / kNameUnitsPerEntry;
    if (nameLength == 0)
        return damaged("a file name of length 0");
    if (2 + nameEntries > set.count)
        return damaged("the file name entries are missing");
    set.name.clear();
    for (size_t k = 0; k < nameEntries; ++k) {
        const uint8_t* n = e + (2 + k) * kEntrySize;
        if (n[entry::Type] != kTypeName)
            return damaged("the file name entries are missing");
        // The last name entry may be partly filled; nameLength ends the copy there.
        for (size_t u = 0; u < kNameUnitsPerEntry && set.name.size() < nameLength; ++u)
            set.name.push_back(static_cast<char16_t>(fat::loadLe16(n + entry::FileName + 2 * u)));
    }
    if (set.validDataLength > set.dataLength)
        return damaged("valid data length beyond the data length");
    if (fat::loadLe16(e + entry::SetChecksum) != entrySetChecksum(e, set.count))
        return damaged("its SetChecksum does not match");
}

} // namespace

bool hasUnknownCriticalEntry(const uint8_t* setBytes, size_t count)
{
    // Entry 0 is the set's primary entry, so the search begins at 1.
    for (size_t k = 1; k < count; ++k) {
        const uint8_t type = setBytes[k * kEntrySize];
        if (!(type & kBenign) && type != kTypeStream && type != kTypeName)
            return true;
    }
    return false;
}

namespace {

// Reads the set that begins at entry i (not the end-of-directory entry) into out.sets; returns
// the index after it.
size_t scanSetAt(const uint8_t* bytes, size_t entries, size_t i, ScannedDirectory& out)
{
    const uint8_t* e = bytes + i * kEntrySize;
    const uint8_t type = e[entry::Type];
    EntrySet set;
    set.first = i;
    // An unused entry forms a set alone, with count left at 1: three unused entries in a row yield
    // three sets.
    if (!inUse(type)) {
        set.kind = SetKind::Deleted;
        out.sets.push_back(std::move(set));
        return i + 1;
    }
    if (isSecondary(type)) {
        set.kind = SetKind::Damaged;
        set.problem = "a secondary entry without its primary entry";
        out.sets.push_back(std::move(set));
        return i + 1;
    }
    // Bitmap, up-case table and label have no secondary entries; every other primary entry
    // counts its own.
    const bool single = type == kTypeBitmap || type == kTypeUpcase || type == kTypeLabel;
    size_t count = single ? 1 : 1 + static_cast<size_t>(e[entry::SecondaryCount]);
    size_t have = 1;
    // Stops at the directory's end, an unused entry or the next primary entry. If SecondaryCount
    // is 2 but one secondary follows, have ends at 2 of 3; the set is damaged, and the scan goes
    // on at the entry that ended the run, so a set beginning there is still found.
    while (have < count && i + have < entries && inUse(bytes[(i + have) * kEntrySize])
           && isSecondary(bytes[(i + have) * kEntrySize]))
        ++have;
    set.count = have;
    if (have < count) {
        set.kind = SetKind::Damaged;
        set.problem = "the set has " + std::to_string(have - 1) + " of its " + std::to_string(count - 1)
            + " secondary entries";
    } else if (type == kTypeFile) {
        readFileSet(e, set);
    } else if (single || (type & kBenign) || type == kTypeGuid) {
        set.kind = SetKind::Volume;
    } else {
        set.kind = SetKind::Volume;
        // The first unknown type is kept and later ones do not replace it; the set itself is still
        // listed.
        if (out.refusal.empty())
            out.refusal = "an entry of unknown critical type 0x" + [&] {
                static const char* hex = "0123456789ABCDEF";
                return std::string{hex[type >> 4], hex[type & 15]};
            }() + " is in the folder";
    }
    out.sets.push_back(std::move(set));
    return i + have;
}

bool anyDamaged(const ScannedDirectory& scan)
{
    return std::any_of(scan.sets.begin(), scan.sets.end(),
                       [](const EntrySet& set) { return set.kind == SetKind::Damaged; });
}

} // namespace

ScannedDirectory scanDirectory(const uint8_t* bytes, size_t length)
{
    ScannedDirectory out;
    // A remainder shorter than one entry is ignored.
    const size_t entries = length / kEntrySize;
    size_t i = 0;
    while (i < entries && bytes[i * kEntrySize] != kEndOfDirectory)
        i = scanSetAt(bytes, entries, i, out);
    out.endIndex = i;
    return out;
}

bool rescanChanged(ScannedDirectory& scan, const uint8_t* bytes, size_t length, size_t from, size_t to)
{
    const size_t entries = length / kEntrySize;
    if (from >= to || to > entries || !scan.refusal.empty() || anyDamaged(scan))
        return false;
    // Every set is complete (nothing damaged), so a set before the first changed entry ends
    // where it ended: reading starts again at the set holding that entry.
    auto firstOld = std::upper_bound(scan.sets.begin(), scan.sets.end(), from,
                                     [](size_t at, const EntrySet& set) { return at < set.first; });
    // The search gave the first set starting after from, so the one before it is where reading
    // restarts. With an empty list there is none, and reading begins at entry 0.
    if (firstOld == scan.sets.begin()) {
        if (firstOld != scan.sets.end())
            return false;
    } else {
        --firstOld;
    }
    // Sets are read again until past the last changed entry, where the reading falls in step
    // with an old set; otherwise up to the end-of-directory entry, which may have moved.
    ScannedDirectory part;
    auto lastOld = firstOld;
    size_t i = firstOld == scan.sets.end() ? 0 : firstOld->first;
    bool inStep = false;
    while (i < entries && bytes[i * kEntrySize] != kEndOfDirectory) {
        while (lastOld != scan.sets.end() && lastOld->first < i)
            ++lastOld;
        // In step means that a new set boundary at or past to is an old one too; entries from
        // there on did not change, so their old sets still hold. With old sets at 0, 3 and 6 and
        // entry 4 changed, the set at 3 is read again, and if it still ends at 6 the rest is kept.
        inStep = i >= to && lastOld != scan.sets.end() && lastOld->first == i;
        if (inStep)
            break;
        i = scanSetAt(bytes, entries, i, part);
    }
    // This test must come before the first change to scan, so that a failure leaves it whole.
    if (!part.refusal.empty() || anyDamaged(part))
        return false;
    if (!inStep) {
        lastOld = scan.sets.end();
        scan.endIndex = i;
    }
    // erase returns the place behind the removed sets; inserting there keeps the sets ordered by
    // first, which the binary search above needs.
    const auto at = scan.sets.erase(firstOld, lastOld);
    scan.sets.insert(at, std::make_move_iterator(part.sets.begin()), std::make_move_iterator(part.sets.end()));
    return true;
}

} // namespace exfat
