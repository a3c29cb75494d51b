// Loop devices from sysfs: /sys/block/loopN/loop/backing_file names the image (readable by
// every user), /sys/block/loopN/dev and its partitions' dev files give the device numbers.
#include "platform/loop_devices.h"

#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace platform {
namespace {

// A file that is missing or unreadable gives an empty string, which callers here take as no
// backing file or no device number.
std::string firstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Splits at the colon, so "7:3" becomes makedev(7, 3). std::stoul throws on text that doesn't
// start with a number or is out of range; the catch turns that into false, with number left as it
// was.
bool deviceNumber(const std::string& devFile, dev_t& number)
{
    const std::string text = firstLine(devFile);
    const size_t colon = text.find(':');
    if (colon == std::string::npos)
        return false;
    try {
        number = makedev(std::stoul(text.substr(0, colon)), std::stoul(text.substr(colon + 1)));
    } catch (...) {
        return false;
    }
    return true;
}

std::vector<std::string> entriesOf(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d))
            names.emplace_back(e->d_name);
        ::closedir(d);
    }
    return names;
}

} // namespace

// Compares device and inode numbers instead of paths, so an image attached under another name or
// through a hard link is still found. The result is empty when fd is not a regular file.
std::vector<LoopDevice> loopDevicesBackedBy(int fd)
{
    std::vector<LoopDevice> found;
    struct stat image {};
    if (::fstat(fd, &image) != 0 || !S_ISREG(image.st_mode))
        return found;
    const std::string sysBlock = "/sys/block/";
    for (const std::string& name : entriesOf(sysBlock)) {
        if (name.compare(0, 4, "loop") != 0)
            continue;
        const std::string base = sysBlock + name;
        const std::string backing = firstLine(base + "/loop/backing_file");
        struct stat st {};
        if (backing.empty() || ::stat(backing.c_str(), &st) != 0 || st.st_dev != image.st_dev
            || st.st_ino != image.st_ino)
            continue;
        LoopDevice loop;
        loop.path = "/dev/" + name;
        if (!deviceNumber(base + "/dev", loop.number))
            continue;
        for (const std::string& part : entriesOf(base)) {
            dev_t number = 0;
            // Under loop0 an entry such as loop0p1 counts as a partition; the name must be longer
            // than the device's own, and its dev file must parse.
            if (part.compare(0, name.size(), name) == 0 && part.size() > name.size()
                && deviceNumber(base + "/" + part + "/dev", number))
                loop.partitions.push_back(number);
        }
        found.push_back(std::move(loop));
    }
    return found;
}

} // namespace platform
