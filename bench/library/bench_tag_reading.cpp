// Reads the tags of 2,000 songs in one folder of a 32 GB image, as the window does before an
// arrangement by tags, and prints the time and the bytes read. The songs are real MP3 audio made
// by sox, each with its own ID3v2.3 tag (album, artist, title, track, disc); they are copied onto
// the image with one mcopy (which takes about a minute for 2,000 files). The image's page cache
// is dropped before the timed read, so the bytes come from the medium.
// Usage: bench_tag_reading [files] [image folder]; an image that an earlier run left in the image
// folder (with as many songs) is used again.
#include "fat/fat_log.h"
#include "library/musicfilemgr.h"
#include "library/songdetails.h"
#include "library/songorders.h"
#include "support/fat_image.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace testsupport;
using Clock = std::chrono::steady_clock;

namespace {

void appendBigEndian32(std::vector<uint8_t>& out, uint32_t v, bool syncSafe)
{
    const int shift = syncSafe ? 7 : 8;
    for (int i = 3; i >= 0; --i)
        out.push_back(static_cast<uint8_t>((v >> (i * shift)) & (syncSafe ? 0x7F : 0xFF)));
}

// An ID3v2.3 tag of Latin-1 text frames.
std::vector<uint8_t> id3Tag(const std::vector<std::pair<std::string, std::string>>& frames)
{
    std::vector<uint8_t> body;
    for (const auto& [id, text] : frames) {
        body.insert(body.end(), id.begin(), id.end());
        appendBigEndian32(body, static_cast<uint32_t>(text.size() + 1), false);
        body.push_back(0);
        body.push_back(0);
        body.push_back(0);   // ISO-8859-1
        body.insert(body.end(), text.begin(), text.end());
    }
    std::vector<uint8_t> tag = {'I', 'D', '3', 3, 0, 0};
    appendBigEndian32(tag, static_cast<uint32_t>(body.size()), true);
    tag.insert(tag.end(), body.begin(), body.end());
    return tag;
}

// /proc/self/io's rchar: bytes this process has read through read system calls.
long long bytesReadSoFar()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
        if (key == "rchar:")
            return value;
    }
    return -1;
}

void quietQt(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 2000;
    TempDir tmp;
    const std::string img = argc > 2 ? std::string(argv[2]) + "/tags32g.img" : tmp.file("tags32g.img");
    const std::string audio = tmp.file("audio.mp3");
    if (run({"sox", "-n", "-r", "44100", "-c", "2", audio, "synth", "5", "sine", "440"}).status != 0) {
        std::fprintf(stderr, "sox failed\n");
        return 1;
    }
    const std::vector<uint8_t> frames = readHostFile(audio);
    const std::string songs = tmp.file("songs");
    run({"mkdir", songs});
    std::vector<std::string> mcopy = {"mcopy", "-i", img};
    for (int i = 0; i < files; ++i) {
        // 100 albums of 20 tracks, written in the reverse of their track order.
        const int album = i / 20;
        const int track = 20 - i % 20;
        std::vector<uint8_t> bytes = id3Tag({{"TALB", "Album " + std::to_string(album)},
                                             {"TPE1", "Artist " + std::to_string(album % 7)},
                                             {"TIT2", "Title " + std::to_string(i)},
                                             {"TRCK", std::to_string(track) + "/20"},
                                             {"TPOS", "1/1"}});
        bytes.insert(bytes.end(), frames.begin(), frames.end());
        const std::string path = songs + "/song " + std::to_string(i) + ".mp3";
        writeHostFile(path, bytes);
        mcopy.push_back(path);
    }
    mcopy.push_back("::/Songs/");
    if (::access(img.c_str(), F_OK) != 0) {
        if (!makeFat32Image(img, {}, 32ull << 30))
            return 1;
        makeDir(img, "/Songs");
        const auto c0 = Clock::now();
        const CmdResult copied = run(mcopy);
        if (copied.status != 0) {
            std::fprintf(stderr, "mcopy failed: %s\n", copied.output.c_str());
            return 1;
        }
        std::printf("songs: %d of about %zu bytes each, copied onto a 32 GiB image in %.0f s\n", files,
                    frames.size(), std::chrono::duration<double>(Clock::now() - c0).count());
    }

    fatlog::setSink(nullptr);
    qInstallMessageHandler(quietQt);
    MusicFileMgr mgr;
    mgr.setBaseDir(QString::fromStdString(img) + "::/Songs");
    if (mgr.loadFromDir() != 0 || mgr.fileList().size() != files) {
        std::fprintf(stderr, "loading failed: %s\n", mgr.lastError().toUtf8().constData());
        return 1;
    }
    {
        const int fd = ::open(img.c_str(), O_RDONLY | O_CLOEXEC);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }

    SongDetailsList details;
    QString error;
    int progressCalls = 0;
    const long long before = bytesReadSoFar();
    const auto t0 = Clock::now();
    const bool ok = readSongDetails(mgr.baseDir(), mgr.fileList(), true, details,
                                    [&](int, int) { return ++progressCalls > 0; }, error);
    const auto t1 = Clock::now();
    const long long read = bytesReadSoFar() - before;
    if (!ok) {
        std::fprintf(stderr, "reading the tags failed: %s\n", error.toUtf8().constData());
        return 1;
    }
    int tagged = 0;
    for (const SongFileRecord& r : mgr.fileList())
        tagged += detailsOf(details, r).tags.present() ? 1 : 0;
    QList<SongFileRecord> ordered = mgr.fileList();
    sortByAlbumTags(ordered, details);
    // Albums by their number ("Album 9" before "Album 10"), each in track order.
    bool inOrder = true;
    for (int i = 1; i < ordered.size(); ++i) {
        const SongTags& a = detailsOf(details, ordered[i - 1]).tags;
        const SongTags& b = detailsOf(details, ordered[i]).tags;
        const int albumA = a.album.mid(6).toInt();
        const int albumB = b.album.mid(6).toInt();
        inOrder = inOrder && (albumA < albumB || (albumA == albumB && a.track < b.track));
    }
    const double seconds = std::chrono::duration<double>(t1 - t0).count();
    std::printf("tags read:      %d of %d songs, %d progress reports\n", tagged, files, progressCalls);
    std::printf("time:           %.3f s (%.2f ms per song)\n", seconds, seconds * 1000 / files);
    std::printf("bytes read:     %.1f MiB (FATs and folder included)\n", read / double(1 << 20));
    std::printf("album order:    %s\n", inOrder ? "every album in track order" : "WRONG");
    return tagged == files && inOrder && seconds <= 2.0 ? 0 : 1;
}
