/*
 * Fills a DriveIdentity by asking the system about the root of a drive letter; identity is left
 * untouched until the volume has answered.
 */
#include "platform/windows/drive_identity.h"

#include "platform/windows/win32_text.h"

#include <windows.h>

namespace platform {

bool driveIdentity(const std::string& mountPoint, DriveIdentity& identity)
{
    if (mountPoint.size() < 2 || mountPoint[1] != ':')
        return false;
    // The system wants the root with a closing backslash, so E:/ and E:\Music are both cut to E:
    // and given one.
    const std::wstring root = widePath(mountPoint.substr(0, 2)) + L"\\";
    wchar_t label[MAX_PATH + 1];
    wchar_t fileSystem[MAX_PATH + 1];
    DWORD serial = 0;
    if (!::GetVolumeInformationW(root.c_str(), label, MAX_PATH + 1, &serial, nullptr, nullptr, fileSystem,
                                 MAX_PATH + 1))
        return false;
    identity.label = std::u16string(label, label + wcslen(label));
    identity.serialNumber = serial;
    identity.fileSystem = narrowPath(fileSystem);
    ULARGE_INTEGER total {};
    identity.size = ::GetDiskFreeSpaceExW(root.c_str(), nullptr, &total, nullptr) ? total.QuadPart : 0;
    identity.removable = ::GetDriveTypeW(root.c_str()) == DRIVE_REMOVABLE;
    return true;
}

} // namespace platform
