// The exFAT engine's file-level operations (exfat_ops.h) as a volume engine.
#include "exfat/exfat_engine.h"

#include "exfat/boot_region.h"
#include "exfat/exfat_ops.h"

namespace exfat {

namespace {

const char* const kNoSetKey = "the file was not named by an exFAT entry set key";

class ExfatBatch final : public volume::FolderBatch {
public:
    ExfatBatch(const std::string& volumePath, const std::u16string& folderPath) : _batch(volumePath, folderPath) {}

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
        volume::SetKey found;
        if (!_batch.findFile(name, found, error))
            return false;
        size = found.dataLength;
        key.set = std::move(found);
        return true;
    }
    bool deleteEntry(const volume::FileKey& key, std::string& error, bool& missing) override
    {
        missing = false;
        if (!key.set) {
            error = kNoSetKey;
            return false;
        }
        return _batch.deleteSet(*key.set, error, missing);
    }
    bool renameEntry(const volume::FileKey& key, const std::u16string& newName, volume::FileKey& renamed,
                     std::string& error, bool& missing) override
    {
        missing = false;
        renamed = volume::FileKey();
        if (!key.set) {
            error = kNoSetKey;
            return false;
        }
        volume::SetKey after;
        if (!_batch.renameSet(*key.set, newName, after, error, missing))
            return false;
        renamed.set = std::move(after);
        return true;
    }
    // Renames are held in memory and written once by every save already.
    void writeDirectoryOnReorderOnly() override {}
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
        std::vector<OrderItem> items;
        items.reserve(order.size());
        for (const volume::OrderItem& item : order)
            items.push_back(OrderItem{item.name, item.key.set, item.folder});
        return _batch.reorder(items, error);
    }
    void close() override { _batch.close(); }

private:
    exfat::FolderBatch _batch;
};

struct ExfatOpenedFile final : volume::OpenedFile {
    exfat::FolderReader::File file;
};

class ExfatReader final : public volume::FolderReader {
public:
    ExfatReader(const std::string& volumePath, const std::u16string& folderPath) : _reader(volumePath, folderPath) {}

    bool open(std::string& error) override { return _reader.open(error); }
    std::unique_ptr<volume::OpenedFile> openFile(const std::u16string& name, std::string& error) override
    {
        auto opened = std::make_unique<ExfatOpenedFile>();
        if (!_reader.openFile(name, opened->file, error))
            return nullptr;
        opened->size = opened->file.size;
        opened->modified = opened->file.lastModified;
        opened->modified10ms = opened->file.lastModified10ms;
        opened->modifiedUtcOffset = opened->file.lastModifiedUtcOffset;
        return opened;
    }
    bool read(const volume::OpenedFile& file, uint64_t offset, uint8_t* buffer, size_t length, size_t& got,
              std::string& error) override
    {
        // Every file this reader hands out is one of its own.
        return _reader.read(static_cast<const ExfatOpenedFile&>(file).file, offset, buffer, length, got, error);
    }
    void close() override { _reader.close(); }

private:
    exfat::FolderReader _reader;
};

class ExfatEngine final : public volume::Engine {
public:
    bool recognises(const uint8_t* bootSector, size_t length) const override
    {
        return looksLikeExfat(bootSector, length);
    }
    bool listFolder(const std::string& volumePath, const std::u16string& folderPath, bool besideMount,
                    std::vector<volume::FolderItem>& items, std::string& error, volume::FolderDamage* damage,
                    volume::VolumeStamp* stamp) const override
    {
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
        return std::make_unique<ExfatBatch>(volumePath, folderPath);
    }
    std::unique_ptr<volume::FolderReader> folderReader(const std::string& volumePath,
                                                       const std::u16string& folderPath) const override
    {
        return std::make_unique<ExfatReader>(volumePath, folderPath);
    }
};

} // namespace

const volume::Engine& exfatEngine()
{
    static const ExfatEngine engine;
    return engine;
}

} // namespace exfat
