// Other mount namespaces' mounts of a block device, from /proc/PID/mountinfo (readable by every
// user, unlike /proc/PID/ns/mnt, which only tells this user's own processes apart).
#include "platform/mount_namespaces.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sys/stat.h>

namespace platform {
namespace {

// Records the peer groups of the parent mount, not of the mount itself, because an unmount
// propagates through the mount it sits on. When the parent is not in the list, the groups keep
// their defaults.
std::vector<CardMount> mountsOf(dev_t device, const std::string& mountinfo)
{
    const std::vector<MountEntry> mounts = readMounts(mountinfo);
    std::vector<CardMount> found;
    for (const MountEntry& mount : mounts) {
        if (mount.device != device)
            continue;
        CardMount card;
        card.id = mount.id;
        card.mountPoint = mount.mountPoint;
        for (const MountEntry& parent : mounts) {
            if (parent.id == mount.parentId) {
                card.parentShared = parent.sharedGroup;
                card.parentMaster = parent.masterGroup;
            }
        }
        found.push_back(std::move(card));
    }
    return found;
}

// The process ids under procDir, lowest first.
std::vector<pid_t> processIds(const std::string& procDir)
{
    std::vector<pid_t> ids;
    DIR* dir = ::opendir(procDir.c_str());
    if (!dir)
        return ids;
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long id = std::strtol(entry->d_name, &end, 10);
        // The whole name must be a positive number, which drops entries such as "self" and
        // "meminfo".
        if (id > 0 && end && *end == '\0')
            ids.push_back(static_cast<pid_t>(id));
    }
    ::closedir(dir);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The namespace's inode, 0 when this user may not look.
ino_t namespaceOf(const std::string& processDir)
{
    struct stat st {};
    return ::stat((processDir + "/ns/mnt").c_str(), &st) == 0 ? st.st_ino : 0;
}

std::string programName(const std::string& processDir)
{
    std::ifstream in(processDir + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

} // namespace

// Works out which mounts in there survive an unmount of those in here, by following propagation
// from the parents' peer groups. If a parent here shares group 5, a parent there with master 5 and
// shared 9 is reached, which adds 9, and then so are the slaves of 9. A mount on a private parent
// is left.
std::vector<CardMount> mountsAnUnmountLeaves(const std::vector<CardMount>& here, const std::vector<CardMount>& there)
{
    std::set<long> ownIds, reached;
    for (const CardMount& mount : here) {
        ownIds.insert(mount.id);
        if (mount.parentShared)
            reached.insert(mount.parentShared);
    }
    // A slave's own peer group passes what it receives on to its slaves in turn.
    for (bool grew = true; grew;) {
        // A slave may be listed before the group that feeds it, so passes repeat until one adds
        // nothing. Each further pass needs a newly inserted group, so the loop ends.
        grew = false;
        for (const CardMount& mount : there) {
            if (mount.parentShared && mount.parentMaster && reached.count(mount.parentMaster)
                && reached.insert(mount.parentShared).second)
                grew = true;
        }
    }
    std::vector<CardMount> left;
    for (const CardMount& mount : there) {
        // Group 0 means none and is kept out of reached by the checks above, so a parent without
        // groups can't match here.
        if (ownIds.count(mount.id) || reached.count(mount.parentShared) || reached.count(mount.parentMaster))
            continue;
        if (std::none_of(left.begin(), left.end(), [&](const CardMount& m) { return m.id == mount.id; }))
            left.push_back(mount);
    }
    return left;
}

// Processes are visited in ascending order, so each mount is reported with the lowest process id
// it was seen in.
std::vector<OtherNamespaceMount> mountsLeftElsewhere(dev_t device, const std::string& procDir)
{
    const std::vector<CardMount> here = mountsOf(device, procDir + "/self/mountinfo");
    const ino_t ownNamespace = namespaceOf(procDir + "/self");
    std::vector<CardMount> there;
    std::vector<pid_t> seenBy;   // the process each of there was first seen in
    std::set<ino_t> namespacesRead;
    for (pid_t pid : processIds(procDir)) {
        const std::string processDir = procDir + "/" + std::to_string(pid);
        const ino_t ns = namespaceOf(processDir);
        // When the namespace can't be read (0), the process is still examined; the mount id checks
        // then remove repeats and this namespace's own mounts.
        if (ns != 0 && (ns == ownNamespace || !namespacesRead.insert(ns).second))
            continue;   // this namespace, or one read already
        for (CardMount& mount : mountsOf(device, processDir + "/mountinfo")) {
            if (std::any_of(there.begin(), there.end(), [&](const CardMount& m) { return m.id == mount.id; }))
                continue;
            // there and seenBy grow together, so one index serves both.
            there.push_back(std::move(mount));
            seenBy.push_back(pid);
        }
    }
    std::vector<OtherNamespaceMount> left;
    for (const CardMount& mount : mountsAnUnmountLeaves(here, there)) {
        // The search can't miss, because mountsAnUnmountLeaves returns copies of entries of there.
        const size_t at = static_cast<size_t>(
            std::find_if(there.begin(), there.end(), [&](const CardMount& m) { return m.id == mount.id; }) - there.begin());
        OtherNamespaceMount other;
        other.pid = seenBy[at];
        // Empty if the process has ended meanwhile.
        other.program = programName(procDir + "/" + std::to_string(other.pid));
        other.mountPoint = mount.mountPoint;
        left.push_back(std::move(other));
    }
    return left;
}

} // namespace platform
