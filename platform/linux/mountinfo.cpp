#include "platform/mountinfo.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace platform {
namespace {

// mountinfo escapes space, tab, newline and backslash as \ooo.
std::string unescapeOctal(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size()) {
            const char a = s[i + 1], b = s[i + 2], c = s[i + 3];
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

} // namespace

bool isBlockDeviceMounted(dev_t devNumber, std::string* mountPoint, const std::string& mountinfo)
{
    std::ifstream in(mountinfo);
    std::string line;
    const std::string wanted = std::to_string(major(devNumber)) + ":" + std::to_string(minor(devNumber));
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, majorMinor, root, point;
        if (!(fields >> id >> parent >> majorMinor >> root >> point))
            continue;
        bool match = majorMinor == wanted;
        if (!match) {
            // Some file systems report an anonymous device number; the source after " - " names the device.
            size_t sep = line.find(" - ");
            if (sep != std::string::npos) {
                std::istringstream tail(line.substr(sep + 3));
                std::string fstype, source;
                tail >> fstype >> source;
                struct stat st {};
                source = unescapeOctal(source);
                if (!source.empty() && source[0] == '/' && ::stat(source.c_str(), &st) == 0 && S_ISBLK(st.st_mode)
                    && st.st_rdev == devNumber)
                    match = true;
            }
        }
        if (match) {
            if (mountPoint)
                *mountPoint = unescapeOctal(point);
            return true;
        }
    }
    return false;
}

} // namespace platform
