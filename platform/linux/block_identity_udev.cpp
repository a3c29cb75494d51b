/*
 * Looks up what is known about a block device without reading the device itself. identityFromUdev
 * parses the text record udev keeps for a device number and hands back a complete BlockIdentity or
 * leaves the caller's alone. fatSerialFromUuid turns a UUID string of the short FAT form into a
 * number, and isReadOnlyBlockDevice asks sysfs. Both lookups build their file name from the major
 * and minor numbers, and the folder is a parameter.
 */
#include "platform/block_identity.h"

#include <cstdint>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace platform {
namespace {

// udev writes property values with some bytes escaped as \xHH (a label with spaces, for one).
std::string unescapeUdev(const std::string& s)
{
    // "My\x20Disk" becomes "My Disk". A backslash without an x and two hex digits after it is
    // copied as it stands.
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
            const std::string hex = s.substr(i + 2, 2);
            // Checking both digits first keeps std::stoi from throwing or from accepting only one
            // of them.
            if (hex.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
                out.push_back(static_cast<char>(std::stoi(hex, nullptr, 16)));
                // Three here and one from the loop step over the four characters of the escape.
                i += 3;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

} // namespace

bool identityFromUdev(dev_t device, BlockIdentity& identity, const std::string& dataDir)
{
    std::ifstream in(dataDir + "/b" + std::to_string(major(device)) + ":" + std::to_string(minor(device)));
    if (!in)
        return false;
    // Filled apart from identity, so a record without a file system type changes nothing for the
    // caller.
    BlockIdentity found;
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 2, "E:") != 0)
            continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        // For "E:ID_FS_TYPE=vfat" eq is 12, so the key is the 10 characters from index 2. Only the
        // first '=' splits, so a value may contain more of them.
        const std::string key = line.substr(2, eq - 2);
        const std::string value = line.substr(eq + 1);
        if (key == "ID_FS_TYPE")
            found.fsType = value;
        else if (key == "ID_FS_VERSION")
            found.version = value;
        else if (key == "ID_FS_LABEL_ENC")
            found.label = unescapeUdev(value);
        else if (key == "ID_FS_LABEL" && found.label.empty())
            found.label = value;
        else if (key == "ID_FS_UUID")
            found.uuid = value;
    }
    if (found.fsType.empty())
        return false;
    identity = found;
    return true;
}

// "1234-ABCD" gives 0x1234ABCD. Longer UUIDs, as other file systems have, fail the length test and
// leave serial unchanged.
bool fatSerialFromUuid(const std::string& uuid, uint32_t& serial)
{
    if (uuid.size() != 9 || uuid[4] != '-')
        return false;
    const std::string hex = uuid.substr(0, 4) + uuid.substr(5, 4);
    if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    serial = static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
    return true;
}

// False also covers a path that is no block device and a flag that cannot be read, so it does not
// prove that the device is writable.
bool isReadOnlyBlockDevice(const std::string& path, const std::string& sysDir)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
        return false;
    std::ifstream ro(sysDir + "/" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)) + "/ro");
    std::string flag;
    return ro && std::getline(ro, flag) && flag == "1";
}

} // namespace platform
