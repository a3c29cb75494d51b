#pragma once
// What holds the clusters of an exFAT volume: the root folder's chain, the allocation bitmap,
// the up-case table, and the allocation of every file and folder in every folder. Read once for
// the deletions of a batch; a cluster that something else holds must not be freed with a file
// (a duplicate cluster between two files, in the same folder or in any other).
#include <cstdint>
#include <string>
#include <vector>

namespace exfat {

class Volume;
struct Folder;

class OtherAllocations {
public:
    // Reads every folder of the volume, each no further than a folder can be long (one whose
    // clusters cannot be told is passed over); `own` is taken as its working copy holds it.
    bool build(Volume& volume, const Folder& own, std::string& error);
    // The name of what else holds one of the clusters (sorted), else empty. A file of the own
    // folder with self's first cluster and data length is the file itself: passed over once.
    std::string holderOf(const std::vector<uint32_t>& sorted, uint32_t selfFirst, uint64_t selfLength) const;

private:
    struct Holder {
        std::string name;
        bool inOwnFolder = false;
        uint32_t firstCluster = 0;
        uint64_t dataLength = 0;
    };
    struct Run {
        uint32_t first;
        uint32_t count;
        size_t holder;
    };
    void add(Volume& volume, uint32_t first, uint64_t length, bool contiguous, Holder holder);
    void addChain(const std::vector<uint32_t>& clusters, size_t holder);

    std::vector<Holder> _holders;
    std::vector<Run> _runs;
};

} // namespace exfat
