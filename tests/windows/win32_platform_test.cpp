// The Windows platform layer under Wine: the volume device on image files through CreateFileW,
// SetFilePointerEx, ReadFile and WriteFile; a drive's volume simulated by answering the control
// codes for an image (the order dismount-then-lock, refusals and their messages); code pages
// through MultiByteToWideChar / WideCharToMultiByte; durable files and lock files.
#include "fat/volume_access.h"
#include "platform/codepage.h"
#include "platform/durable_files.h"
#include "platform/volume_device.h"
#include "platform/windows/win32_volume_device.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kImageBytes = 1 << 20;

// A folder of its own under the system's temporary folder, removed with its files.
class TempFolder {
public:
    TempFolder()
    {
        wchar_t base[MAX_PATH + 1];
        ::GetTempPathW(MAX_PATH + 1, base);
        _path = std::wstring(base) + L"kavrin-test-" + std::to_wstring(::GetCurrentProcessId());
        ::CreateDirectoryW(_path.c_str(), nullptr);
    }
    ~TempFolder()
    {
        WIN32_FIND_DATAW found;
        const HANDLE h = ::FindFirstFileW((_path + L"\\*").c_str(), &found);
        if (h != INVALID_HANDLE_VALUE) {
            do
                ::DeleteFileW((_path + L"\\" + found.cFileName).c_str());
            while (::FindNextFileW(h, &found));
            ::FindClose(h);
        }
        ::RemoveDirectoryW(_path.c_str());
    }
    std::string file(const std::string& name) const
    {
        return platform::toUtf8(std::u16string(_path.begin(), _path.end())) + "\\" + name;
    }

private:
    std::wstring _path;
};

// An image whose first sector looks like a FAT32 boot sector of bytesPerSector-byte sectors,
// the rest zeros but for a marker at the start of every 4 KiB.
void makeImage(const std::string& path, uint16_t bytesPerSector = 512)
{
    std::vector<char> bytes(kImageBytes, 0);
    const unsigned char jump[] = {0xEB, 0x58, 0x90};
    std::memcpy(bytes.data(), jump, 3);
    std::memcpy(bytes.data() + 3, "MSWIN4.1", 8);
    bytes[11] = static_cast<char>(bytesPerSector & 0xFF);
    bytes[12] = static_cast<char>(bytesPerSector >> 8);
    std::memcpy(bytes.data() + 82, "FAT32   ", 8);
    bytes[510] = 0x55;
    bytes[511] = static_cast<char>(0xAA);
    for (size_t at = 4096; at < bytes.size(); at += 4096)
        bytes[at] = static_cast<char>(at / 4096);
    const std::u16string wide = platform::fromUtf8(path);
    const HANDLE h = ::CreateFileW(reinterpret_cast<const wchar_t*>(wide.c_str()), GENERIC_WRITE, 0, nullptr,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr));
    ::CloseHandle(h);
}

TEST(Win32VolumeDevice, ImageFileTransfersAtOffsetsWithinItsSize)
{
    TempFolder dir;
    const std::string img = dir.file("card.img");
    makeImage(img);
    auto device = platform::createSystemVolumeDevice();
    ASSERT_TRUE(device->open(img, false)) << platform::openFailure(device.get(), img);
    EXPECT_EQ(device->size(), kImageBytes);
    uint32_t sector = 0;
    ASSERT_TRUE(device->sectorSize(sector));
    EXPECT_EQ(sector, 512u);   // an image's sector size is its boot record's
    EXPECT_TRUE(device->dismount());
    EXPECT_TRUE(device->lock());

    uint8_t block[512];
    ASSERT_TRUE(device->seek(3 * 4096));
    ASSERT_TRUE(device->read(block, sizeof block));
    EXPECT_EQ(block[0], 3);
    std::memset(block, 0xA5, sizeof block);
    ASSERT_TRUE(device->seek(5 * 4096 + 512));
    ASSERT_TRUE(device->write(block, sizeof block));
    ASSERT_TRUE(device->flush());
    // Nothing is transferred past the end; a failure says why.
    ASSERT_TRUE(device->seek(kImageBytes - 256));
    EXPECT_FALSE(device->read(block, sizeof block));
    EXPECT_EQ(device->lastError(), static_cast<uint32_t>(ERROR_HANDLE_EOF));
    EXPECT_FALSE(device->write(block, sizeof block));
    EXPECT_FALSE(device->seek(kImageBytes + 1));
    device->close();

    std::ifstream in(img, std::ios::binary);   // read back beside the layer
    in.seekg(5 * 4096 + 512);
    char c = 0;
    in.get(c);
    EXPECT_EQ(static_cast<uint8_t>(c), 0xA5);
    in.seekg(5 * 4096 + 1024);
    in.get(c);
    EXPECT_EQ(c, 0);
}

TEST(Win32VolumeDevice, OneWriterOfAnImageAtATime)
{
    TempFolder dir;
    const std::string img = dir.file("card.img");
    makeImage(img);
    auto first = platform::createSystemVolumeDevice();
    auto second = platform::createSystemVolumeDevice();
    ASSERT_TRUE(first->open(img, false));
    ASSERT_TRUE(first->lock());
    ASSERT_TRUE(second->open(img, false));
    EXPECT_FALSE(second->lock());
    EXPECT_EQ(platform::classifyDeviceError(second->lastError()), platform::DeviceFailure::InUse);
    // The holder still reads and writes its image.
    uint8_t block[512];
    ASSERT_TRUE(first->seek(4096));
    EXPECT_TRUE(first->read(block, sizeof block));
    first->close();
    EXPECT_TRUE(second->lock());
}

TEST(Win32VolumeDevice, MissingImageIsToldAsMissing)
{
    TempFolder dir;
    auto device = platform::createSystemVolumeDevice();
    EXPECT_FALSE(device->open(dir.file("none.img"), false));
    EXPECT_EQ(platform::classifyDeviceError(device->lastError()), platform::DeviceFailure::Missing);
    EXPECT_NE(platform::openFailure(device.get(), dir.file("none.img")).find("none.img"), std::string::npos);
}

// Answers the control codes of a drive's volume for an image file, recording them, and refuses
// the ones it is told to.
class FakeVolumeControl final : public platform::VolumeControl {
public:
    bool isVolumePath(const std::string&) const override { return true; }
    bool control(void* handle, uint32_t code, void* out, uint32_t outSize, uint32_t& error) override
    {
        codes.push_back(code);
        if (code == refuse) {
            error = refusal;
            return false;
        }
        if (code == IOCTL_DISK_GET_LENGTH_INFO && outSize >= sizeof(GET_LENGTH_INFORMATION)) {
            LARGE_INTEGER size {};
            ::GetFileSizeEx(static_cast<HANDLE>(handle), &size);
            static_cast<GET_LENGTH_INFORMATION*>(out)->Length = size;
        } else if (code == IOCTL_DISK_GET_DRIVE_GEOMETRY_EX && outSize >= sizeof(DISK_GEOMETRY_EX)) {
            std::memset(out, 0, outSize);
            static_cast<DISK_GEOMETRY_EX*>(out)->Geometry.BytesPerSector = geometrySector;
        }
        return true;
    }
    std::vector<uint32_t> codes;
    uint32_t refuse = 0;
    uint32_t refusal = 0;
    uint32_t geometrySector = 512;
};

TEST(Win32VolumeDevice, VolumeIsDismountedThenLockedAndMeasuredByTheDrive)
{
    TempFolder dir;
    const std::string img = dir.file("volume.img");
    makeImage(img);
    FakeVolumeControl control;
    control.geometrySector = 4096;   // the drive's geometry, not the boot record, tells a volume's
    auto device = platform::createWin32VolumeDevice(control);
    ASSERT_TRUE(device->open(img, false));
    EXPECT_EQ(device->size(), kImageBytes);
    uint32_t sector = 0;
    ASSERT_TRUE(device->sectorSize(sector));
    EXPECT_EQ(sector, 4096u);
    control.codes.clear();
    EXPECT_TRUE(device->dismount());
    EXPECT_TRUE(device->lock());
    EXPECT_EQ(control.codes, (std::vector<uint32_t> {FSCTL_DISMOUNT_VOLUME, FSCTL_LOCK_VOLUME}));
}

// The engine's own opening goes through the same calls: dismount first, lock second, and a
// refused lock (no administrator rights, or a program holding a file of the drive) is told.
TEST(Win32VolumeDevice, EngineTellsWhyTheVolumeWasNotLocked)
{
    TempFolder dir;
    const std::string img = dir.file("volume.img");
    makeImage(img);
    struct Case {
        uint32_t refuse;
        uint32_t refusal;
        const char* told;
    };
    const Case cases[] = {
        {FSCTL_LOCK_VOLUME, ERROR_ACCESS_DENIED, "administrator rights"},
        {FSCTL_LOCK_VOLUME, ERROR_SHARING_VIOLATION, "a program may have a file of it open"},
        {FSCTL_DISMOUNT_VOLUME, ERROR_ACCESS_DENIED, "cannot dismount"},
    };
    for (const Case& c : cases) {
        FakeVolumeControl control;
        control.refuse = c.refuse;
        control.refusal = c.refusal;
        CVolumeAccess::setDeviceFactory([&control] { return platform::createWin32VolumeDevice(control); });
        CVolumeAccess* access = CVolumeAccess::getInstance();
        access->setVolume(img);
        EXPECT_FALSE(access->init());
        EXPECT_NE(access->failureReason().find(c.told), std::string::npos) << access->failureReason();
        EXPECT_FALSE(access->isOpen());
        std::vector<uint32_t> steps;
        for (uint32_t code : control.codes)
            if (code == FSCTL_DISMOUNT_VOLUME || code == FSCTL_LOCK_VOLUME)
                steps.push_back(code);
        if (c.refuse == FSCTL_LOCK_VOLUME)
            EXPECT_EQ(steps, (std::vector<uint32_t> {FSCTL_DISMOUNT_VOLUME, FSCTL_LOCK_VOLUME}));
        else
            EXPECT_EQ(steps, (std::vector<uint32_t> {FSCTL_DISMOUNT_VOLUME}));   // no lock after a refused dismount
        CVolumeAccess::releaseInstance();
        CVolumeAccess::setDeviceFactory({});
    }
}

TEST(Win32CodePage, ShortNamesConvertBothWays)
{
    EXPECT_EQ(platform::decodeCodePage("\xC4\xE3\xBA\xC3.MP3", "CP936"), u"你好.MP3");
    EXPECT_EQ(platform::decodeCodePage("\x82T", "CP850"), u"éT");
    // A lead byte without its second byte does not convert; escaped, it stays visible.
    EXPECT_EQ(platform::decodeCodePage("A\x81", "CP936", platform::UndecodableBytes::Escape), u"A\\x81");
    EXPECT_EQ(platform::decodeCodePage("A\x81", "CP936"), u"A\uFFFD");
    std::string bytes;
    ASSERT_TRUE(platform::encodeCodePage(u"你好", "GBK", bytes));
    EXPECT_EQ(bytes, "\xC4\xE3\xBA\xC3");
    EXPECT_FALSE(platform::encodeCodePage(u"你", "CP850", bytes));   // no best-fit stand-in
    EXPECT_TRUE(platform::isKnownCodePage("cp437"));
    EXPECT_FALSE(platform::isKnownCodePage("CP99999"));
    EXPECT_FALSE(platform::isKnownCodePage("no-such-page"));
}

TEST(Win32DurableFiles, WrittenWholePatchedReadAndLocked)
{
    TempFolder dir;
    const std::string path = dir.file("record.bin");
    std::string error;
    ASSERT_TRUE(platform::writeFileDurably(path, {1, 2, 3, 4, 5}, error)) << error;
    ASSERT_TRUE(platform::writeFileDurably(path, {9, 8, 7, 6}, error)) << error;   // replaces it
    const uint8_t patch[] = {0x55};
    ASSERT_TRUE(platform::patchFileDurably(path, 2, patch, 1, error)) << error;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(platform::readFileBytes(path, bytes, error)) << error;
    EXPECT_EQ(bytes, (std::vector<uint8_t> {9, 8, 0x55, 6}));
    ASSERT_TRUE(platform::readFileBytes(path, bytes, error, 2));
    EXPECT_EQ(bytes.size(), 2u);
    EXPECT_EQ(platform::listFilesEndingIn(dir.file("").substr(0, dir.file("").size() - 1), ".bin"),
              (std::vector<std::string> {"record.bin"}));
    ASSERT_TRUE(platform::removeFileDurably(path, error)) << error;
    EXPECT_FALSE(platform::readFileBytes(path, bytes, error));

    // A lock file: taken again in this process it counts; another handle is refused as busy.
    const std::string lockPath = dir.file("volume.lock");
    bool busy = false;
    ASSERT_TRUE(platform::lockFile(lockPath, busy, error)) << error;
    ASSERT_TRUE(platform::lockFile(lockPath, busy, error));
    const std::u16string wide = platform::fromUtf8(lockPath);
    const HANDLE other = ::CreateFileW(reinterpret_cast<const wchar_t*>(wide.c_str()), GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    OVERLAPPED whole {};
    EXPECT_FALSE(::LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole));
    platform::unlockFile(lockPath);
    EXPECT_FALSE(::LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole));
    platform::unlockFile(lockPath);   // the last holder lets go
    EXPECT_TRUE(::LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole));
    ::CloseHandle(other);
}

} // namespace
