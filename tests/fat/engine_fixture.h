#pragma once
// Helpers for engine tests: where clusters lie in an image, raw directory records, captured
// engine diagnostics and a device that fails on demand.
#include "fat/volume_access.h"
#include "support/fat_image.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace enginetest {

// Geometry read straight from an image's boot sector (independently of the engine).
struct ImageGeometry {
    uint32_t bytesPerSector = 0, sectorsPerCluster = 0, reservedSectors = 0, numFats = 0, sectorsPerFat = 0,
             rootCluster = 0;
    uint64_t clusterOffset(uint32_t cluster) const;
    uint32_t clusterBytes() const { return bytesPerSector * sectorsPerCluster; }
    uint64_t fatOffset(uint32_t copy) const;
};
ImageGeometry readGeometry(const std::string& img);
// FAT entry of a cluster in the first copy; setFatEntry writes every copy.
uint32_t fatEntry(const std::string& img, uint32_t cluster);
void setFatEntry(const std::string& img, uint32_t cluster, uint32_t value);
// The clusters of a chain, following the first FAT copy.
std::vector<uint32_t> chainOf(const std::string& img, uint32_t first);
// All bytes of a directory chain.
std::vector<uint8_t> directoryBytes(const std::string& img, uint32_t firstCluster);
// First cluster of a folder given by a '/'-path (empty: root), found through mtools-free raw reads.
uint32_t folderCluster(const std::string& img, const std::string& path);

// 32-byte records for writing damaged directories by hand.
std::vector<uint8_t> shortRecord(const std::string& name11, uint8_t attr, uint32_t cluster = 0, uint32_t size = 0);
// The long-name pieces for name (ASCII) belonging to the short name name11, in stored order.
std::vector<uint8_t> longNamePieces(const std::u16string& name, const std::string& name11);

// Writes a new folder (a '/'-path of ASCII components, e.g. "/Big") of `files` empty files
// straight into the image, file i named longName(i) with the 8.3 name shortName(i) (11 bytes):
// adding thousands of files with mtools is quadratic. The chain takes the first free clusters
// behind the folder's own; FSInfo's free count becomes "unknown". False (with a message on
// standard error) when the names need more than a FAT folder's 65,536 records.
bool writeFolderDirectly(const std::string& img, const std::string& folder, int files,
                         const std::function<std::u16string(int)>& longName,
                         const std::function<std::string(int)>& shortName);

// Collects the engine's diagnostics for the lifetime of the object.
class DiagnosticCapture {
public:
    DiagnosticCapture();
    ~DiagnosticCapture();
    const std::string& text() const { return _text; }
    bool contains(const std::string& s) const { return _text.find(s) != std::string::npos; }

private:
    std::string _text;
};

// The system's device with every call passed through; tests and benchmarks override the calls
// they watch or break.
class ForwardingDevice : public platform::VolumeDevice {
public:
    ForwardingDevice() : _inner(platform::createSystemVolumeDevice()) {}
    bool open(const std::string& path, bool readOnly) override { return _inner->open(path, readOnly); }
    bool dismount() override { return _inner->dismount(); }
    bool lock() override { return _inner->lock(); }
    bool sectorSize(uint32_t& bytes) override { return _inner->sectorSize(bytes); }
    uint64_t size() const override { return _inner->size(); }
    bool seek(uint64_t offset) override { return _inner->seek(offset); }
    bool read(void* buffer, size_t length) override { return _inner->read(buffer, length); }
    bool write(const void* buffer, size_t length) override { return _inner->write(buffer, length); }
    bool flush() override { return _inner->flush(); }
    void close() override { _inner->close(); }
    bool isOpen() const override { return _inner->isOpen(); }
    uint32_t lastError() const override { return _error ? _error : _inner->lastError(); }
    std::string failureDetail() const override { return _inner->failureDetail(); }
    unsigned partition() const override { return _inner->partition(); }

protected:
    // Makes the call fail with code as its error.
    bool failWith(uint32_t code)
    {
        _error = code;
        return false;
    }

private:
    std::unique_ptr<platform::VolumeDevice> _inner;
    uint32_t _error = 0;
};

// What a CountingDevice saw: openings, and transfers (each one request to the medium) with
// their bytes.
struct TransferCounts {
    int opens = 0;
    uint64_t reads = 0;
    uint64_t writes = 0;
    uint64_t bytesRead = 0;
    uint64_t bytesWritten = 0;
    uint64_t requests() const { return reads + writes; }
};

// The system's device, counting into counts (kept by reference).
class CountingDevice : public ForwardingDevice {
public:
    explicit CountingDevice(TransferCounts& counts) : _counts(counts) {}
    bool open(const std::string& path, bool readOnly) override
    {
        ++_counts.opens;
        return ForwardingDevice::open(path, readOnly);
    }
    bool read(void* buffer, size_t length) override
    {
        ++_counts.reads;
        _counts.bytesRead += length;
        return ForwardingDevice::read(buffer, length);
    }
    bool write(const void* buffer, size_t length) override
    {
        ++_counts.writes;
        _counts.bytesWritten += length;
        return ForwardingDevice::write(buffer, length);
    }

private:
    TransferCounts& _counts;
};

// Prints the counts as the benchmarks report them: openings, bytes and requests read and written.
void printTransferCounts(const TransferCounts& counts);

// Drops the page cache of a file, as the kernel drops a block device's cache on its last close.
void dropPageCache(const std::string& path);

// A CountingDevice that drops the image's page cache when it closes, so that every opening
// reads from the medium again (for benchmarks).
class UncachedCountingDevice : public CountingDevice {
public:
    explicit UncachedCountingDevice(TransferCounts& counts) : CountingDevice(counts) {}
    ~UncachedCountingDevice() override { close(); }
    bool open(const std::string& path, bool readOnly) override;
    void close() override;

private:
    std::string _path;
};

// Wraps the system device; write number failWrite (1-based) fails with EIO, and a lock
// can be refused.
struct FaultPlan {
    int failWrite = 0;
    bool refuseLock = false;
    int writes = 0;          // counted writes so far
};
// Installs a device factory that applies plan (kept by reference) until the object dies.
class FaultyDeviceScope {
public:
    explicit FaultyDeviceScope(FaultPlan& plan);
    ~FaultyDeviceScope();
};

std::vector<std::string> names(const std::vector<std::string>& listing);

} // namespace enginetest
