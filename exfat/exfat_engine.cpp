// The exFAT engine's file-level operations (exfat_ops.h) as a volume engine.
#include "exfat/exfat_engine.h"

#include "exfat/boot_region.h"
#include "exfat/exfat_ops.h"
#include "volume/engine_adapters.h"

namespace exfat {

namespace {

// Static hooks handed to BatchAdapter along with FolderBatch, which let it work with exFAT's own
// key type inside the general volume::FileKey.
struct ExfatKeys {
    using Key = volume::SetKey;
    static constexpr const char* kForeignKey = "the file was not named by an exFAT entry set key";

    // Null when the key holds no set key. Otherwise the pointer leads into key.set, so it must not
    // be used after that key is changed or destroyed.
    static const Key* of(const volume::FileKey& key) { return key.set ? &*key.set : nullptr; }
    static void put(volume::FileKey& key, Key own) { key.set = std::move(own); }
    static uint64_t sizeOf(const Key& key) { return key.dataLength; }
    static bool remove(FolderBatch& batch, const Key& key, std::string& error, bool& missing)
    {
        return batch.deleteSet(key, error, missing);
    }
    static bool rename(FolderBatch& batch, const Key& key, const std::u16string& newName, Key& renamed,
                       std::string& error, bool& missing)
    {
        return batch.renameSet(key, newName, renamed, error, missing);
    }
    // Renames are held in memory and written once by every save already.
    static void writeDirectoryOnReorderOnly(FolderBatch&) {}
    // Translates the items one for one and in the same sequence, since the sequence is the order
    // asked for. Each key.set is passed on as it is, empty or not.
    static bool reorder(FolderBatch& batch, const std::vector<volume::OrderItem>& order, std::string& error)
    {
        std::vector<OrderItem> items;
        items.reserve(order.size());
        for (const volume::OrderItem& item : order)
            items.push_back(OrderItem{item.name, item.key.set, item.folder});
        return batch.reorder(items, error);
    }
};

struct ExfatFiles {
    // The time fields are copied without conversion: the 10 ms part and the UTC offset stay apart
    // from lastModified, so a reader of opened has to combine them.
    static void describe(const FolderReader::File& file, volume::OpenedFile& opened)
    {
        opened.size = file.size;
        opened.modified = file.lastModified;
        opened.modified10ms = file.lastModified10ms;
        opened.modifiedUtcOffset = file.lastModifiedUtcOffset;
    }
};

// Adds no data members: each operation is given the volume path anew, so one const instance can
// serve different volumes.
class ExfatEngine final : public volume::Engine {
public:
    bool recognises(const uint8_t* bootSector, size_t length) const override
    {
        // Tests the signature only, so a true result does not mean that checkBootRegion would
        // accept the volume.
        return looksLikeExfat(bootSector, length);
    }
    bool listFolder(const std::string& volumePath, const std::u16string& folderPath, bool besideMount,
                    std::vector<volume::FolderItem>& items, std::string& error, volume::FolderDamage* damage,
                    volume::VolumeStamp* stamp) const override
    {
        // The exfat:: qualifier is needed because this member hides the free function of the same
        // name; the same holds for probeVolume and readFile below.
        return besideMount ? listMountedFolder(volumePath, folderPath, items, error, damage, stamp)
                           : exfat::listFolder(volumePath, folderPath, items, error, damage, stamp);
    }
    bool probeVolume(const std::string& volumePath, bool besideMount, volume::VolumeProbe& probe,
                     std::string& error) const override
    {
        // The label lies in the root folder: beside a mount it is read as it is.
        return exfat::probeVolume(volumePath, probe, error, besideMount);
    }
    bool readFile(const std::string& volumePath, const std::u16string& folderPath, const std::u16string& name,
                  std::vector<uint8_t>& data, std::string& error) const override
    {
        return exfat::readFile(volumePath, folderPath, name, data, error);
    }
    std::unique_ptr<volume::FolderBatch> folderBatch(const std::string& volumePath,
                                                     const std::u16string& folderPath) const override
    {
        // Each call makes a new adapter, bound to one folder and owned by the caller.
        return std::make_unique<volume::BatchAdapter<FolderBatch, ExfatKeys>>(volumePath, folderPath);
    }
    std::unique_ptr<volume::FolderReader> folderReader(const std::string& volumePath,
                                                       const std::u16string& folderPath) const override
    {
        return std::make_unique<volume::ReaderAdapter<FolderReader, ExfatFiles>>(volumePath, folderPath);
    }
};

} // namespace

const volume::Engine& exfatEngine()
{
    // Built on the first call, with initialisation that C++ makes thread-safe, and shared by later
    // callers; the reference stays valid until static objects are destroyed at program exit.
    static const ExfatEngine engine;
    return engine;
}

} // namespace exfat
