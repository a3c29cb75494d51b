// Rewriting a folder's entry sets in a new order.
#include "exfat/exfat_ops.h"
#include "exfat/format.h"
#include "exfat/writing.h"
#include "fat/files_by_name.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace exfat {

// Wraps plain names as items without a key, so the files are matched by name only.
bool reorderFolder(const std::string& volumePath, const std::u16string& folderPath,
                   const std::vector<std::u16string>& orderList, std::string& error)
{
    std::vector<OrderItem> order;
    order.reserve(orderList.size());
    for (const std::u16string& name : orderList)
        order.push_back(OrderItem{name, std::nullopt});
    return reorderFolderBySets(volumePath, folderPath, order, error);
}

bool reorderFolderBySets(const std::string& volumePath, const std::u16string& folderPath,
                         const std::vector<OrderItem>& order, std::string& error)
{
    OpenFolder open;
    return openForWriting(volumePath, folderPath, open, error) && reorderOpenFolder(open, order, error);
}

// Works out the whole new layout in memory and checks it before anything is written. The sets are
// moved as they are: no entry is changed, added or dropped.
bool reorderOpenFolder(OpenFolder& open, const std::vector<OrderItem>& order, std::string& error)
{
    Folder& folder = *open.folder;
    if (!folder.writable(error))
        return false;

    // The new order is volume entries, folders, files, then deleted sets. The deleted ones are
    // kept so that the total length stays the same. The pointers lead into scan.sets, which must
    // not change while they are in use.
    std::vector<const EntrySet*> front, folders, files, unused;
    for (const EntrySet& set : folder.scan.sets) {
        if (set.kind == SetKind::Volume)
            front.push_back(&set);
        else if (set.kind == SetKind::Deleted)
            unused.push_back(&set);
        else if (set.isFolder())
            folders.push_back(&set);
        else
            files.push_back(&set);
    }
    // The sub-folders the folder items name, in their order, then the other sub-folders.
    std::vector<const EntrySet*> orderedFolders;
    orderedFolders.reserve(folders.size());
    std::vector<bool> folderTaken(folders.size(), false);
    // Looks up a folder by name among those not yet taken, so a folder listed twice is placed
    // once.
    fat::FilesByName foldersByName(folders.size(),
                                   [&folders](size_t i) -> const std::u16string& { return folders[i]->name; });
    for (const OrderItem& item : order) {
        const size_t i = item.folder ? foldersByName.take(item.name, [&](size_t k) { return folderTaken[k]; })
                                     : fat::FilesByName::kNone;
        if (i != fat::FilesByName::kNone) {
            folderTaken[i] = true;
            orderedFolders.push_back(folders[i]);
        }
    }
    for (size_t i = 0; i < folders.size(); ++i)
        if (!folderTaken[i])
            orderedFolders.push_back(folders[i]);

    // The listed files in list order (each taken once), then the others as they stood.
    std::vector<const EntrySet*> ordered;
    ordered.reserve(files.size());
    std::vector<bool> taken(files.size(), false);
    fat::FilesByName byName(files.size(), [&files](size_t i) -> const std::u16string& { return files[i]->name; });
    // A keyed file is that set, wherever it stands now; no other is taken for it.
    std::map<std::tuple<uint32_t, uint64_t, std::u16string>, std::vector<size_t>> bySet;
    if (std::any_of(order.begin(), order.end(), [](const OrderItem& item) { return item.set.has_value(); }))
        for (size_t i = 0; i < files.size(); ++i)
            bySet[{files[i]->firstCluster, files[i]->dataLength, files[i]->name}].push_back(i);
    for (const OrderItem& item : order) {
        size_t i = fat::FilesByName::kNone;
        // Folder items were already placed by the loop above.
        if (item.folder) {
            continue;
        } else if (item.set) {
            // A key that matches nothing does not fall back to the name: the item is passed over,
            // and a file of that name stays among the others unless another item takes it.
            const auto it = bySet.find({item.set->firstCluster, item.set->dataLength, item.set->name});
            if (it != bySet.end())
                for (size_t k : it->second)
                    if (!taken[k]) {
                        i = k;
                        break;
                    }
        } else {
            i = byName.take(item.name, [&taken](size_t k) { return taken[k]; });
        }
        if (i == fat::FilesByName::kNone)
            continue;
        taken[i] = true;
        ordered.push_back(files[i]);
    }
    // Files the list does not mention, such as ones added since it was made, are kept behind the
    // listed ones.
    for (size_t i = 0; i < files.size(); ++i)
        if (!taken[i])
            ordered.push_back(files[i]);

    // Everything up to the end-of-directory entry is laid out again; what follows stays.
    std::vector<uint8_t> laid;
    laid.reserve(folder.scan.endIndex * kEntrySize);
    // Copies each set whole from the original bytes, so a file's secondary entries stay behind its
    // first one. With 32-byte entries, a set of 3 starting at entry 4 is bytes 128 to 224.
    for (const auto* group : {&front, &orderedFolders, &ordered, &unused})
        for (const EntrySet* set : *group)
            laid.insert(laid.end(), folder.original.begin() + set->first * kEntrySize,
                        folder.original.begin() + (set->first + set->count) * kEntrySize);
    // Each entry before the end must have been copied. If the sets covered only 9 of 10 entries,
    // 288 bytes would stand against 320, and writing them would lose an entry.
    if (laid.size() != folder.scan.endIndex * kEntrySize) {
        error = "the folder's entries could not be laid out again; nothing was written";
        return false;
    }
    std::copy(laid.begin(), laid.end(), folder.bytes.begin());
    // The order is already the wanted one, so no write is started at all.
    if (folder.bytes == folder.original)
        return true;
    return runWrites(open, [&](std::string& why) { return folder.writeChanges(open.volume, why); }, error);
}

} // namespace exfat
