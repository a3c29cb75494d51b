#pragma once
// exFAT images made by mkfs.exfat and filled through exfat-fuse, for the engine's tests.
#include "support/exfat_image.h"
#include "support/fat_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class ExfatTest : public ::testing::Test {
protected:
    void SetUp() override;
    // A fresh image; extra mkfs.exfat arguments as for makeExfatImage.
    std::string makeImage(const std::vector<std::string>& mkfsArgs = {}, uint64_t size = 64ull << 20);
    // Bytes of the image file, and raw access to them.
    std::vector<uint8_t> imageBytes() const;
    void patchImage(uint64_t offset, const std::vector<uint8_t>& bytes) const;

    testsupport::TempDir _tmp;
    std::string _img;
};

// The folder's items as the engine lists them (UTF-8, folders ending in '/').
std::vector<std::string> listedNames(const std::string& img, const std::string& folder);

// UTF-8 <-> UTF-16 for test names.
std::u16string u16(const std::string& utf8);
std::string u8(const std::u16string& text);

// A folder as the engine lists it, in on-disk order: names, a folder's with a trailing '/'.
std::vector<std::string> listedNames(const std::string& img, const std::string& folder);
