/*
 * Opens regular files and reads or appends to them, with failures told as a text. The append and
 * read helpers both go through openRegularFile, which leaves errno set on failure so that
 * readPrivateFile can tell a missing file from a real error.
 */
#include "platform/private_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr mode_t kPrivateMode = 0600;

} // namespace

// Opens without following a final symbolic link and without blocking on a FIFO, then checks
// that what was opened is a regular file (of this user, with ownOnly).
int openRegularFile(const std::string& path, int flags, std::string& error, bool ownOnly)
{
    // The mode counts only where flags holds O_CREAT, and the umask can narrow it further.
    const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kPrivateMode);
    if (fd < 0) {
        const int code = errno;
        error = path + ": " + (code == ELOOP ? std::string("is a symbolic link") : std::strerror(code));
        // Building the text may change errno, and readPrivateFile tests it after the return.
        errno = code;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (ownOnly && st.st_uid != ::geteuid())) {
        error = path + (ownOnly ? ": not a file of this user" : ": not a regular file");
        ::close(fd);
        // fstat may have succeeded, so errno is set here; a stale ENOENT would make
        // readPrivateFile take the refused file for a missing one.
        errno = EINVAL;
        return -1;
    }
    const int status = ::fcntl(fd, F_GETFL);
    // Non-blocking mode was wanted for the open alone.
    if (status >= 0)
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

int openPrivateFileForAppend(const std::string& path, std::string& error)
{
    return openRegularFile(path, O_WRONLY | O_APPEND | O_CREAT, error);
}

bool readPrivateFile(const std::string& path, std::string& bytes, std::string& error)
{
    bytes.clear();
    std::string why;
    const int fd = openRegularFile(path, O_RDONLY, why);
    if (fd < 0) {
        // A missing file counts as an empty one: true, with bytes empty and error untouched.
        if (errno == ENOENT)
            return true;
        error = why;
        return false;
    }
    char buffer[65536];
    ssize_t n = 0;
    // An interrupted read is tried again; 0 ends the loop at the end of the file, any other error
    // ends it with n below 0.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            bytes.append(buffer, static_cast<size_t>(n));
    const bool ok = n == 0;
    if (!ok)
        error = path + ": " + std::strerror(errno);
    ::close(fd);
    return ok;
}

} // namespace platform
