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
    const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kPrivateMode);
    if (fd < 0) {
        error = path + ": " + (errno == ELOOP ? std::string("is a symbolic link") : std::strerror(errno));
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (ownOnly && st.st_uid != ::geteuid())) {
        error = path + (ownOnly ? ": not a file of this user" : ": not a regular file");
        ::close(fd);
        return -1;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0)
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

int openPrivateFileForAppend(const std::string& path, std::string& error)
{
    return openRegularFile(path, O_WRONLY | O_APPEND | O_CREAT, error);
}

bool makePrivateFile(const std::string& path, std::string& error)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateMode);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    if (errno == EEXIST)
        return true;
    error = path + ": " + std::strerror(errno);
    return false;
}

} // namespace platform
