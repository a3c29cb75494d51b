/*
 * Reads and patches FAT32 images through raw byte access, so that tests can set up and check
 * on-disk state without the engine under test. Each lookup starts from the geometry in the boot
 * sector; a chain is then followed through the first FAT copy, and a path is walked one folder at
 * a time through the bytes of such chains. Record builders feed the bulk folder writer, which lays
 * out directory data, links clusters and adjusts the free count itself. The rest hooks into the
 * engine's log sink and device factory for the lifetime of a scope object, and measures transfers
 * with the page cache emptied on close.
 */
#include "engine_fixture.h"

#include "fat/fat_log.h"
#include "fat/le_bytes.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <gtest/gtest.h>

using namespace testsupport;

namespace enginetest {

// Cluster numbers start at 2, so cluster must be at least 2 or the unsigned subtraction wraps.
// With 32 reserved sectors, two FATs of 1000 sectors, one sector per cluster and 512-byte sectors,
// cluster 5 lies at (32 + 2000 + 3) * 512 = 1041920. The sums are widened to 64 bits because byte
// offsets in large images exceed 32.
uint64_t ImageGeometry::clusterOffset(uint32_t cluster) const
{
    return (static_cast<uint64_t>(reservedSectors) + static_cast<uint64_t>(numFats) * sectorsPerFat
            + static_cast<uint64_t>(cluster - 2) * sectorsPerCluster)
        * bytesPerSector;
}

uint64_t ImageGeometry::fatOffset(uint32_t copy) const
{
    return (static_cast<uint64_t>(reservedSectors) + static_cast<uint64_t>(copy) * sectorsPerFat) * bytesPerSector;
}

ImageGeometry readGeometry(const std::string& img)
{
    auto b = readBytesAt(img, 0, 512);
    ImageGeometry g;
    g.bytesPerSector = fat::loadLe16(&b[11]);
    g.sectorsPerCluster = b[13];
    g.reservedSectors = fat::loadLe16(&b[14]);
    g.numFats = b[16];
    g.sectorsPerFat = fat::loadLe32(&b[36]);
    g.rootCluster = fat::loadLe32(&b[44]);
    return g;
}

uint32_t fatEntry(const std::string& img, uint32_t cluster)
{
    auto g = readGeometry(img);
    auto b = readBytesAt(img, g.fatOffset(0) + cluster * 4ull, 4);
    // The top four bits of a FAT32 entry are reserved and not part of the cluster number, so they
    // are masked off before anything compares the value.
    return fat::loadLe32(b.data()) & 0x0FFFFFFF;
}

void setFatEntry(const std::string& img, uint32_t cluster, uint32_t value)
{
    auto g = readGeometry(img);
    std::vector<uint8_t> b(4);
    fat::storeLe32(b.data(), value);
    // Updating the copies together keeps them identical; fsck.fat reports FATs that differ.
    for (uint32_t copy = 0; copy < g.numFats; ++copy)
        writeBytesAt(img, g.fatOffset(copy) + cluster * 4ull, b);
}

std::vector<uint32_t> chainOf(const std::string& img, uint32_t first)
{
    std::vector<uint32_t> chain;
    uint32_t c = first;
    // Free (0) and reserved (1) values end the walk, as do the bad-cluster mark 0x0FFFFFF7 and the
    // end-of-chain marks above it. The length cap stops a chain that loops back on itself. A first
    // cluster of 0 gives an empty chain.
    while (c >= 2 && c < 0x0FFFFFF7 && chain.size() < 100000) {
        chain.push_back(c);
        c = fatEntry(img, c);
    }
    return chain;
}

std::vector<uint8_t> directoryBytes(const std::string& img, uint32_t firstCluster)
{
    auto g = readGeometry(img);
    std::vector<uint8_t> bytes;
    for (uint32_t c : chainOf(img, firstCluster)) {
        auto part = readBytesAt(img, g.clusterOffset(c), g.clusterBytes());
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return bytes;
}

uint32_t folderCluster(const std::string& img, const std::string& path)
{
    uint32_t cluster = readGeometry(img).rootCluster;
    size_t pos = 0;
    while (pos < path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos)
            end = path.size();
        std::string component = path.substr(pos, end - pos);
        pos = end + 1;
        // A leading or doubled slash yields an empty component, so "/Big" and "Big" name the same
        // folder.
        if (component.empty())
            continue;
        // Short-name match on the upper-case 8.3 form: enough for the ASCII folder names of tests.
        std::string want(11, ' ');
        for (size_t i = 0; i < component.size() && i < 8; ++i)
            want[i] = static_cast<char>(toupper(static_cast<unsigned char>(component[i])));
        auto dir = directoryBytes(img, cluster);
        uint32_t found = 0;
        // A first byte of 0 marks the end of the used records, so nothing behind it is looked at.
        for (size_t off = 0; off + 32 <= dir.size() && dir[off] != 0; off += 32) {
            const uint8_t* r = &dir[off];
            // Skips long-name pieces (attribute 0x0F), deleted records (first byte 0xE5) and
            // whatever lacks the directory bit 0x10. Long-name pieces must be tested by the whole
            // attribute, since they hold name text where a short record holds its name.
            if ((r[11] & 0x3F) == 0x0F || r[0] == 0xE5 || !(r[11] & 0x10))
                continue;
            if (std::string(reinterpret_cast<const char*>(r), 11) == want) {
                // The first cluster is stored in two halves, the high 16 bits at offset 20 and the
                // low 16 at offset 26.
                found = static_cast<uint32_t>(fat::loadLe16(r + 20)) << 16 | fat::loadLe16(r + 26);
                break;
            }
        }
        if (!found) {
            ADD_FAILURE() << "folder " << component << " not found in image";
            return 0;
        }
        cluster = found;
    }
    return cluster;
}

std::vector<uint8_t> shortRecord(const std::string& name11, uint8_t attr, uint32_t cluster, uint32_t size)
{
    std::vector<uint8_t> r(32, 0);
    // The name is given without a dot and padded to 11 bytes, as in "FIRST   MP3"; a shorter one
    // is filled with spaces and a longer one is cut.
    for (size_t i = 0; i < 11; ++i)
        r[i] = i < name11.size() ? static_cast<uint8_t>(name11[i]) : ' ';
    r[11] = attr;
    fat::storeLe16(&r[20], static_cast<uint16_t>(cluster >> 16));
    fat::storeLe16(&r[26], static_cast<uint16_t>(cluster & 0xFFFF));
    fat::storeLe32(&r[28], size);
    return r;
}

std::vector<uint8_t> longNamePieces(const std::u16string& name, const std::string& name11)
{
    uint8_t sum = 0;
    // The checksum ties the pieces to their short record: rotate the sum right by one bit, then
    // add the next byte. It reads 11 bytes, so name11 must have at least that many.
    for (size_t i = 0; i < 11; ++i)
        sum = static_cast<uint8_t>(((sum & 1) ? 0x80 : 0) + (sum >> 1) + static_cast<uint8_t>(name11[i]));
    const size_t n = (name.size() + 12) / 13;
    // Each piece holds 13 UTF-16 units. A name of 18 units takes two pieces: unit 18 becomes the
    // terminating zero and units 19 to 25 stay 0xFFFF. A name that fills its pieces exactly has no
    // terminator.
    std::vector<char16_t> units(n * 13, 0xFFFF);
    for (size_t i = 0; i < name.size(); ++i)
        units[i] = name[i];
    if (name.size() < n * 13)
        units[name.size()] = 0;
    std::vector<uint8_t> out;
    static const size_t pos[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (size_t k = 0; k < n; ++k) {
        const size_t order = n - k; // stored from the last piece to the first
        std::vector<uint8_t> r(32, 0);
        // The piece stored first carries the highest number plus the flag 0x40, so two pieces are
        // numbered 0x42 and 0x01.
        r[0] = static_cast<uint8_t>(order | (k == 0 ? 0x40 : 0));
        r[11] = 0x0F;
        r[13] = sum;
        for (size_t j = 0; j < 13; ++j)
            fat::storeLe16(&r[pos[j]], units[(order - 1) * 13 + j]);
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

bool writeFolderDirectly(const std::string& img, const std::string& folder, int files,
                         const std::function<std::u16string(int)>& longName,
                         const std::function<std::string(int)>& shortName)
{
    makeDir(img, folder);
    const auto g = readGeometry(img);
    const uint32_t first = folderCluster(img, folder);
    std::vector<uint8_t> dir = directoryBytes(img, first);
    dir.resize(64); // "." and ".."
    for (int i = 0; i < files; ++i) {
        auto pieces = longNamePieces(longName(i), shortName(i));
        auto record = shortRecord(shortName(i), 0x20);
        dir.insert(dir.end(), pieces.begin(), pieces.end());
        dir.insert(dir.end(), record.begin(), record.end());
    }
    // One record stays reserved for the zero end marker, so 65535 used records is the most
    // accepted. With three records per file, 21844 files make 65534 and pass, while 21845 make
    // 65537 and are refused.
    if (dir.size() / 32 >= 65536) {
        std::fprintf(stderr, "%d files need %zu records; a FAT folder holds at most 65536\n", files, dir.size() / 32);
        return false;
    }
    const uint32_t cb = g.clusterBytes();
    // Rounds up to at least one byte more than the data, so zeroed space always follows the last
    // record. With 512-byte clusters, 64 bytes take one cluster, but exactly 512 bytes take two.
    const uint32_t clusters = static_cast<uint32_t>((dir.size() + cb) / cb);
    dir.resize(static_cast<size_t>(clusters) * cb, 0);
    std::vector<uint32_t> chain{first};
    for (uint32_t c = first + 1; chain.size() < clusters; ++c)
        if (fatEntry(img, c) == 0)
            chain.push_back(c);
    for (size_t k = 0; k < chain.size(); ++k) {
        setFatEntry(img, chain[k], k + 1 < chain.size() ? chain[k + 1] : 0x0FFFFFFF);
        writeBytesAt(img, g.clusterOffset(chain[k]),
                     std::vector<uint8_t>(dir.begin() + k * cb, dir.begin() + (k + 1) * cb));
    }
    // The free count no longer holds; "unknown" is what the format allows for that.
    const auto boot = readBytesAt(img, 0, 512);
    const uint32_t fsInfoSector = fat::loadLe16(boot.data() + 48);
    writeBytesAt(img, static_cast<uint64_t>(fsInfoSector) * g.bytesPerSector + 488, std::vector<uint8_t>(4, 0xFF));
    return true;
}

DiagnosticCapture::DiagnosticCapture()
{
    // The sink holds this, so it must be removed before _text goes away; the destructor body does
    // that ahead of member destruction.
    fatlog::setSink([this](const std::string& s) { _text += s; });
}

DiagnosticCapture::~DiagnosticCapture()
{
    fatlog::setSink(nullptr);
}

namespace {

class FaultyDevice : public ForwardingDevice {
public:
    explicit FaultyDevice(FaultPlan& plan) : _plan(plan) {}
    bool lock() override { return _plan.refuseLock ? failWith(EBUSY) : ForwardingDevice::lock(); }
    bool write(const void* buffer, size_t length) override
    {
        // The count lives in the plan, so it carries on across devices made by the same factory.
        // Exactly one write fails, without reaching the medium; later ones pass again. With
        // failWrite at 0 no write matches.
        if (++_plan.writes == _plan.failWrite)
            return failWith(EIO);
        return ForwardingDevice::write(buffer, length);
    }

private:
    FaultPlan& _plan;
};

} // namespace

FaultyDeviceScope::FaultyDeviceScope(FaultPlan& plan)
{
    // The factory keeps a reference to plan, so the plan must outlive this scope and the devices
    // created in it.
    CVolumeAccess::setDeviceFactory([&plan] { return std::make_unique<FaultyDevice>(plan); });
}

FaultyDeviceScope::~FaultyDeviceScope()
{
    CVolumeAccess::setDeviceFactory(nullptr);
}

void printTransferCounts(const TransferCounts& counts)
{
    std::printf("device opens:   %10d\n", counts.opens);
    std::printf("bytes read:     %10.1f MiB in %llu reads\n", counts.bytesRead / double(1 << 20),
                static_cast<unsigned long long>(counts.reads));
    std::printf("bytes written:  %10.1f MiB in %llu writes\n", counts.bytesWritten / double(1 << 20),
                static_cast<unsigned long long>(counts.writes));
}

void dropPageCache(const std::string& path)
{
    // A file that cannot be opened is skipped silently, since this only affects timing. In the
    // posix_fadvise call, a length of 0 means up to the end of the file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

bool UncachedCountingDevice::open(const std::string& path, bool readOnly)
{
    _path = path;
    return CountingDevice::open(path, readOnly);
}

void UncachedCountingDevice::close()
{
    // The destructor closes too, so a second close must do nothing. The cache is dropped only
    // after the device has closed.
    if (!isOpen())
        return;
    CountingDevice::close();
    dropPageCache(_path);
}

} // namespace enginetest
