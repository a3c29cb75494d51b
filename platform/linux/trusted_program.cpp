/*
 * Checks by owner and mode bits that a program, and each folder and link on the way to it, is
 * root's to change. trustedProgram walks the path from "/" one component at a time, with a queue
 * of names still to visit and the folder reached so far. A link's target goes back into the queue,
 * so its folders get the same checks. On success resolved is the path without links; on failure
 * why names the component that was refused.
 */
#include "platform/trusted_program.h"

#include "platform/mountinfo.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Writable by someone other than root: by others, or by a group that is not root's.
bool othersMayChange(const struct stat& st)
{
    return st.st_uid != 0 || (st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && st.st_gid != 0);
}

// Puts the parts in front of what is queued, so a link's target is walked before the rest of the
// path: with "x" waiting, the target "usr/bin" gives "usr", "bin", "x".
void pushComponents(std::deque<std::string>& queue, const std::string& path)
{
    const std::vector<std::string> parts = splitNonEmpty(path, '/');
    queue.insert(queue.begin(), parts.begin(), parts.end());
}

// The parent of "/usr/bin" is "/usr"; that of "/usr" and of "/" itself is "/", so ".." cannot
// climb above the root.
std::string parentOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

} // namespace

bool trustedProgram(const std::string& path, std::string& resolved, std::string& why)
{
    if (path.empty() || path[0] != '/') {
        why = "\"" + path + "\" is no absolute path";
        return false;
    }
    struct stat st {};
    if (::lstat("/", &st) != 0 || othersMayChange(st)) {
        why = "the root folder may be changed by other users";
        return false;
    }
    std::deque<std::string> queue;
    pushComponents(queue, path);
    std::string current = "/";
    int links = 0;
    while (!queue.empty()) {
        const std::string name = queue.front();
        queue.pop_front();
        if (name == ".")
            continue;
        // current holds no links, so cutting off its last name gives the real parent, a folder
        // that has passed its check already.
        if (name == "..") {
            current = parentOf(current);
            continue;
        }
        const std::string next = (current == "/" ? "" : current) + "/" + name;
        if (::lstat(next.c_str(), &st) != 0) {
            why = next + ": " + std::strerror(errno);
            return false;
        }
        // Links are judged by owner only: their mode on Linux is 0777, which othersMayChange would
        // refuse.
        if (S_ISLNK(st.st_mode)) {
            // The folder holding it is root's alone, so only the link's owner could have made it.
            if (st.st_uid != 0) {
                why = next + " is a link of another user";
                return false;
            }
            // The limit also ends links that point at each other.
            if (++links > 40) {
                why = path + ": too many links";
                return false;
            }
            char target[4096];
            const ssize_t n = ::readlink(next.c_str(), target, sizeof target - 1);
            if (n <= 0) {
                why = next + ": unreadable link";
                return false;
            }
            const std::string to(target, static_cast<size_t>(n));
            // A relative target starts from the folder that holds the link, which current still
            // names.
            if (to[0] == '/')
                current = "/";
            pushComponents(queue, to);
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            if (othersMayChange(st)) {
                why = next + " is a folder other users may change";
                return false;
            }
            current = next;
            continue;
        }
        // Something other than a folder can only be the last component.
        if (!queue.empty()) {
            why = next + " is no folder";
            return false;
        }
        if (!S_ISREG(st.st_mode) || (st.st_mode & S_IXUSR) == 0) {
            why = next + " is no executable file";
            return false;
        }
        if (othersMayChange(st)) {
            why = next + (st.st_uid != 0 ? " belongs to another user" : " may be changed by other users");
            return false;
        }
        resolved = next;
        return true;
    }
    // The names ran out on a folder, as they do for "/" or "/usr/..".
    why = path + " is a folder";
    return false;
}

} // namespace platform
