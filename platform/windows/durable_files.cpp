// Durable files on Windows: written through a temporary file that is flushed
// (FlushFileBuffers) and then renamed over the target with MOVEFILE_WRITE_THROUGH, which
// returns only once the rename is on the disk. Files are never opened through a reparse point.
#include "platform/durable_files.h"

#include "platform/windows/win32_files.h"
#include "platform/windows/win32_text.h"

#include <windows.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace platform {
namespace {

// Returns false so that a failing function can return its result. The default code is read at the
// call: nothing that may change the last error can stand between the failed system call and this
// one.
bool failed(std::string& error, const std::string& what, const std::string& path, DWORD code = ::GetLastError())
{
    error = what + " " + path + ": " + systemMessage(code);
    return false;
}

bool writeAllAt(HANDLE h, uint64_t offset, const uint8_t* bytes, size_t length)
{
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    if (!::SetFilePointerEx(h, at, nullptr, FILE_BEGIN))
        return false;
    for (size_t done = 0; done < length;) {
        // WriteFile takes a 32-bit count, so long data goes in pieces of at most 1 GiB: 2.5 GiB
        // becomes 1, 1 and 0.5.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(length - done, 1u << 30));
        DWORD n = 0;
        if (!::WriteFile(h, bytes + done, chunk, &n, nullptr))
            return false;
        // A write that succeeds with no bytes would repeat forever, so it becomes an error with a
        // code the caller can report.
        if (n == 0) {
            ::SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace

// Works from the top down, since CreateDirectoryW makes only the last part of a path: E:/Music/New
// skips E:, then creates E:/Music and E:/Music/New. Folders that exist already are kept as they
// are.
bool makePrivateDirectories(const std::string& path, std::string& error)
{
    if (path.empty()) {
        error = "no folder given";
        return false;
    }
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/' && path[at] != '\\')
            continue;
        const std::string part = path.substr(0, at);
        if (part.size() == 2 && part[1] == ':')
            continue;   // a drive
        if (!::CreateDirectoryW(widePath(part).c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
            return failed(error, "cannot create folder", part);
    }
    return true;
}

bool isPrivateDirectory(const std::string& path, std::string& error)
{
    // Backup semantics let CreateFileW open a folder. Opening a reparse point itself shows its
    // attribute below, where a followed link would show its target's. READ_CONTROL lets
    // ownedByThisUser read the owner.
    const HANDLE h = ::CreateFileW(widePath(path).c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return failed(error, "cannot find folder", path);
    BY_HANDLE_FILE_INFORMATION info {};
    const bool ok = ::GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        && !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && ownedByThisUser(h);
    ::CloseHandle(h);
    if (!ok)
        error = path + " is not a folder of this user that only this user may change; it is not used";
    return ok;
}

// Until the rename, path keeps its old content, so an earlier failure costs only the temporary
// file. One path must not be written twice at the same time, because both calls would use the same
// temporary name.
bool writeFileDurably(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error)
{
    const std::string temporary = path + ".part";
    // A leftover (or planted) temporary file is removed, never written through.
    if (!::DeleteFileW(widePath(temporary).c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND)
        return failed(error, "cannot remove", temporary);
    // CREATE_NEW fails if the name has come back since the deletion, and share mode 0 keeps others
    // from opening the file while it is written.
    const HANDLE h = ::CreateFileW(widePath(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return failed(error, "cannot create", temporary);
    // The flush comes before the rename, so that the data is on the disk before the final name
    // leads to it.
    const bool written = writeAllAt(h, 0, bytes.data(), bytes.size()) && ::FlushFileBuffers(h);
    // Closing and deleting may change the last error, so the code is kept first.
    const DWORD code = ::GetLastError();
    ::CloseHandle(h);
    if (!written) {
        ::DeleteFileW(widePath(temporary).c_str());
        return failed(error, "cannot write", temporary, code);
    }
    if (!::MoveFileExW(widePath(temporary).c_str(), widePath(path).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        failed(error, "cannot rename", temporary);
        ::DeleteFileW(widePath(temporary).c_str());
        return false;
    }
    return true;
}

// Overwrites length bytes in place in an existing file of this user. There is no temporary file
// here: a write that breaks off can leave some of the new bytes behind.
bool patchFileDurably(const std::string& path, uint64_t offset, const uint8_t* bytes, size_t length,
                      std::string& error)
{
    const HANDLE h = openOwnedFile(path, GENERIC_WRITE, OPEN_EXISTING, error, true);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = writeAllAt(h, offset, bytes, length) && ::FlushFileBuffers(h);
    if (!ok)
        failed(error, "cannot write", path);
    ::CloseHandle(h);
    return ok;
}

// A file that is not there, or whose folder is not there, counts as removed.
bool removeFileDurably(const std::string& path, std::string& error)
{
    if (!::DeleteFileW(widePath(path).c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND
        && ::GetLastError() != ERROR_PATH_NOT_FOUND)
        return failed(error, "cannot remove", path);
    return true;
}

// A maxBytes of 0 means no limit. Reaching the limit is no error, so a longer file comes back cut.
// After a failed read, bytes holds what came before it.
bool readFileBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& error, size_t maxBytes)
{
    bytes.clear();
    const HANDLE h = openOwnedFile(path, GENERIC_READ, OPEN_EXISTING, error, true);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    uint8_t buffer[65536];
    for (;;) {
        size_t want = sizeof buffer;
        // With maxBytes 100000, full reads ask for 65536 and then 34464 bytes, after which want is
        // 0 and the loop ends.
        if (maxBytes)
            want = std::min(want, maxBytes - bytes.size());
        if (want == 0)
            break;
        DWORD n = 0;
        if (!::ReadFile(h, buffer, static_cast<DWORD>(want), &n, nullptr)) {
            failed(error, "cannot read", path);
            ::CloseHandle(h);
            return false;
        }
        if (n == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::CloseHandle(h);
    return true;
}

// Returns bare names, sorted because the system's order depends on the file system. A folder that
// cannot be listed gives an empty list, just like one without matches.
std::vector<std::string> listFilesEndingIn(const std::string& dir, const std::string& suffix)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    const HANDLE h = ::FindFirstFileW(widePath(dir + "\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::string name = narrowPath(found.cFileName);
        // The name must be longer than the suffix, so a file called just .part is not listed for
        // .part. Upper and lower case count as different.
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name.size() > suffix.size()
            && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            names.push_back(name);
    } while (::FindNextFileW(h, &found));
    ::FindClose(h);
    std::sort(names.begin(), names.end());
    return names;
}

namespace {
// The final path of what handle h names, without the "\\?\" prefix; empty on failure.
std::string finalPath(HANDLE h)
{
    wchar_t buffer[32768];
    const DWORD n = ::GetFinalPathNameByHandleW(h, buffer, 32768, FILE_NAME_NORMALIZED);
    // When the buffer is too small the call returns the size it needs, so a large n is a failure
    // too.
    if (n == 0 || n >= 32768)
        return {};
    std::wstring path(buffer, n);
    // The UNC form is tested first because it also begins with the shorter prefix:
    // \\?\UNC\server\share becomes \\server\share, and \\?\E:\Music becomes E:\Music.
    if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0)
        path = L"\\\\" + path.substr(8);
    else if (path.compare(0, 4, L"\\\\?\\") == 0)
        path = path.substr(4);
    return narrowPath(path);
}
} // namespace

// Follows links, unlike openOwnedFile, and gives the path of the file they lead to; empty when
// that is a folder or a device or cannot be opened.
std::string regularFileRealPath(const std::string& path)
{
    const HANDLE h = ::CreateFileW(widePath(path).c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return {};
    BY_HANDLE_FILE_INFORMATION info {};
    std::string real;
    if (::GetFileInformationByHandle(h, &info) && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        && ::GetFileType(h) == FILE_TYPE_DISK)
        real = finalPath(h);
    ::CloseHandle(h);
    return real;
}

// Takes folders too, through backup semantics, and gives back path unchanged when it cannot be
// opened or resolved.
std::string resolvedPath(const std::string& path)
{
    const HANDLE h = ::CreateFileW(widePath(path).c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return path;
    const std::string real = finalPath(h);
    ::CloseHandle(h);
    return real.empty() ? path : real;
}

long processId()
{
    return static_cast<long>(::GetCurrentProcessId());
}

namespace {
// While locksMutex is free, each entry in the map has an open handle and at least one holder.
struct HeldLock {
    HANDLE handle = INVALID_HANDLE_VALUE;
    int holders = 0;
};
std::mutex locksMutex;
// Keyed by the path as spelled, so lockFile and unlockFile must be given the same string. The
// caller must hold locksMutex.
std::map<std::string, HeldLock>& heldLocks()
{
    static std::map<std::string, HeldLock> locks;
    return locks;
}
} // namespace

// Locks for the whole process and counts further calls: after two lockFile calls the first
// unlockFile keeps the lock and the second ends it.
bool lockFile(const std::string& path, bool& busy, std::string& error)
{
    busy = false;
    std::lock_guard<std::mutex> guard(locksMutex);
    HeldLock& held = heldLocks()[path];
    // A second LockFileEx through another handle would fail even within this process, so the lock
    // already held is shared by counting.
    if (held.holders > 0) {
        ++held.holders;
        return true;
    }
    const HANDLE h = openOwnedFile(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, error, true);
    if (h == INVALID_HANDLE_VALUE) {
        // The lookup above has already inserted an entry; left in place it would have no handle.
        heldLocks().erase(path);
        return false;
    }
    // Offset 0 with the greatest length covers the file whatever its size, even when empty. The
    // call must not wait, because locksMutex is held meanwhile.
    OVERLAPPED whole {};
    if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
        const DWORD code = ::GetLastError();
        busy = code == ERROR_LOCK_VIOLATION || code == ERROR_SHARING_VIOLATION;
        failed(error, busy ? "another process holds" : "cannot lock", path, code);
        ::CloseHandle(h);
        heldLocks().erase(path);
        return false;
    }
    held.handle = h;
    held.holders = 1;
    return true;
}

void unlockFile(const std::string& path)
{
    std::lock_guard<std::mutex> guard(locksMutex);
    auto it = heldLocks().find(path);
    // A path without an entry is ignored; otherwise the handle stays open while holders remain.
    if (it == heldLocks().end() || --it->second.holders > 0)
        return;
    ::CloseHandle(it->second.handle);   // lets go of the lock; the file stays for the next holder
    heldLocks().erase(it);
}

} // namespace platform
