// The FAT engine's file-level operations (fat_file_ops.h) as a volume engine.
#include "fat/fat_engine.h"

#include "fat/boot_record.h"
#include "fat/fat_file_ops.h"
#include "volume/engine_adapters.h"

namespace fatops {

namespace {

// Tells volume::BatchAdapter how to run a FolderBatch on the engine-neutral FileKey, whose entry
// member holds this engine's own key.
struct FatKeys {
    using Key = fat::EntryKey;
    static constexpr const char* kForeignKey = "the file was not named by a FAT entry key";

    // Null when the key carries no FAT entry; otherwise the pointer leads into key itself and is
    // good only as long as key.entry is left alone.
    static const Key* of(const volume::FileKey& key) { return key.entry ? &*key.entry : nullptr; }
    static void put(volume::FileKey& key, Key own) { key.entry = own; }
    static uint64_t sizeOf(const Key& key) { return key.size; }
    // A vanished entry is reported through missing, apart from the other failures that only fill
    // error.
    static bool remove(FolderBatch& batch, const Key& key, std::string& error, bool& missing)
    {
        return batch.deleteEntry(key, error, missing);
    }
    // The file's key after the change comes back in renamed, for further operations on the same
    // file.
    static bool rename(FolderBatch& batch, const Key& key, const std::u16string& newName, Key& renamed,
                       std::string& error, bool& missing)
    {
        return batch.renameEntry(key, newName, renamed, error, missing);
    }
    static void writeDirectoryOnReorderOnly(FolderBatch& batch) { batch.writeDirectoryOnReorderOnly(); }
    // Copies the list item by item, since its position is the order to be written. An item without
    // a FAT entry key passes an empty one on, and the batch then goes by its name.
    static bool reorder(FolderBatch& batch, const std::vector<volume::OrderItem>& order, std::string& error)
    {
        std::vector<CFolderEntry::OrderItem> items;
        items.reserve(order.size());
        for (const volume::OrderItem& item : order)
            items.push_back(CFolderEntry::OrderItem{item.name, item.key.entry, item.folder});
        return batch.reorder(items, error);
    }
};

// Supplies volume::ReaderAdapter with the facts of an opened file.
struct FatFiles {
    static void describe(const FolderReader::File& file, volume::OpenedFile& opened)
    {
        opened.size = file.size;
        // With the date in the upper half, plain number comparison sorts by time: date 0x5A21 and
        // time 0x6000 give 0x5A216000. The cast comes before the shift because a date from 0x8000
        // up would not fit a signed int.
        opened.modified = (static_cast<uint32_t>(file.writeDate) << 16) | file.writeTime;
    }
};

class FatEngine final : public volume::Engine {
public:
    bool recognises(const uint8_t* bootSector, size_t length) const override
    {
        return !fat::fatTypeName(bootSector, length).empty();
    }
    bool listFolder(const std::string& volumePath, const std::u16string& folderPath, bool besideMount,
                    std::vector<volume::FolderItem>& items, std::string& error, volume::FolderDamage* damage,
                    volume::VolumeStamp* stamp) const override
    {
        // Beside a mount the device is read without a lock; otherwise the volume is opened
        // exclusively. The fatops:: prefix is needed because this member hides the free function
        // of the same name.
        return besideMount ? listMountedFolder(volumePath, folderPath, items, error, damage, stamp)
                           : fatops::listFolder(volumePath, folderPath, items, error, damage, stamp);
    }
    bool probeVolume(const std::string& volumePath, bool besideMount, volume::VolumeProbe& probe,
                     std::string& error) const override
    {
        // Beside a mount only the boot record is read, so the label is the one recorded there.
        return besideMount ? probeBootRecord(volumePath, probe, error) : fatops::probeVolume(volumePath, probe, error);
    }
    bool readFile(const std::string& volumePath, const std::u16string& folderPath, const std::u16string& name,
                  std::vector<uint8_t>& data, std::string& error) const override
    {
        return fatops::readFile(volumePath, folderPath, name, data, error);
    }
    std::unique_ptr<volume::FolderBatch> folderBatch(const std::string& volumePath,
                                                     const std::u16string& folderPath) const override
    {
        // Every call makes a separate batch, but only one may have a volume open at a time in the
        // process.
        return std::make_unique<volume::BatchAdapter<FolderBatch, FatKeys>>(volumePath, folderPath);
    }
    std::unique_ptr<volume::FolderReader> folderReader(const std::string& volumePath,
                                                       const std::u16string& folderPath) const override
    {
        return std::make_unique<volume::ReaderAdapter<FolderReader, FatFiles>>(volumePath, folderPath);
    }
};

} // namespace

const volume::Engine& fatEngine()
{
    // Built on the first call and shared by all callers; it has no fields, so nothing carries over
    // between volumes.
    static const FatEngine engine;
    return engine;
}

} // namespace fatops
