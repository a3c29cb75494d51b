#pragma once
// The engines' own folder batches and readers behind the one interface. An engine names its keys
// and the few calls that differ in a small traits struct; everything else is passed on as it is.
//
// Keys: using Key (the engine's key of a file); static const Key* of(const FileKey&) (null when the
// key is of another engine's kind); static void put(FileKey&, Key); static uint64_t sizeOf(const
// Key&); static bool remove(Batch&, const Key&, std::string&, bool&); static bool rename(Batch&,
// const Key&, const std::u16string&, Key&, std::string&, bool&); static void
// writeDirectoryOnReorderOnly(Batch&); static bool reorder(Batch&, const std::vector<OrderItem>&,
// std::string&); static const char* const kForeignKey.
// Files: static void describe(const Reader::File&, OpenedFile&).
#include "volume/volume_engine.h"

#include <memory>
#include <string>
#include <vector>

namespace volume {

template <class Batch, class Keys>
class BatchAdapter final : public FolderBatch {
public:
    BatchAdapter(const std::string& volumePath, const std::u16string& folderPath) : _batch(volumePath, folderPath) {}

    bool open(std::string& error) override { return _batch.open(error); }
    void expectVolume(const VolumeStamp& stamp) override { _batch.expectVolume(stamp); }
    bool volumeChanged() const override { return _batch.volumeChanged(); }
    bool folderMissing() const override { return _batch.folderMissing(); }
    bool deleteFile(const std::u16string& name, std::string& error) override { return _batch.deleteFile(name, error); }
    bool renameFile(const std::u16string& oldName, const std::u16string& newName, std::string& error) override
    {
        return _batch.renameFile(oldName, newName, error);
    }
    bool findFile(const std::u16string& name, FileKey& key, uint64_t& size, std::string& error) override
    {
        key = FileKey();
        typename Keys::Key found;
        if (!_batch.findFile(name, found, error))
            return false;
        size = Keys::sizeOf(found);
        Keys::put(key, std::move(found));
        return true;
    }
    bool deleteEntry(const FileKey& key, std::string& error, bool& missing) override
    {
        missing = false;
        const typename Keys::Key* own = Keys::of(key);
        if (!own) {
            error = Keys::kForeignKey;
            return false;
        }
        return Keys::remove(_batch, *own, error, missing);
    }
    bool renameEntry(const FileKey& key, const std::u16string& newName, FileKey& renamed, std::string& error,
                     bool& missing) override
    {
        missing = false;
        renamed = FileKey();
        const typename Keys::Key* own = Keys::of(key);
        if (!own) {
            error = Keys::kForeignKey;
            return false;
        }
        typename Keys::Key after;
        if (!Keys::rename(_batch, *own, newName, after, error, missing))
            return false;
        Keys::put(renamed, std::move(after));
        return true;
    }
    void writeDirectoryOnReorderOnly() override { Keys::writeDirectoryOnReorderOnly(_batch); }
    void writeFolderAsCopy() override { _batch.writeFolderAsCopy(); }
    bool finish(std::string& error) override { return _batch.finish(error); }
    bool wroteInPlace(std::string* reason) const override
    {
        if (reason)
            *reason = _batch.inPlaceReason();
        return _batch.wroteInPlace();
    }
    bool reorder(const std::vector<OrderItem>& order, std::string& error) override
    {
        return Keys::reorder(_batch, order, error);
    }
    void close() override { _batch.close(); }

private:
    Batch _batch;
};

template <class Reader, class Files>
class ReaderAdapter final : public FolderReader {
public:
    ReaderAdapter(const std::string& volumePath, const std::u16string& folderPath) : _reader(volumePath, folderPath) {}

    bool open(std::string& error) override { return _reader.open(error); }
    std::unique_ptr<OpenedFile> openFile(const std::u16string& name, std::string& error) override
    {
        auto opened = std::make_unique<Opened>();
        if (!_reader.openFile(name, opened->file, error))
            return nullptr;
        Files::describe(opened->file, *opened);
        return opened;
    }
    bool read(const OpenedFile& file, uint64_t offset, uint8_t* buffer, size_t length, size_t& got,
              std::string& error) override
    {
        // Every file this reader hands out is one of its own.
        return _reader.read(static_cast<const Opened&>(file).file, offset, buffer, length, got, error);
    }
    void close() override { _reader.close(); }

private:
    struct Opened final : OpenedFile {
        typename Reader::File file;
    };
    Reader _reader;
};

} // namespace volume
