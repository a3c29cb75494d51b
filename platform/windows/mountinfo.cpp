// Mounted file systems on Windows: one per drive letter that holds a volume. A drive's mount
// point reads "E:/" (the form Qt gives paths in), its source is the volume path "\\.\E:", its
// device number the letter's place in the alphabet (A = 1), and its type the system's file-system
// name in the Linux driver's words ("vfat" for FAT12/16/32, "exfat", "ntfs"), so that the code
// above this layer tells file systems apart the same way on both systems. A removable drive's
// mount options hold "removable".
#include "platform/mountinfo.h"

#include "platform/windows/win32_text.h"
#include "platform/windows/win32_volume_device.h"

#include <windows.h>

#include <cctype>

namespace platform {
namespace {

std::string driverName(const std::wstring& systemName)
{
    std::string name;
    for (wchar_t c : systemName)
        name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c < 0x80 ? c : '?'))));
    if (name == "fat" || name == "fat12" || name == "fat16" || name == "fat32")
        return "vfat";
    return name;
}

// The drive letter a path starts with ("E:/Music", "e:\\"), upper case; 0 when none.
char driveOf(const std::string& path)
{
    if (path.size() < 2 || path[1] != ':' || !std::isalpha(static_cast<unsigned char>(path[0])))
        return 0;
    return static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
}

} // namespace

std::vector<MountEntry> readMounts(const std::string&)
{
    std::vector<MountEntry> mounts;
    wchar_t drives[512];
    const DWORD n = ::GetLogicalDriveStringsW(511, drives);
    if (n == 0 || n > 511)
        return mounts;
    for (const wchar_t* root = drives; *root; root += wcslen(root) + 1) {
        const UINT type = ::GetDriveTypeW(root);
        if (type == DRIVE_NO_ROOT_DIR || type == DRIVE_UNKNOWN)
            continue;
        wchar_t label[MAX_PATH + 1];
        wchar_t fileSystem[MAX_PATH + 1];
        DWORD serial = 0;
        DWORD flags = 0;
        // A card reader without a card has no volume: nothing is mounted there.
        if (!::GetVolumeInformationW(root, label, MAX_PATH + 1, &serial, nullptr, &flags, fileSystem, MAX_PATH + 1))
            continue;
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(root[0])));
        MountEntry mount;
        mount.device = static_cast<dev_t>(letter - 'A' + 1);
        mount.root = "/";
        mount.mountPoint = std::string(1, letter) + ":/";
        mount.fsType = driverName(fileSystem);
        mount.mountOptions = (flags & FILE_READ_ONLY_VOLUME) ? "ro" : "rw";
        if (type == DRIVE_REMOVABLE)
            mount.mountOptions += ",removable";
        if (type == DRIVE_REMOVABLE || type == DRIVE_FIXED)
            mount.source = volumePathOfDrive(static_cast<char16_t>(letter));
        mounts.push_back(mount);
    }
    return mounts;
}

bool isBlockDeviceMounted(dev_t devNumber, std::string* mountPoint, const std::string& mountinfo)
{
    for (const MountEntry& mount : readMounts(mountinfo)) {
        if (mount.device == devNumber) {
            if (mountPoint)
                *mountPoint = mount.mountPoint;
            return true;
        }
    }
    return false;
}

bool blockDeviceOfMount(const MountEntry& mount, dev_t& device, std::string& devicePath)
{
    if (mount.source.empty())
        return false;
    device = mount.device;
    devicePath = mount.source;
    return true;
}

bool mountHolding(const std::string& path, MountEntry& mount, const std::string& mountinfo)
{
    const char letter = driveOf(path);
    if (!letter)
        return false;
    for (const MountEntry& m : readMounts(mountinfo)) {
        if (driveOf(m.mountPoint) == letter) {
            mount = m;
            return true;
        }
    }
    return false;
}

} // namespace platform
