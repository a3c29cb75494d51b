/*
 * Opens a file first and then checks the opened handle rather than the path, so that the file
 * checked is the file handed out. openOwnedFile asks ownedByThisUser only when ownOnly is set. A
 * handle it returns belongs to the caller, who must close it.
 */
#include "platform/windows/win32_files.h"

#include "platform/windows/win32_text.h"

#include <windows.h>
#include <aclapi.h>

#include <vector>

namespace platform {

bool ownedByThisUser(void* handle)
{
    // owner points into descriptor, so descriptor is freed only after the last comparison.
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(static_cast<HANDLE>(handle), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                          nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    bool mine = false;
    HANDLE token = nullptr;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        // The first call only asks how many bytes the answer takes, as the length of a SID varies.
        DWORD needed = 0;
        ::GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
        std::vector<unsigned char> user(needed ? needed : 1);
        if (needed && ::GetTokenInformation(token, TokenUser, user.data(), needed, &needed))
            mine = ::EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid);
        if (!mine) {
            // An elevated administrator's new files belong to the Administrators group.
            SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
            PSID admins = nullptr;
            BOOL member = FALSE;
            if (::AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0,
                                           0, 0, &admins)) {
                // The group's ownership counts only while membership is enabled in the token,
                // which it is not for an administrator without elevation.
                mine = ::EqualSid(owner, admins) && ::CheckTokenMembership(nullptr, admins, &member) && member;
                ::FreeSid(admins);
            }
        }
        ::CloseHandle(token);
    }
    ::LocalFree(descriptor);
    return mine;
}

void* openOwnedFile(const std::string& path, unsigned long access, unsigned long disposition, std::string& error,
                    bool ownOnly)
{
    // The flag opens a link itself instead of its target, so that the attribute check below can
    // see and refuse it.
    const HANDLE h = ::CreateFileW(widePath(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // Building the message may change the last error, which callers read, so the code is kept
        // and set again.
        const DWORD code = ::GetLastError();
        error = path + ": " + systemMessage(code);
        ::SetLastError(code);
        return INVALID_HANDLE_VALUE;
    }
    BY_HANDLE_FILE_INFORMATION info {};
    const bool regular = ::GetFileInformationByHandle(h, &info)
        && !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
        && ::GetFileType(h) == FILE_TYPE_DISK;
    if (!regular || (ownOnly && !ownedByThisUser(h))) {
        // A refusal has no system error of its own. ERROR_ACCESS_DENIED is set after closing, so
        // that callers find a fitting code.
        error = path + (!regular ? ": not a regular file" : ": not a file of this user");
        ::CloseHandle(h);
        ::SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

} // namespace platform
