/*
 * Unmounts a file system and mounts it again with the options it had. The MountEntry has to be
 * read while the file system is still mounted, since mountinfo lists only current mounts. Failures
 * return false with errno's value in error.
 */
#include "platform/mount_control.h"

#include <cerrno>
#include <sys/mount.h>

namespace platform {

bool unmountFileSystem(const std::string& mountPoint, int& error)
{
    // Flags of 0 mean neither a forced nor a lazy unmount: a file system in use fails with EBUSY
    // and stays mounted.
    if (::umount2(mountPoint.c_str(), 0) != 0) {
        error = errno;
        return false;
    }
    return true;
}

// Mount options "rw,nosuid,relatime" with super options "rw,uid=1000" give MS_NOSUID | MS_RELATIME
// and the data "uid=1000". Names not in the table, such as rw, add no flag.
void mountArguments(const MountEntry& was, unsigned long& flags, std::string& data)
{
    static const struct {
        const char* name;
        unsigned long flag;
    } kFlags[] = {
        {"ro", MS_RDONLY},         {"nosuid", MS_NOSUID},         {"nodev", MS_NODEV},
        {"noexec", MS_NOEXEC},     {"sync", MS_SYNCHRONOUS},      {"dirsync", MS_DIRSYNC},
        {"noatime", MS_NOATIME},   {"nodiratime", MS_NODIRATIME}, {"relatime", MS_RELATIME},
        {"strictatime", MS_STRICTATIME}, {"lazytime", MS_LAZYTIME}, {"nosymfollow", 256 /* MS_NOSYMFOLLOW */},
    };
    flags = 0;
    for (const std::string& option : splitNonEmpty(was.mountOptions, ',')) {
        for (const auto& f : kFlags) {
            if (option == f.name)
                flags |= f.flag;
        }
    }
    // The super options repeat rw/ro, which the flags carry; the rest is the file system's.
    data.clear();
    for (const std::string& option : splitNonEmpty(was.superOptions, ',')) {
        if (option == "rw" || option == "ro")
            continue;
        if (!data.empty())
            data += ',';
        data += option;
    }
}

bool mountAgain(const MountEntry& was, const std::string& devicePath, int& error)
{
    unsigned long flags = 0;
    std::string data;
    mountArguments(was, flags, data);
    if (::mount(devicePath.c_str(), was.mountPoint.c_str(), was.fsType.c_str(), flags,
                data.empty() ? nullptr : data.c_str())
        != 0) {
        error = errno;
        return false;
    }
    return true;
}

} // namespace platform
