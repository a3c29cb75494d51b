/*
 * Creates, fills, inspects and patches FAT images for tests, partly with command-line tools and
 * partly by reading and writing host files directly. The tools are started by run(), which returns
 * their status and output, and the wrappers that make, fill and read images turn a bad status into
 * a test failure carrying that output. Failures go to one reporter for the whole process, so
 * setFailureReporter() has to be called before the helpers whose failures it should receive. File
 * content passes between host and image through a TempDir that lives for one call.
 */
#include "support/fat_image.h"

#include <gtest/gtest.h>

#include <sstream>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace {

// Null means that failures go to GoogleTest.
FailureReporter g_reporter = nullptr;

// Collects a message with << and hands it to the reporter when the statement ends.
class Failure {
public:
    Failure(const char* file, int line) : _file(file), _line(line) {}
    ~Failure()
    {
        if (g_reporter)
            g_reporter(_text.str(), _file, _line);
        else
            ADD_FAILURE_AT(_file, _line) << _text.str();
    }
    template <typename T>
    Failure& operator<<(const T& value)
    {
        _text << value;
        return *this;
    }

private:
    const char* _file;
    int _line;
    std::ostringstream _text;
};

// Makes an unnamed temporary, so its destructor reports right after the last << of the statement.
// A named object would hold the report back until the end of its scope.
#define REPORT_FAILURE() Failure(__FILE__, __LINE__)

std::string readAllFd(int fd)
{
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        // A signal can interrupt read() before any byte arrives, and that is retried. End of file
        // and other errors both end the loop with what was collected so far.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

std::string imagePath(const std::string& path)
{
    // mtools knows the image given with -i as the drive "::". Both "Music/a.mp3" and
    // "/Music/a.mp3" become "::/Music/a.mp3", and an empty path becomes "::/", the root folder.
    return "::" + (path.empty() || path[0] != '/' ? "/" + path : path);
}

} // namespace

void setFailureReporter(FailureReporter reporter)
{
    g_reporter = reporter;
}

CmdResult run(const std::vector<std::string>& argv, const std::string& stdinData)
{
    CmdResult result;
    ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    // Output goes to a temporary file, input comes from one: no pipe can fill up and block.
    char outName[] = "/tmp/kavrin-cmd-XXXXXX";
    int outFd = ::mkstemp(outName);
    char inName[] = "/tmp/kavrin-in-XXXXXX";
    int inFd = ::mkstemp(inName);
    // Once both files are open their names are removed; the descriptors alone keep them alive, so
    // nothing stays in /tmp after the close.
    if (outFd < 0 || inFd < 0)
        return result;
    ::unlink(outName);
    ::unlink(inName);
    if (!stdinData.empty())
        (void)!::write(inFd, stdinData.data(), stdinData.size());
    ::lseek(inFd, 0, SEEK_SET);

    // The pointers refer to the strings of argv, which outlive the call, and the array has to end
    // with a null pointer.
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inFd, 0);
    // Output and errors share one open file and therefore one offset, so the two streams appear in
    // the order they were written and do not overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, outFd, 2);
    pid_t pid = 0;
    // Looks the program up in PATH and returns the error number itself instead of setting errno,
    // which is why rc goes to strerror() below.
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc == 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // A program ended by a signal gets 128 plus the signal number, as in a shell: SIGKILL, 9,
        // gives 137.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } else {
        result.output = std::string("cannot run ") + argv[0] + ": " + std::strerror(rc);
    }
    ::lseek(outFd, 0, SEEK_SET);
    // The child shares this descriptor's offset and leaves it at the end of its output; without
    // the rewind above nothing would be read.
    result.output += readAllFd(outFd);
    ::close(outFd);
    ::close(inFd);
    return result;
}

TempDir::TempDir()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "kavrin-test-XXXXXX").string();
    // mkdtemp() replaces the X characters in place, so it needs a writable buffer that ends with a
    // NUL.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()))
        _path = buf.data();
}

TempDir::~TempDir()
{
    if (!_path.empty()) {
        // With an error_code a failed removal does not throw out of the destructor. The path is
        // empty when mkdtemp() failed, and then there is nothing to remove.
        std::error_code ec;
        std::filesystem::remove_all(_path, ec);
    }
}

bool makeFat32Image(const std::string& path, const std::vector<std::string>& mkfsArgs, uint64_t sizeBytes)
{
    return makeFatImage(path, 32, mkfsArgs, sizeBytes);
}

bool makeFatImage(const std::string& path, int fatBits, const std::vector<std::string>& mkfsArgs, uint64_t sizeBytes)
{
    std::error_code ec;
    std::filesystem::remove(path, ec);
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) {
            REPORT_FAILURE() << "cannot create " << path;
            return false;
        }
        std::fclose(f);
    }
    // resize_file() works only on an existing file, hence the empty one made above. The added
    // bytes read as zeros.
    std::filesystem::resize_file(path, sizeBytes, ec);
    if (ec) {
        REPORT_FAILURE() << "cannot size " << path << ": " << ec.message();
        return false;
    }
    std::vector<std::string> argv{"mkfs.fat", "-F", std::to_string(fatBits)};
    argv.insert(argv.end(), mkfsArgs.begin(), mkfsArgs.end());
    argv.push_back(path);
    CmdResult r = run(argv);
    if (r.status != 0) {
        REPORT_FAILURE() << "mkfs.fat failed: " << r.output;
        return false;
    }
    return true;
}

void putFile(const std::string& img, const std::string& path, const std::string& content)
{
    // mcopy takes its input from a host file, so the content is written to one first. The folder
    // has to outlive the run() call, and -o replaces an existing target without a question.
    TempDir tmp;
    std::string host = tmp.file("content");
    writeHostFile(host, std::vector<uint8_t>(content.begin(), content.end()));
    CmdResult r = run({"mcopy", "-o", "-i", img, host, imagePath(path)});
    if (r.status != 0)
        REPORT_FAILURE() << "mcopy " << path << " failed: " << r.output;
}

void makeDir(const std::string& img, const std::string& path)
{
    CmdResult r = run({"mmd", "-i", img, imagePath(path)});
    if (r.status != 0)
        REPORT_FAILURE() << "mmd " << path << " failed: " << r.output;
}

void deleteFile(const std::string& img, const std::string& path)
{
    CmdResult r = run({"mdel", "-i", img, imagePath(path)});
    if (r.status != 0)
        REPORT_FAILURE() << "mdel " << path << " failed: " << r.output;
}

void renameFile(const std::string& img, const std::string& from, const std::string& to)
{
    CmdResult r = run({"mren", "-i", img, imagePath(from), imagePath(to)});
    if (r.status != 0)
        REPORT_FAILURE() << "mren " << from << " failed: " << r.output;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    // A last line without a line feed is still returned, and empty text gives no lines.
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

std::vector<std::string> listDir(const std::string& img, const std::string& dir)
{
    std::vector<std::string> names;
    std::string d = imagePath(dir);
    CmdResult r = run({"mdir", "-b", "-i", img, d});
    if (r.status != 0) {
        REPORT_FAILURE() << "mdir " << dir << " failed: " << r.output;
        return names;
    }
    std::string prefix = d;
    // The root is already "::/"; a second slash would keep the prefix from matching any line.
    if (prefix.back() != '/')
        prefix += '/';
    size_t pos = 0;
    while (pos < r.output.size()) {
        size_t end = r.output.find('\n', pos);
        if (end == std::string::npos)
            end = r.output.size();
        std::string line = r.output.substr(pos, end - pos);
        // When the last line has no line feed, this lands beyond the end and the loop stops.
        pos = end + 1;
        if (line.empty())
            continue;
        // mdir -b prints whole paths: for the folder "/Music" the line "::/Music/a.mp3" becomes
        // "a.mp3".
        if (line.compare(0, prefix.size(), prefix) == 0)
            line = line.substr(prefix.size());
        names.push_back(line);
    }
    return names;
}

std::string readFile(const std::string& img, const std::string& path)
{
    TempDir tmp;
    std::string host = tmp.file("out");
    CmdResult r = run({"mcopy", "-n", "-i", img, imagePath(path), host});
    if (r.status != 0) {
        REPORT_FAILURE() << "mcopy out " << path << " failed: " << r.output;
        return {};
    }
    auto bytes = readHostFile(host);
    return std::string(bytes.begin(), bytes.end());
}

bool fsckClean(const std::string& img, std::string* output)
{
    CmdResult r = run({"fsck.fat", "-n", img});
    if (output)
        *output = r.output;
    return r.status == 0;
}

std::string attachLoopDevice(const std::string& img)
{
    if (::geteuid() != 0)
        return {};
    CmdResult r = run({"losetup", "-f", "--show", img});
    if (r.status != 0)
        return {};
    const std::string device = r.output.substr(0, r.output.find('\n'));
    // losetup can succeed although the device node cannot be used here. Opening it once finds that
    // out, and on failure the device is given back.
    const int fd = ::open(device.c_str(), O_RDWR);
    if (fd < 0) {
        detachLoopDevice(device);
        return {};
    }
    ::close(fd);
    return device;
}

void detachLoopDevice(const std::string& device)
{
    if (!device.empty())
        run({"losetup", "-d", device});
}

// A file that cannot be opened gives an empty vector, just as an empty file does, and no failure
// is reported.
std::vector<uint8_t> readHostFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    return bytes;
}

void writeHostFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        REPORT_FAILURE() << "cannot write " << path;
        return;
    }
    if (!bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::vector<uint8_t> readBytesAt(const std::string& path, uint64_t offset, size_t length)
{
    std::vector<uint8_t> bytes(length);
    int fd = ::open(path.c_str(), O_RDONLY);
    // A short read counts as a failure too, for example a range that passes the end of the file.
    // The result still has the asked length, with zeros where nothing was read.
    if (fd < 0 || ::pread(fd, bytes.data(), length, static_cast<off_t>(offset)) != static_cast<ssize_t>(length))
        REPORT_FAILURE() << "cannot read " << path << " at " << offset;
    if (fd >= 0)
        ::close(fd);
    return bytes;
}

void writeBytesAt(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes)
{
    // Opened without O_CREAT and O_TRUNC: a missing file is a failure, and the bytes around the
    // range keep their values.
    int fd = ::open(path.c_str(), O_WRONLY);
    if (fd < 0 || ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) != static_cast<ssize_t>(bytes.size()))
        REPORT_FAILURE() << "cannot write " << path << " at " << offset;
    if (fd >= 0)
        ::close(fd);
}

void patchShortEntry(const std::string& img, const std::string& from11, const std::string& to11, int caseByte)
{
    if (from11.size() != 11 || to11.size() != 11) {
        REPORT_FAILURE() << "patchShortEntry: names must have 11 bytes";
        return;
    }
    const std::vector<uint8_t> bytes = readHostFile(img);
    std::vector<uint64_t> found;
    // Directory records are 32 bytes long and lie on multiples of 32, so stepping through the
    // whole image meets them without following cluster chains. File data with the same 12 bytes at
    // such a place would match as well.
    for (uint64_t at = 0; at + 32 <= bytes.size(); at += 32) {
        if (std::memcmp(bytes.data() + at, from11.data(), 11) == 0 && bytes[at + 11] == 0x20)
            found.push_back(at);
    }
    // With no match or several, the image stays untouched, since the scan cannot tell which record
    // is meant.
    if (found.size() != 1) {
        REPORT_FAILURE() << "patchShortEntry: " << found.size() << " entries named \"" << from11 << "\" in " << img;
        return;
    }
    std::vector<uint8_t> record(bytes.begin() + static_cast<std::ptrdiff_t>(found[0]),
                                bytes.begin() + static_cast<std::ptrdiff_t>(found[0] + 32));
    std::memcpy(record.data(), to11.data(), 11);
    // Zero is a real value that clears byte 12; only a negative number keeps the old one.
    if (caseByte >= 0)
        record[12] = static_cast<uint8_t>(caseByte);
    writeBytesAt(img, found[0], record);
}

} // namespace testsupport
