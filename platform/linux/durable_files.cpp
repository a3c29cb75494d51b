/*
 * Carries out file changes so that they reach the disk before success is reported.
 * writeFileDurably, patchFileDurably and removeFileDurably share the same helpers: writeAll for
 * the bytes, syncDirectory for the folder entry and failed for the message. New contents go
 * through write, sync, rename and folder sync in that order, while a patch changes no folder entry
 * and syncs the file alone. The remaining functions only read, list or resolve, or create folders
 * without syncing them.
 */
#include "platform/durable_files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Reads errno, so it has to run before close, unlink or another call that may change it. It
// returns false so that callers can return its result directly.
bool failed(std::string& error, const std::string& what, const std::string& path)
{
    error = what + " " + path + ": " + std::strerror(errno);
    return false;
}

// "/a/b" gives "/a", "/a" gives "/", and a bare name gives ".", so the result can always be opened
// as a folder.
std::string parentOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A rename or unlink changes the folder, not the file, so syncing the file alone would not make
// the new entry survive a power cut.
bool syncDirectory(const std::string& dir, std::string& error)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return failed(error, "cannot open folder", dir);
    const bool ok = ::fsync(fd) == 0;
    if (!ok)
        failed(error, "cannot sync folder", dir);
    ::close(fd);
    return ok;
}

// pwrite may write less than asked, so this goes on from done until all is written. The
// descriptor's own position is not used.
bool writeAll(int fd, const uint8_t* bytes, size_t length, uint64_t offset)
{
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pwrite(fd, bytes + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno; EIO gives failed a reason to print.
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool makePrivateDirectories(const std::string& path, std::string& error)
{
    if (path.empty()) {
        error = "no folder given";
        return false;
    }
    // Creates one level at a time: "/a/b" makes "/a" at index 2 and "/a/b" at the end. Starting at
    // 1 skips the leading slash, which would give an empty name.
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/')
            continue;
        const std::string part = path.substr(0, at);
        // A level that already exists is accepted and keeps its own permissions; 0700 applies only
        // to those created here.
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return failed(error, "cannot create folder", part);
    }
    return true;
}

bool writeFileDurably(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error)
{
    const std::string temporary = path + ".part";
    // Never through a link planted at the temporary's place; the rename replaces a link at path
    // itself instead of writing through it.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return failed(error, "cannot create", temporary);
    // The sync must come before the rename. Otherwise a crash could leave path naming a file whose
    // bytes never reached the disk.
    if (!writeAll(fd, bytes.data(), bytes.size(), 0) || ::fsync(fd) != 0) {
        failed(error, "cannot write", temporary);
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    }
    ::close(fd);
    // rename swaps the entry in one step, so a reader opening path finds either the old file or
    // the whole new one. It works only within one file system, which is why the temporary lies
    // beside path.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        failed(error, "cannot rename", temporary);
        ::unlink(temporary.c_str());
        return false;
    }
    // When only this step fails the result is false although path already holds the new bytes.
    return syncDirectory(parentOf(path), error);
}

// Unlike writeFileDurably this is not atomic: a crash midway can leave part of the new bytes in
// place. The file is neither created nor truncated.
bool patchFileDurably(const std::string& path, uint64_t offset, const uint8_t* bytes, size_t length,
                      std::string& error)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return failed(error, "cannot open", path);
    const bool ok = writeAll(fd, bytes, length, offset) && ::fsync(fd) == 0;
    if (!ok)
        failed(error, "cannot write", path);
    ::close(fd);
    return ok;
}

bool removeFileDurably(const std::string& path, std::string& error)
{
    // A file that is already gone counts as removed, and the folder is still synced, so a repeated
    // call can complete an earlier removal.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return failed(error, "cannot remove", path);
    return syncDirectory(parentOf(path), error);
}

bool readFileBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& error, size_t maxBytes)
{
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return failed(error, "cannot open", path);
    uint8_t buffer[65536];
    for (;;) {
        size_t want = sizeof buffer;
        // With maxBytes 100000 and full reads, want is 65536, then 34464, then 0, which ends the
        // loop. The subtraction cannot wrap, because no read exceeds what was left.
        if (maxBytes)
            want = std::min(want, maxBytes - bytes.size());
        if (want == 0)
            break;
        const ssize_t n = ::read(fd, buffer, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            failed(error, "cannot read", path);
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return true;
}

std::vector<std::string> listFilesEndingIn(const std::string& dir, const std::string& suffix)
{
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return names;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        // The strict comparison leaves out a file whose whole name is the suffix.
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            names.push_back(name);
    }
    ::closedir(d);
    // readdir gives no fixed order, so sorting makes the result repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

std::string regularFileRealPath(const std::string& path)
{
    struct stat st {};
    // stat follows links, so a link to a regular file qualifies and realpath then yields its
    // target.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

long processId()
{
    return static_cast<long>(::getpid());
}

} // namespace platform
