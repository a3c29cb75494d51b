#pragma once
// Test helpers around real tools: mkfs.fat makes the images, mtools fills and reads them,
// fsck.fat checks them. Commands are run without a shell.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Failures of these helpers go to GoogleTest unless a test program of another framework (Qt Test)
// installs its own reporter.
using FailureReporter = void (*)(const std::string& message, const char* file, int line);
void setFailureReporter(FailureReporter reporter);

struct CmdResult {
    int status = -1;      // exit status, or -1 when the program could not run
    std::string output;   // standard output and standard error together
};

// Runs argv[0] with the arguments; MTOOLS_SKIP_CHECK=1 and a UTF-8 locale are set.
CmdResult run(const std::vector<std::string>& argv, const std::string& stdinData = {});
// The lines of a program's output, without their line feeds.
std::vector<std::string> lines(const std::string& text);

// A fresh temporary folder, removed with its content on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return _path; }
    std::string file(const std::string& name) const { return _path + "/" + name; }
private:
    std::string _path;
};

// Makes a FAT32 image of sizeBytes at path with extra mkfs.fat arguments (e.g. {"-s","8","-n","LABEL"}).
// Fails the current test (and returns false) when mkfs.fat fails.
bool makeFat32Image(const std::string& path, const std::vector<std::string>& mkfsArgs = {},
                    uint64_t sizeBytes = 64ull << 20);
// The same for a FAT of fatBits (12, 16 or 32).
bool makeFatImage(const std::string& path, int fatBits, const std::vector<std::string>& mkfsArgs,
                  uint64_t sizeBytes);

// mtools wrappers; dest/path are paths inside the image such as "/Music/a.mp3". Each fails the test on error.
void putFile(const std::string& img, const std::string& path, const std::string& content);
void makeDir(const std::string& img, const std::string& path);
void deleteFile(const std::string& img, const std::string& path);
void renameFile(const std::string& img, const std::string& from, const std::string& to);
// Live entries of a folder in on-disk order (mdir -b), names only, folders end in '/'.
std::vector<std::string> listDir(const std::string& img, const std::string& dir);
// Content of a file inside the image (mtype); empty with a test failure when it cannot be read.
std::string readFile(const std::string& img, const std::string& path);
// fsck.fat -n: true when clean; output gets fsck's report.
bool fsckClean(const std::string& img, std::string* output = nullptr);

// Overwrites the 11 name bytes of the live short entry (attribute 0x20) that holds from11 with
// to11, for names mtools cannot make (bytes of no code page, a first byte 0x05, case bytes).
// caseByte, when not negative, is written too. Fails the test unless exactly one entry matched.
void patchShortEntry(const std::string& img, const std::string& from11, const std::string& to11, int caseByte = -1);

// Attaches img to a free loop device (root only). Empty when this machine cannot: not root, no
// losetup, or a device node that cannot be opened (as in some containers).
std::string attachLoopDevice(const std::string& img);
void detachLoopDevice(const std::string& device);

std::vector<uint8_t> readHostFile(const std::string& path);
void writeHostFile(const std::string& path, const std::vector<uint8_t>& bytes);
// Reads or overwrites bytes of a host file at an offset.
std::vector<uint8_t> readBytesAt(const std::string& path, uint64_t offset, size_t length);
void writeBytesAt(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes);

} // namespace testsupport
