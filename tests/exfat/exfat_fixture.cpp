/*
 * Builds a test's exFAT image and gives access to it, as raw bytes of the host file or as the
 * engine lists it. A test calls makeImage first, which sets the _img path that imageBytes and
 * patchImage work on. SetUp skips the test on a host that cannot mount exFAT.
 */
#include "exfat_fixture.h"

#include "exfat/exfat_ops.h"
#include "fat/fat_log.h"
#include "platform/codepage.h"

#include <fstream>

void ExfatTest::SetUp()
{
    fatlog::setSink({});
    if (!testsupport::canMountExfat())
        GTEST_SKIP() << "exFAT images need root, a loop device and /dev/fuse";
}

std::string ExfatTest::makeImage(const std::vector<std::string>& mkfsArgs, uint64_t size)
{
    _img = _tmp.file("card.img");
    testsupport::makeExfatImage(_img, mkfsArgs, size);
    return _img;
}

std::vector<uint8_t> ExfatTest::imageBytes() const
{
    return testsupport::readHostFile(_img);
}

void ExfatTest::patchImage(uint64_t offset, const std::vector<uint8_t>& bytes) const
{
    // Opening for input and output together keeps the existing bytes; output alone would truncate
    // the image.
    std::fstream f(_img, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed assertion ends only this function, and the calling test carries on.
    ASSERT_TRUE(f.good());
}

std::u16string u16(const std::string& utf8)
{
    return platform::fromUtf8(utf8);
}

std::string u8(const std::u16string& text)
{
    return platform::toUtf8(text);
}

std::vector<std::string> listedNames(const std::string& img, const std::string& folder)
{
    std::vector<volume::FolderItem> items;
    std::string error;
    EXPECT_TRUE(exfat::listFolder(img, u16(folder), items, error)) << error;
    std::vector<std::string> names;
    for (const auto& item : items)
        names.push_back(u8(item.name) + (item.isFolder ? "/" : ""));
    return names;
}
