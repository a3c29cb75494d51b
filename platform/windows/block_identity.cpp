// Write protection of a drive's volume on Windows (a card with its lock switch set, a read-only
// volume): what GetVolumeInformationW says of \\.\E:'s drive.
#include "platform/block_identity.h"

#include "platform/windows/win32_text.h"

#include <windows.h>

namespace platform {

bool isReadOnlyBlockDevice(const std::string& path, const std::string&)
{
    // "\\.\E:" names drive E:.
    if (path.size() != 6 || path.compare(0, 4, "\\\\.\\") != 0 || path[5] != ':')
        return false;
    const std::wstring root = widePath(path.substr(4, 2)) + L"\\";
    DWORD flags = 0;
    return ::GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)
        && (flags & FILE_READ_ONLY_VOLUME);
}

} // namespace platform
