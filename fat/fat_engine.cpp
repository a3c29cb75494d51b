// The FAT engine's file-level operations (fat_file_ops.h) as a volume engine.
#include "fat/fat_engine.h"

#include "fat/fat_file_ops.h"
#include "fat/boot_record.h"

namespace fatops {

namespace {

const char* const kNoFatKey = "the file was not named by a FAT entry key";

class FatBatch final : public volume::FolderBatch {
public:
    FatBatch(const std::string& volumePath, const std::u16string& folderPath) : _batch(volumePath, folderPath) {}

    bool open(std::string& error) override { return _batch.open(error); }
    void expectVolume(const volume::VolumeStamp& stamp) override { _batch.expectVolume(stamp); }
    bool volumeChanged() const override { return _batch.volumeChanged(); }
    bool folderMissing() const override { return _batch.folderMissing(); }
    bool deleteFile(const std::u16string& name, std::string& error) override { return _batch.deleteFile(name, error); }
    bool renameFile(const std::u16string& oldName, const std::u16string& newName, std::string& error) override
    {
        return _batch.renameFile(oldName, newName, error);
    }
    bool findFile(const std::u16string& name, volume::FileKey& key, uint64_t& size, std::string& error) override
    {
        key = volume::FileKey();
        fat::EntryKey found;
        if (!_batch.findFile(name, found, error))
            return false;
        size = found.size;
        key.entry = found;
        return true;
    }
    bool deleteEntry(const volume::FileKey& key, std::string& error, bool& missing) override
    {
        missing = false;
        if (!key.entry) {
            error = kNoFatKey;
            return false;
        }
        return _batch.deleteEntry(*key.entry, error, missing);
    }
    bool renameEntry(const volume::FileKey& key, const std::u16string& newName, volume::FileKey& renamed,
                     std::string& error, bool& missing) override
    {
        missing = false;
        renamed = volume::FileKey();
        if (!key.entry) {
            error = kNoFatKey;
            return false;
        }
        fat::EntryKey after;
        if (!_batch.renameEntry(*key.entry, newName, after, error, missing))
            return false;
        renamed.entry = after;
        return true;
    }
    void writeDirectoryOnReorderOnly() override { _batch.writeDirectoryOnReorderOnly(); }
    void writeFolderAsCopy() override { _batch.writeFolderAsCopy(); }
    bool finish(std::string& error) override { return _batch.finish(error); }
    bool wroteInPlace(std::string* reason) const override
    {
        if (reason)
            *reason = _batch.inPlaceReason();
        return _batch.wroteInPlace();
    }
    bool reorder(const std::vector<volume::OrderItem>& order, std::string& error) override
    {
        std::vector<CFolderEntry::OrderItem> items;
        items.reserve(order.size());
        for (const volume::OrderItem& item : order)
            items.push_back(CFolderEntry::OrderItem{item.name, item.key.entry, item.folder});
        return _batch.reorder(items, error);
    }
    void close() override { _batch.close(); }

private:
    fatops::FolderBatch _batch;
};

struct FatOpenedFile final : volume::OpenedFile {
    fatops::FolderReader::File file;
};

class FatReader final : public volume::FolderReader {
public:
    FatReader(const std::string& volumePath, const std::u16string& folderPath) : _reader(volumePath, folderPath) {}

    bool open(std::string& error) override { return _reader.open(error); }
    std::unique_ptr<volume::OpenedFile> openFile(const std::u16string& name, std::string& error) override
    {
        auto opened = std::make_unique<FatOpenedFile>();
        if (!_reader.openFile(name, opened->file, error))
            return nullptr;
        opened->size = opened->file.size;
        opened->modified = (static_cast<uint32_t>(opened->file.writeDate) << 16) | opened->file.writeTime;
        return opened;
    }
    bool read(const volume::OpenedFile& file, uint64_t offset, uint8_t* buffer, size_t length, size_t& got,
              std::string& error) override
    {
        // Every file this reader hands out is one of its own.
        return _reader.read(static_cast<const FatOpenedFile&>(file).file, offset, buffer, length, got, error);
    }
    void close() override { _reader.close(); }

private:
    fatops::FolderReader _reader;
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
        return besideMount ? listMountedFolder(volumePath, folderPath, items, error, damage, stamp)
                           : fatops::listFolder(volumePath, folderPath, items, error, damage, stamp);
    }
    bool probeVolume(const std::string& volumePath, bool besideMount, volume::VolumeProbe& probe,
                     std::string& error) const override
    {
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
        return std::make_unique<FatBatch>(volumePath, folderPath);
    }
    std::unique_ptr<volume::FolderReader> folderReader(const std::string& volumePath,
                                                       const std::u16string& folderPath) const override
    {
        return std::make_unique<FatReader>(volumePath, folderPath);
    }
};

} // namespace

const volume::Engine& fatEngine()
{
    static const FatEngine engine;
    return engine;
}

} // namespace fatops
