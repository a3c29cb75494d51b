// Reading ranges of files of one folder, for tags, leftovers and copies out of the volume.
#include "exfat/exfat_ops.h"
#include "exfat/folder.h"
#include "exfat/volume.h"
#include "platform/codepage.h"

#include <algorithm>

namespace exfat {

// Only keeps the paths. The volume is opened by the first openFile, so errors show up there.
FolderReader::FolderReader(const std::string& volumePath, const std::u16string& folderPath)
    : _volumePath(volumePath)
    , _folderPath(folderPath)
{
}

FolderReader::~FolderReader() = default;

// Opens once and does nothing on later calls. Volume and folder are built in locals and moved into
// the members only when all steps succeeded, so a failed attempt can be repeated.
bool FolderReader::open(std::string& error)
{
    if (_closed) {
        error = "the reader was closed";
        return false;
    }
    if (_folder)
        return true;
    auto volume = std::make_unique<Volume>();
    std::unique_ptr<Folder> folder;
    if (!volume->open(_volumePath, false, error) || !volume->loadVolumeEntries(error)
        || !openFolder(*volume, _folderPath, folder, error))
        return false;
    _volume = std::move(volume);
    _folder = std::move(folder);
    return true;
}

bool FolderReader::openFile(const std::u16string& name, File& file, std::string& error)
{
    file = File();
    if (!open(error))
        return false;
    const EntrySet* set = _folder->find(*_volume, name, true, error);
    if (!set)
        return false;
    file.size = set->dataLength;
    file.validLength = set->validDataLength;
    file.lastModified = set->lastModified;
    file.lastModified10ms = set->lastModified10ms;
    file.lastModifiedUtcOffset = set->lastModifiedUtcOffset;
    if (!_volume->allocationClusters(set->firstCluster, set->validDataLength, set->noFatChain(), file.clusters,
                                     error)) {
        file.clusters.clear();
        error = "the clusters of \"" + platform::toUtf8(name) + "\" cannot be followed: " + error;
        return false;
    }
    return true;
}

// Needs a File filled by openFile on this reader. On success got can be smaller than length near
// the end of the file; after a failure it tells how many bytes had been read before.
bool FolderReader::read(const File& file, uint64_t offset, uint8_t* buffer, size_t length, size_t& got,
                        std::string& error)
{
    got = 0;
    if (!_folder) {
        error = "the volume is not open";
        return false;
    }
    // At or past the end is a success with no bytes. It also keeps the subtraction below from
    // wrapping.
    if (offset >= file.size)
        return true;
    length = static_cast<size_t>(std::min<uint64_t>(length, file.size - offset));
    const uint64_t cs = _volume->clusterBytes();
    // The clusters must cover the valid length, rounded up: 5,000 valid bytes in clusters of 4,096
    // need two. This keeps the indexing below within the list.
    if (cs == 0 || (file.validLength + cs - 1) / cs > file.clusters.size()) {
        error = "the file was not opened";
        return false;
    }
    while (got < length) {
        const uint64_t at = offset + got;
        if (at >= file.validLength) {
            // Allocated but never written: reads as zeros.
            std::fill(buffer + got, buffer + length, 0);
            got = length;
            break;
        }
        // Clusters that follow each other on the volume are read in one request.
        const size_t index = static_cast<size_t>(at / cs);
        const uint64_t within = at % cs;
        size_t run = 1;
        while (index + run < file.clusters.size() && file.clusters[index + run] == file.clusters[index] + run
               && run * cs - within < length - got)
            ++run;
        const uint64_t valid = file.validLength - at;
        // Stops at the end of the run, of the request or of the valid data, whichever comes first;
        // the next pass takes up from there.
        const size_t piece = static_cast<size_t>(std::min<uint64_t>({run * cs - within, length - got, valid}));
        if (!_volume->readAt(_volume->clusterOffset(file.clusters[index]) + within, buffer + got, piece)) {
            error = "reading from " + _volumePath + " failed";
            return false;
        }
        got += piece;
    }
    return true;
}

// Final: once closed, the reader refuses to open again, and read fails because the folder is gone.
void FolderReader::close()
{
    _folder.reset();
    _volume.reset();
    _closed = true;
}

} // namespace exfat
