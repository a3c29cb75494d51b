#pragma once
// Helpers for the file-operation tests: images, UTF-8/UTF-16 names, fsck and mtools checks.
#include "support/fat_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace opstest {

std::u16string u16(const std::string& utf8);

// Deterministic content of a given length, different per seed.
std::string content(size_t length, unsigned seed);

// Clusters in use as fsck.fat reports them ("N files, USED/TOTAL clusters").
long usedClusters(const std::string& img);
// The FSInfo sector's free count.
uint32_t fsInfoFreeCount(const std::string& img);
void setFsInfoFreeCount(const std::string& img, uint32_t count);
// The FSInfo sector's next-free hint (the cluster allocated last).
void setFsInfoNextFree(const std::string& img, uint32_t cluster);
// The whole image, for comparing it before and after.
std::string imageBytes(const std::string& img);
// Small FAT32 image with 512-byte clusters (the smallest size mkfs.fat makes FAT32 of).
constexpr uint64_t kSmallImage = 40ull << 20;
// The folder's cluster chain as mshowfat prints it, e.g. "<3-4>".
std::string chainText(const std::string& img, const std::string& path);

// Expects fsck.fat -n clean and every listed file readable by mtools.
void expectHealthy(const std::string& img, const std::string& dir);

} // namespace opstest

namespace opstest {

// The FAT layouts the operations are run on (mkfsArgs may name another FAT type with -F).
struct ImageFormat {
    const char* name;
    std::vector<std::string> mkfsArgs;
    uint64_t sizeBytes;
    bool fsInfo = true;   // FAT32 keeps a free count; FAT12/16 have none
};
const std::vector<ImageFormat>& imageFormats();

} // namespace opstest

namespace opstest {

// A test on a fresh small image (512-byte clusters) at `img`, with the engine's diagnostics
// silenced. Derived fixtures fill the image in their SetUp after calling this one.
class ImageTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    testsupport::TempDir dir;
    std::string img;
};

// Copies 100 songs with distinct contents into the existing folder dir of img with one mcopy:
// upper- and lower-case 8.3 names, long names and Chinese names in turn. Returns their names.
std::vector<std::string> putHundredSongs(const std::string& img, const std::string& dir);

} // namespace opstest
