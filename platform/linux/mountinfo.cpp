/*
 * Parses the kernel's mountinfo text into MountEntry records and answers from them which mount
 * holds a path and whether a block device is mounted. Those queries read the text afresh on each
 * call, so an answer describes only that moment. Lines that don't parse are left out without an
 * error. A device is matched by the mount's own number and by the node named as its source, since
 * the two can differ.
 */
#include "platform/mountinfo.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {
namespace {

// mountinfo escapes space, tab, newline and backslash as \ooo.
std::string unescapeOctal(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size()) {
            const char a = s[i + 1], b = s[i + 2], c = s[i + 3];
            // A first digit of at most 3 keeps the value within one byte: \040 is 0 * 64 + 4 * 8 +
            // 0 = 32, a space. Any other backslash is copied unchanged.
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out.push_back(static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// "8:17" -> device number; false for anything else.
bool parseMajorMinor(const std::string& text, dev_t& device)
{
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size())
        return false;
    unsigned long ma = 0, mi = 0;
    try {
        size_t used = 0;
        ma = std::stoul(text.substr(0, colon), &used);
        // std::stoul stops at the first non-digit without complaint, so the count it used shows
        // whether the whole part was a number; "8:17x" is refused here.
        if (used != colon)
            return false;
        mi = std::stoul(text.substr(colon + 1), &used);
        if (used != text.size() - colon - 1)
            return false;
    } catch (...) {
        return false;
    }
    device = makedev(ma, mi);
    return true;
}

// On false the entry may be partly filled, so the caller must discard it.
bool parseMountLine(const std::string& line, MountEntry& entry)
{
    // Fields: id parent major:minor root mount-point options [optional fields...] - fstype source super-options
    const size_t sep = line.find(" - ");
    if (sep == std::string::npos)
        return false;
    // The number of optional fields varies, so the line is cut at the separator first and each
    // half is read on its own.
    std::istringstream head(line.substr(0, sep));
    std::string id, parent, majorMinor, root, point, options;
    if (!(head >> id >> parent >> majorMinor >> root >> point >> options))
        return false;
    if (!parseMajorMinor(majorMinor, entry.device))
        return false;
    entry.id = std::strtol(id.c_str(), nullptr, 10);
    entry.parentId = std::strtol(parent.c_str(), nullptr, 10);
    // Optional fields: the propagation of unmounts between mount namespaces.
    std::string tag;
    while (head >> tag) {
        if (tag.compare(0, 7, "shared:") == 0)
            entry.sharedGroup = std::strtol(tag.c_str() + 7, nullptr, 10);
        else if (tag.compare(0, 7, "master:") == 0)
            entry.masterGroup = std::strtol(tag.c_str() + 7, nullptr, 10);
    }
    std::istringstream tail(line.substr(sep + 3));
    std::string fstype, source, super;
    if (!(tail >> fstype >> source))
        return false;
    // Missing super options are no failure; the string just stays empty.
    tail >> super;
    entry.root = unescapeOctal(root);
    entry.mountPoint = unescapeOctal(point);
    entry.mountOptions = options;
    entry.fsType = unescapeOctal(fstype);
    entry.source = unescapeOctal(source);
    entry.superOptions = unescapeOctal(super);
    return true;
}

} // namespace

std::vector<MountEntry> readMounts(const std::string& mountinfo)
{
    std::vector<MountEntry> mounts;
    std::ifstream in(mountinfo);
    std::string line;
    while (std::getline(in, line)) {
        MountEntry entry;
        if (parseMountLine(line, entry))
            mounts.push_back(std::move(entry));
    }
    return mounts;
}

// Tries the source path first, then the kernel's link for the device number. The outputs are set
// only on success.
bool blockDeviceOfMount(const MountEntry& mount, dev_t& device, std::string& devicePath)
{
    struct stat st {};
    // Some file systems report an anonymous device number; the source then names the device.
    if (!mount.source.empty() && mount.source[0] == '/' && ::stat(mount.source.c_str(), &st) == 0
        && S_ISBLK(st.st_mode)) {
        device = st.st_rdev;
        devicePath = mount.source;
        return true;
    }
    // A source that is no device node here: the mount's own number, if /dev knows it as a block device.
    const std::string sysLink = "/sys/dev/block/" + std::to_string(major(mount.device)) + ":"
        + std::to_string(minor(mount.device));
    char target[4096];
    // readlink adds no terminator, so one byte is kept free for it.
    const ssize_t n = ::readlink(sysLink.c_str(), target, sizeof target - 1);
    if (n <= 0)
        return false;
    target[n] = '\0';
    std::string name(target);
    // The link's last component is the kernel's device name: a target ending in "/block/sda/sda1"
    // gives "sda1".
    name = name.substr(name.rfind('/') + 1);
    const std::string node = "/dev/" + name;
    // A node of that name must also carry the mount's number, or it is a different device.
    if (::stat(node.c_str(), &st) != 0 || !S_ISBLK(st.st_mode) || st.st_rdev != mount.device)
        return false;
    device = mount.device;
    devicePath = node;
    return true;
}

// mountPoint may be null; otherwise it receives the first match in file order.
bool isBlockDeviceMounted(dev_t devNumber, std::string* mountPoint, const std::string& mountinfo)
{
    for (const MountEntry& mount : readMounts(mountinfo)) {
        bool match = mount.device == devNumber;
        if (!match) {
            struct stat st {};
            match = !mount.source.empty() && mount.source[0] == '/' && ::stat(mount.source.c_str(), &st) == 0
                && S_ISBLK(st.st_mode) && st.st_rdev == devNumber;
        }
        if (match) {
            if (mountPoint)
                *mountPoint = mount.mountPoint;
            return true;
        }
    }
    return false;
}

// Picks the longest mount point that is a whole-component prefix of path. For "/media/card/x",
// "/media/card" wins over "/media" and "/", while "/media/car" fails because the next character is
// not a slash. The comparison is textual, so symbolic links are not resolved.
bool mountHolding(const std::string& path, MountEntry& mount, const std::string& mountinfo)
{
    size_t bestLength = 0;
    bool found = false;
    for (const MountEntry& entry : readMounts(mountinfo)) {
        const std::string& point = entry.mountPoint;
        const bool holds = point == "/"
            || (path.compare(0, point.size(), point) == 0
                && (path.size() == point.size() || path[point.size()] == '/'));
        if (!holds)
            continue;
        const size_t length = point == "/" ? 1 : point.size() + 1;
        if (length >= bestLength) {   // later mounts over the same point hide earlier ones
            bestLength = length;
            mount = entry;
            found = true;
        }
    }
    return found;
}

} // namespace platform
