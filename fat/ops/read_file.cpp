// Reading files on a volume the system has not mounted.
#include "fat/fat_file_ops.h"
#include "fat/le_bytes.h"
#include "fat/ops/folder_session.h"
#include "fat/ops/volume_journal.h"
#include "fat/volume_access.h"
#include "platform/codepage.h"

#include <algorithm>

namespace fatops {

FolderReader::FolderReader(const std::string& volumePath, const std::u16string& folderPath)
    : _session(std::make_unique<FolderSession>(volumePath, folderPath, true))
{
}

// Defined here, where FolderSession and VolumeJournal are complete types, as the unique_ptr
// members need for deletion.
FolderReader::~FolderReader() = default;

// Can be called repeatedly, and openFile does so each time; after close() it fails for good,
// because the session is gone.
bool FolderReader::open(std::string& error)
{
    if (!_session) {
        error = "the reader was closed";
        return false;
    }
    if (!_session->open(error))
        return false;
    // The journal refers to the session's volume, so one instance serves until close(). Here it is
    // used for reading only.
    if (!_reader)
        _reader = std::make_unique<VolumeJournal>(_session->volume());
    return true;
}

bool FolderReader::openFile(const std::u16string& name, File& file, std::string& error)
{
    // Clears what an earlier call left, so a failure before the lookup succeeds leaves no stale
    // size or clusters.
    file = File();
    if (!open(error))
        return false;
    const std::string quoted = "\"" + platform::toUtf8(name) + "\"";
    const fat::ScannedEntry* entry = _session->findItem(name, true, error);
    if (!entry)
        return false;
    const uint8_t* record = entry->record.data();
    file.size = fat::loadLe32(record + fat::dirent::FileSize);
    file.writeDate = fat::loadLe16(record + fat::dirent::WrtDate);
    file.writeTime = fat::loadLe16(record + fat::dirent::WrtTime);
    // An empty file has no data to locate, so its first cluster is not looked at and the cluster
    // list stays empty.
    if (file.size == 0)
        return true;
    CVolumeAccess& volume = _session->volume();
    const uint64_t cs = volume.clusterSize();
    // Rounded up: 5000 bytes in 4096-byte clusters need 2. A shorter chain is an error, a longer
    // one is cut to this length below.
    const uint64_t needed = (file.size + cs - 1) / cs;
    if (!volume.chainClusters(fat::firstClusterOf(record), file.clusters) || file.clusters.size() < needed) {
        // The size stays set while the list is empty, so a later read() with this File is refused.
        file.clusters.clear();
        error = "the cluster chain of " + quoted + " is broken";
        return false;
    }
    file.clusters.resize(static_cast<size_t>(needed));
    return true;
}

bool FolderReader::read(const File& file, uint64_t offset, uint8_t* buffer, size_t length, size_t& got,
                        std::string& error)
{
    got = 0;
    if (!_reader || !_session) {
        error = "the volume is not open";
        return false;
    }
    // Reading at or past the end succeeds with got 0. It also keeps the subtraction below from
    // wrapping.
    if (offset >= file.size)
        return true;
    length = static_cast<size_t>(std::min<uint64_t>(length, file.size - offset));
    const uint64_t cs = _session->volume().clusterSize();
    // Guarantees a cluster for every byte up to file.size, so the index in the loop stays in
    // range.
    if (cs == 0 || (file.size + cs - 1) / cs > file.clusters.size()) {
        error = "the file was not opened";
        return false;
    }
    // Clusters that follow each other on the volume are read in one go.
    while (got < length) {
        // With 4096-byte clusters 10, 11, 20, offset 1000 and length 10000, the first pass has
        // index 0, within 1000 and run 2, and reads 7192 bytes. The second starts at index 2 and
        // reads the remaining 2808.
        const size_t index = static_cast<size_t>((offset + got) / cs);
        const uint64_t within = (offset + got) % cs;
        size_t run = 1;
        while (index + run < file.clusters.size() && file.clusters[index + run] == file.clusters[index] + run
               && run * cs - within < length - got)
            ++run;
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(run * cs - within, length - got));
        if (!_reader->readAt(_session->volume().clusterOffset(file.clusters[index]) + within, buffer + got, piece)) {
            // got keeps the bytes of the pieces already read, which stand at the front of buffer.
            error = _reader->error();
            return false;
        }
        got += piece;
    }
    return true;
}

void FolderReader::close()
{
    // The journal goes first, since it holds a reference to the volume the session provides.
    _reader.reset();
    _session.reset();
}

bool readFile(const std::string& volumePath, const std::u16string& folderPath, const std::u16string& name,
              std::vector<uint8_t>& data, std::string& error)
{
    data.clear();
    FolderReader reader(volumePath, folderPath);
    FolderReader::File file;
    if (!reader.openFile(name, file, error))
        return false;
    // The whole file is held in memory. data receives it only on success and is empty after a
    // failure.
    std::vector<uint8_t> bytes(file.size);
    size_t got = 0;
    if (!reader.read(file, 0, bytes.data(), bytes.size(), got, error)) {
        error = "reading \"" + platform::toUtf8(name) + "\" failed: " + error;
        return false;
    }
    bytes.resize(got);
    data = std::move(bytes);
    return true;
}

} // namespace fatops
