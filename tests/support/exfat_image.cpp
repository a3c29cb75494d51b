/*
 * Formats exFAT images, mounts them through a loop device and checks them, starting the tools with
 * run() from the FAT helpers. An ExfatMount acquires a temporary folder, a loop device and the
 * mount in that order and gives them up in reverse. Its file operations are plain host calls on
 * paths below the folder, so ok() has to be true before they reach the image.
 */
#include "exfat_image.h"

#include "fat_image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

bool makeExfatImage(const std::string& path, const std::vector<std::string>& mkfsArgs, uint64_t sizeBytes,
                    uint32_t sectorBytes)
{
    // The file needs its full size first, because losetup and mkfs.exfat take the volume size from
    // it.
    CmdResult t = run({"truncate", "-s", std::to_string(sizeBytes), path});
    std::string loop;
    if (sectorBytes != 512 && t.status == 0) {
        const CmdResult attached = run({"losetup", "-b", std::to_string(sectorBytes), "-f", "--show", path});
        EXPECT_EQ(attached.status, 0) << attached.output;
        if (attached.status != 0)
            return false;
        loop = attached.output.substr(0, attached.output.find('\n'));
    }
    std::vector<std::string> argv{"mkfs.exfat"};
    argv.insert(argv.end(), mkfsArgs.begin(), mkfsArgs.end());
    argv.push_back(loop.empty() ? path : loop);
    CmdResult r = run(argv);
    // Detached whatever the status of the format, so a failure leaves no loop device behind.
    detachLoopDevice(loop);
    EXPECT_EQ(t.status, 0) << t.output;
    EXPECT_EQ(r.status, 0) << r.output;
    return t.status == 0 && r.status == 0;
}

bool canMountExfat()
{
    return ::geteuid() == 0 && ::access("/dev/fuse", R_OK | W_OK) == 0
        && run({"sh", "-c", "command -v mount.exfat-fuse && command -v losetup"}).status == 0;
}

ExfatMount::ExfatMount(const std::string& img, const std::string& options)
{
    char tmpl[] = "/tmp/kavrin-exfat-XXXXXX";
    if (!::mkdtemp(tmpl)) {
        ADD_FAILURE() << "mkdtemp failed";
        return;
    }
    _dir = tmpl;
    _loop = attachLoopDevice(img);
    if (_loop.empty()) {
        ADD_FAILURE() << "cannot attach " << img << " to a loop device";
        return;
    }
    std::vector<std::string> argv{"mount.exfat-fuse"};
    if (!options.empty())
        argv.insert(argv.end(), {"-o", options});
    argv.insert(argv.end(), {_loop, _dir});
    CmdResult r = run(argv);
    if (r.status != 0) {
        ADD_FAILURE() << "mount.exfat-fuse failed: " << r.output;
        // Clearing the name after this keeps unmount() from detaching the device twice. The folder
        // name stays set so that the destructor removes it.
        detachLoopDevice(_loop);
        _loop.clear();
        return;
    }
    _mounted = true;
}

ExfatMount::~ExfatMount()
{
    // A folder cannot be removed while something is mounted on it, so this comes before rmdir().
    unmount();
    if (!_dir.empty())
        ::rmdir(_dir.c_str());
}

bool ExfatMount::unmount()
{
    bool ok = true;
    if (_mounted) {
        CmdResult r = run({"umount", _dir});
        if (r.status != 0) {
            ADD_FAILURE() << "umount failed: " << r.output;
            ok = false;
        }
        _mounted = false;
    }
    if (!_loop.empty()) {
        detachLoopDevice(_loop);
        _loop.clear();
    }
    return ok;
}

std::string ExfatMount::path(const std::string& inside) const
{
    // With _dir "/tmp/x", both "a.mp3" and "/a.mp3" give "/tmp/x/a.mp3"; an empty argument gives
    // "/tmp/x/", the root of the volume.
    return _dir + (inside.empty() || inside[0] != '/' ? "/" : "") + inside;
}

void ExfatMount::write(const std::string& inside, const std::string& content) const
{
    std::ofstream out(path(inside), std::ios::binary);
    out << content;
    // Closing flushes the buffer, so the check below also sees errors that appear only when the
    // data is written out.
    out.close();
    EXPECT_TRUE(out) << "cannot write " << inside;
}

void ExfatMount::makeDir(const std::string& inside) const
{
    EXPECT_EQ(::mkdir(path(inside).c_str(), 0755), 0) << "cannot make " << inside;
}

void ExfatMount::remove(const std::string& inside) const
{
    EXPECT_EQ(::remove(path(inside).c_str()), 0) << "cannot remove " << inside;
}

std::string ExfatMount::read(const std::string& inside) const
{
    std::ifstream in(path(inside), std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << inside;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> ExfatMount::list(const std::string& inside) const
{
    std::vector<std::string> names;
    DIR* d = ::opendir(path(inside).c_str());
    if (!d) {
        ADD_FAILURE() << "cannot list " << inside;
        return names;
    }
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        // An entry that stat() cannot examine is listed like a file, without the slash.
        const bool dir = ::stat((path(inside) + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        names.push_back(name + (dir ? "/" : ""));
    }
    ::closedir(d);
    return names;
}

bool fsckExfatClean(const std::string& img, std::string* output)
{
    CmdResult r = run({"fsck.exfat", "-n", img});
    if (output)
        *output = r.output;
    return r.status == 0;
}

} // namespace testsupport
