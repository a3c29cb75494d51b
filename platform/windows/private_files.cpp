// Private files on Windows: the user's own profile folders are closed to other users by their
// access lists, which new files inherit; what remains is never to go through a reparse point
// and to open only regular files. The handle is handed out as a C runtime descriptor.
#include "platform/private_files.h"

#include "platform/windows/win32_files.h"
#include "platform/windows/win32_text.h"

#include <windows.h>

#include <cerrno>
#include <fcntl.h>
#include <io.h>

namespace platform {

namespace {

// O_RDONLY is 0 and cannot be tested as a bit, so reading is what remains when neither other mode
// is set. Append is handled first: without the right to write data elsewhere, the system puts each
// write at the end of the file.
DWORD accessOf(int flags)
{
    const int mode = flags & (O_RDONLY | O_WRONLY | O_RDWR);
    if (flags & O_APPEND)
        return FILE_APPEND_DATA | SYNCHRONIZE | (mode == O_RDWR ? GENERIC_READ : 0);
    return mode == O_WRONLY ? GENERIC_WRITE : mode == O_RDWR ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
}

DWORD dispositionOf(int flags)
{
    // O_EXCL counts only together with O_CREAT, and comes before O_TRUNC because a file that must
    // be new is empty anyway.
    if ((flags & O_CREAT) && (flags & O_EXCL))
        return CREATE_NEW;
    if ((flags & O_CREAT) && (flags & O_TRUNC))
        return CREATE_ALWAYS;
    if (flags & O_CREAT)
        return OPEN_ALWAYS;
    return (flags & O_TRUNC) ? TRUNCATE_EXISTING : OPEN_EXISTING;
}

// A file that openOwnedFile refuses arrives here as ERROR_ACCESS_DENIED and so becomes EACCES.
int errnoOf(DWORD code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    default:
        return EIO;
    }
}

} // namespace

// Returns a descriptor that owns the handle: closing the descriptor closes the file. On failure it
// returns -1 with both error and errno set.
int openRegularFile(const std::string& path, int flags, std::string& error, bool ownOnly)
{
    HANDLE h = openOwnedFile(path, accessOf(flags), dispositionOf(flags), error, ownOnly);
    if (h == INVALID_HANDLE_VALUE) {
        errno = errnoOf(::GetLastError());
        return -1;
    }
    // O_BINARY passes line ends through unchanged, and O_NOINHERIT keeps child processes from
    // getting the descriptor.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), (flags & (O_APPEND | O_RDONLY | O_WRONLY | O_RDWR))
                                                                      | O_BINARY | O_NOINHERIT);
    // The runtime has not taken the handle over, so it must be closed here.
    if (fd < 0) {
        error = path + ": cannot hand out the file";
        ::CloseHandle(h);
        errno = EMFILE;
        return -1;
    }
    return fd;
}

int openPrivateFileForAppend(const std::string& path, std::string& error)
{
    return openRegularFile(path, O_WRONLY | O_APPEND | O_CREAT, error);
}

// A missing file is a success with empty bytes and leaves error alone, which is why the message
// first goes into why.
bool readPrivateFile(const std::string& path, std::string& bytes, std::string& error)
{
    bytes.clear();
    std::string why;
    const HANDLE h = openOwnedFile(path, GENERIC_READ, OPEN_EXISTING, why, false);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            return true;
        error = why;
        return false;
    }
    char buffer[65536];
    DWORD n = 0;
    bool ok = true;
    // A successful read of 0 bytes is the end of the file and leaves ok true; a failed read ends
    // the loop with ok false.
    while ((ok = ::ReadFile(h, buffer, sizeof buffer, &n, nullptr)) && n > 0)
        bytes.append(buffer, n);
    if (!ok)
        error = path + ": " + systemMessage(::GetLastError());
    ::CloseHandle(h);
    return ok;
}

} // namespace platform
