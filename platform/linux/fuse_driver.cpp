#include "platform/fuse_driver.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform {
namespace {

std::vector<std::string> commandLineOf(const std::string& processDir)
{
    std::ifstream in(processDir + "/cmdline", std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> argv;
    size_t start = 0;
    while (start < raw.size()) {
        size_t end = raw.find('\0', start);
        if (end == std::string::npos)
            end = raw.size();
        argv.push_back(raw.substr(start, end - start));
        start = end + 1;
    }
    return argv;
}

std::string linkTarget(const std::string& link)
{
    char target[4096];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0)
        return {};
    return std::string(target, static_cast<size_t>(n));
}

bool holdsFuseDevice(const std::string& processDir)
{
    DIR* d = ::opendir((processDir + "/fd").c_str());
    if (!d)
        return false;
    bool found = false;
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] != '.' && linkTarget(processDir + "/fd/" + e->d_name) == "/dev/fuse") {
            found = true;
            break;
        }
    }
    ::closedir(d);
    return found;
}

bool isBlockDevice(const std::string& path, dev_t device)
{
    struct stat st {};
    return !path.empty() && path[0] == '/' && ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode)
        && st.st_rdev == device;
}

// The driver's program file: what the process runs, unless that file is gone (updated since).
std::string programOf(const std::string& processDir, const std::string& argv0)
{
    const std::string exe = linkTarget(processDir + "/exe");
    if (!exe.empty() && exe.find(" (deleted)") == std::string::npos)
        return exe;
    if (!argv0.empty() && argv0[0] == '/')
        return argv0;
    const std::string name = argv0.substr(argv0.rfind('/') + 1);
    for (const char* dir : {"/sbin/", "/usr/sbin/", "/bin/", "/usr/bin/"}) {
        const std::string candidate = dir + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

std::string joined(const std::vector<std::string>& parts, char separator)
{
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty())
            text += separator;
        text += part;
    }
    return text;
}

} // namespace

bool isFuseBlockMount(const MountEntry& mount)
{
    return mount.fsType == "fuseblk" || mount.fsType.compare(0, 8, "fuseblk.") == 0;
}

std::vector<std::string> mountHelperOptions(const std::vector<std::string>& argv)
{
    std::vector<std::string> options;
    const auto add = [&options](const std::string& list) {
        size_t start = 0;
        while (start <= list.size()) {
            size_t end = list.find(',', start);
            if (end == std::string::npos)
                end = list.size();
            if (end > start)
                options.push_back(list.substr(start, end - start));
            start = end + 1;
        }
    };
    for (size_t i = 1; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        if (arg == "--")
            break;
        if (arg == "-o") {
            if (i + 1 < argv.size())
                add(argv[++i]);
        } else if (arg.compare(0, 2, "-o") == 0) {
            add(arg.substr(2));
        } else if (arg == "-t" || arg == "-N") {
            ++i;   // the flag's own argument
        }
    }
    return options;
}

bool findFuseDriver(const MountEntry& mount, FuseDriver& driver, const std::string& procDir)
{
    dev_t device = 0;
    std::string devicePath;
    if (!isFuseBlockMount(mount) || !blockDeviceOfMount(mount, device, devicePath))
        return false;
    DIR* d = ::opendir(procDir.c_str());
    if (!d)
        return false;
    bool found = false;
    while (const dirent* e = ::readdir(d)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == ::getpid())
            continue;
        const std::string processDir = procDir + "/" + e->d_name;
        const std::vector<std::string> argv = commandLineOf(processDir);
        bool givenDevice = false;
        for (size_t i = 1; i < argv.size() && !givenDevice; ++i)
            givenDevice = isBlockDevice(argv[i], device);
        if (!givenDevice || !holdsFuseDevice(processDir))
            continue;
        FuseDriver candidate;
        candidate.pid = static_cast<pid_t>(pid);
        candidate.program = programOf(processDir, argv[0]);
        candidate.options = mountHelperOptions(argv);
        if (candidate.program.empty())
            continue;
        driver = candidate;
        found = true;
        break;
    }
    ::closedir(d);
    return found;
}

bool waitForProcessEnd(pid_t pid, int timeoutMs, const std::string& procDir)
{
    const std::string stat = procDir + "/" + std::to_string(pid) + "/stat";
    for (int waited = 0;; waited += 20) {
        std::ifstream in(stat);
        std::string line;
        if (!in || !std::getline(in, line))
            return true;
        // A process that has ended but was not reaped yet is "Z" (its parent may never reap it).
        const size_t paren = line.rfind(')');
        if (paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z')
            return true;
        if (waited >= timeoutMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::vector<std::string> fuseDriverCommand(const FuseDriver& driver, const std::string& devicePath,
                                           const std::string& mountPoint)
{
    std::vector<std::string> argv{driver.program};
    if (!driver.options.empty()) {
        argv.push_back("-o");
        argv.push_back(joined(driver.options, ','));
    }
    argv.push_back(devicePath);
    argv.push_back(mountPoint);
    return argv;
}

bool startFuseDriver(const FuseDriver& driver, const std::string& devicePath, const std::string& mountPoint,
                     std::string& error)
{
    const std::vector<std::string> command = fuseDriverCommand(driver, devicePath, mountPoint);
    std::vector<char*> argv;
    for (const std::string& arg : command)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    // What the program says goes to a file of its own: the driver stays behind as a daemon, and
    // a pipe it kept would never end.
    char name[] = "/tmp/kavrin-mount-XXXXXX";
    const int out = ::mkostemp(name, O_CLOEXEC);
    if (out < 0) {
        error = std::string("cannot make a temporary file: ") + std::strerror(errno);
        return false;
    }
    ::unlink(name);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, out, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, driver.program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ::close(out);
        error = "cannot run " + driver.program + ": " + std::strerror(spawned);
        return false;
    }
    // The program returns once the file system is mounted and its daemon runs on its own.
    int status = 0;
    bool ended = false;
    for (int waited = 0; waited <= 60000; waited += 20) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) {
            ended = r == pid;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string said;
    char buffer[1024];
    ssize_t n = 0;
    ::lseek(out, 0, SEEK_SET);
    while (said.size() < 4096 && (n = ::read(out, buffer, sizeof buffer)) > 0)
        said.append(buffer, static_cast<size_t>(n));
    ::close(out);
    while (!said.empty() && (said.back() == '\n' || said.back() == ' '))
        said.pop_back();
    for (char& c : said)
        if (c == '\n')
            c = ' ';
    if (!ended) {
        error = driver.program + " did not finish within a minute";
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = driver.program + " failed"
            + (WIFEXITED(status) ? " (exit status " + std::to_string(WEXITSTATUS(status)) + ")" : std::string())
            + (said.empty() ? std::string() : ": " + said);
        return false;
    }
    return true;
}

} // namespace platform
