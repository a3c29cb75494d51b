// Tags of real audio files (made by sox, tagged by id3v2 and metaflac), read from a folder and
// from an image through the volume reader; damaged tags give no tags and no crash.
#include "library/musicfilemgr.h"
#include "library/namehelpers.h"
#include "library/songorders.h"
#include "library/tagreading.h"
#include "song_records.h"
#include "support/exfat_image.h"
#include "support/fat_image.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>

#include <taglib/apetag.h>
#include <taglib/fileref.h>
#include <taglib/mpegfile.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <sys/stat.h>
#include <utime.h>

using namespace testsupport;

namespace {

QString u(const char* utf8) { return QString::fromUtf8(utf8); }

// One audio file to make. tagCommand is a program and its arguments without the file, which SetUp
// appends.
struct Song {
    const char* name;
    std::vector<std::string> tagCommand;   // run on the file after it was made; empty: no tags
};

// id3v2 writes ID3v2 and ID3v1; metaflac writes FLAC comments (UTF-8).
const Song kSongs[] = {
    {"a.mp3", {"id3v2", "-a", "Band", "-A", "Live", "-t", "Third", "-T", "3/4"}},
    {"b.mp3", {"id3v2", "-a", "Band", "-A", "Live", "-t", "First", "-T", "1/4", "--TPOS", "1/2"}},
    {"c.flac", {"metaflac", "--set-tag=ALBUM=Live", "--set-tag=TRACKNUMBER=2", "--set-tag=DISCNUMBER=1",
                "--set-tag=ARTIST=Band", "--set-tag=TITLE=Second"}},
    {"d.flac", {"metaflac", "--set-tag=ALBUM=Live", "--set-tag=TRACKNUMBER=1", "--set-tag=DISCNUMBER=2",
                "--set-tag=ARTIST=\xE7\x8E\x8B\xE8\x8F\xB2", "--set-tag=TITLE=\xE7\xBA\xA2\xE8\xB1\x86"}},
    {"10-plain.mp3", {}},
    {"9-plain.flac", {}},
};

// Builds the same songs twice before each test: as files in a folder, and as copies in /Music on a
// FAT32 image. A test can then run one check over both paths and expect equal results. The
// programs sox, id3v2, metaflac and mcopy have to be installed. GoogleTest makes a new fixture
// object for each test, so changes to the songs or the image do not reach the next one.
class SongTagsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = dir.file("songs");
        ASSERT_EQ(run({"mkdir", folder}).status, 0);
        for (const Song& song : kSongs) {
            const std::string path = folder + "/" + song.name;
            makeAudio(path, 0.3);
            if (!song.tagCommand.empty()) {
                std::vector<std::string> argv = song.tagCommand;
                // Both tagging programs take the file after their options, so the path goes last.
                argv.push_back(path);
                const CmdResult r = run(argv);
                // A fatal failure in SetUp keeps the test body from running, so no test works on
                // half-made songs.
                ASSERT_EQ(r.status, 0) << r.output;
            }
        }
        img = dir.file("card.img");
        ASSERT_TRUE(makeFat32Image(img));
        makeDir(img, "/Music");
        // Copied only after tagging, so the image holds the same bytes as the folder.
        for (const Song& song : kSongs)
            copyIn(folder + "/" + song.name, std::string("/Music/") + song.name);
    }

    // Makes a 440 Hz tone on one channel with no input file (-n); sox takes the format from the
    // name's extension. The low default rate keeps the files small. The helper returns void
    // because ASSERT_EQ leaves the function with a bare return.
    static void makeAudio(const std::string& path, double seconds, const char* rate = "8000")
    {
        const CmdResult r = run({"sox", "-n", "-r", rate, "-c", "1", path, "synth", std::to_string(seconds), "sine", "440"});
        ASSERT_EQ(r.status, 0) << r.output;
    }

    // mcopy marks a path on the image given by -i with "::", so "/Music/a.mp3" becomes
    // "::/Music/a.mp3". With -o it overwrites without asking, which would otherwise wait for an
    // answer.
    void copyIn(const std::string& host, const std::string& inside)
    {
        const CmdResult r = run({"mcopy", "-o", "-i", img, host, "::" + inside});
        ASSERT_EQ(r.status, 0) << r.output;
    }

    // The loaded songs of baseDir and their details.
    QList<SongFileRecord> load(const QString& baseDir, SongDetailsList& details)
    {
        MusicFileMgr mgr;
        mgr.setBaseDir(baseDir);
        // EXPECT and not ASSERT, since this function returns a list and ASSERT works only in
        // functions returning void. Callers check the size of the list themselves.
        EXPECT_EQ(mgr.loadFromDir(), 0) << mgr.lastError().toStdString();
        QString error;
        int calls = 0;
        EXPECT_TRUE(readSongDetails(baseDir, mgr.fileList(), true, details,
                                    [&](int done, int total) {
                                        // Counting before comparing makes done run from 1 to
                                        // total, one call per song. Returning true lets the
                                        // reading go on; false would stop it.
                                        ++calls;
                                        EXPECT_EQ(done, calls);
                                        EXPECT_EQ(total, mgr.fileList().size());
                                        return true;
                                    },
                                    error))
            << error.toStdString();
        EXPECT_EQ(calls, mgr.fileList().size());
        return mgr.fileList();
    }

    // Takes the records by value, so sorting leaves the caller's list in its loaded order.
    static QStringList tagOrder(QList<SongFileRecord> records, const SongDetailsList& details)
    {
        sortByAlbumTags(records, details);
        return namesOf(records);
    }

    TempDir dir;
    std::string folder;
    std::string img;
};

} // namespace

TEST_F(SongTagsTest, AlbumOrderFromTagsInAFolderAndOnAnImage)
{
    // b is disc 1 track 1 and c is disc 1 track 2. a has no disc number, counts as disc 1 and
    // comes third with track 3. d follows on disc 2, and the two without tags go by name, 9 before
    // 10.
    const QStringList expected = {u("b.mp3"), u("c.flac"), u("a.mp3"), u("d.flac"), u("9-plain.flac"), u("10-plain.mp3")};
    for (const QString& baseDir : {QString::fromStdString(folder), QString::fromStdString(img) + u("::/Music")}) {
        SCOPED_TRACE(baseDir.toStdString());
        SongDetailsList details;
        const QList<SongFileRecord> loaded = load(baseDir, details);
        ASSERT_EQ(loaded.size(), 6);
        EXPECT_EQ(tagOrder(loaded, details), expected);
        for (const SongFileRecord& r : loaded) {
            const SongDetails& d = detailsOf(details, r);
            // The time comes from the file system and not from the tags, so the plain songs must
            // have one as well.
            EXPECT_TRUE(d.modified.isValid()) << r.fileName.toStdString();
            if (r.fileName == u("d.flac")) {
                // kSongs spells these texts as UTF-8 bytes in escapes; they must come back as the
                // same characters.
                EXPECT_EQ(d.tags.artist, u("王菲"));
                EXPECT_EQ(d.tags.title, u("红豆"));
                EXPECT_EQ(d.tags.disc, 2);
                EXPECT_EQ(d.tags.track, 1);
            }
            if (r.fileName == u("b.mp3")) {
                // Written as "1/4" and "1/2"; the part in front of the slash is the number, the
                // total behind it is dropped.
                EXPECT_EQ(d.tags.album, u("Live"));
                EXPECT_EQ(d.tags.disc, 1);
                EXPECT_EQ(d.tags.track, 1);
            }
            if (r.fileName.contains(u("plain"))) {
                EXPECT_FALSE(d.tags.present()) << r.fileName.toStdString();
            }
        }
    }
}

// On an exFAT card, written through exfat-fuse: the same tags and album order, each song's time
// as the driver shows it, and AppleDouble files told apart by their magic number, contiguous
// and chained files alike (the driver chains a file that grew past a neighbour's clusters).
TEST_F(SongTagsTest, AnExfatCardGivesTheSameTagsTimesAndLeftovers)
{
    if (!canMountExfat())
        GTEST_SKIP() << "exFAT images need root, a loop device and /dev/fuse";
    const std::string exImg = dir.file("card.exfat.img");
    ASSERT_TRUE(makeExfatImage(exImg, {"-c", "512"}, 16ull << 20));
    // The length is given because the bytes begin with a zero; without it the string would end at
    // once and be empty.
    const std::string appleDouble("\x00\x05\x16\x07\x00\x02\x00\x00", 8);
    std::map<std::string, time_t> times;
    {
        ExfatMount m(exImg);
        ASSERT_TRUE(m.ok());
        m.makeDir("Music");
        // The first song grows after the second was written: its clusters form a chain.
        const std::vector<uint8_t> first = readHostFile(folder + "/" + kSongs[0].name);
        // With more than 1024 bytes each half has at least 512, so the song needs further clusters
        // when its second half arrives.
        ASSERT_GT(first.size(), 1024u);
        const size_t half = first.size() / 2;
        m.write(std::string("Music/") + kSongs[0].name, std::string(first.begin(), first.begin() + half));
        // Starts at 1: song 0 is half written, and the songs placed now are what stands in the way
        // of its growth.
        for (size_t k = 1; k < std::size(kSongs); ++k) {
            const std::vector<uint8_t> bytes = readHostFile(folder + "/" + kSongs[k].name);
            m.write(std::string("Music/") + kSongs[k].name, std::string(bytes.begin(), bytes.end()));
        }
        {
            // Appends the second half. The inner block matters: it closes the stream before the
            // times are set below, while a later flush could change the song's time again.
            std::ofstream rest(m.path(std::string("Music/") + kSongs[0].name), std::ios::binary | std::ios::app);
            rest.write(reinterpret_cast<const char*>(first.data()) + half, std::streamsize(first.size() - half));
            ASSERT_TRUE(rest.good());
        }
        // The two names have the same "._" form and differ in content: the first starts with the
        // magic bytes and is a leftover, the second is plain text and must be listed as a song.
        m.write("Music/._a.mp3", appleDouble + "fork");
        m.write("Music/._b.mp3", "a real song");
        time_t when = 1500000000;   // 2017-07-14, then a day more for each song
        for (const Song& song : kSongs) {
            const std::string path = m.path(std::string("Music/") + song.name);
            const struct utimbuf t = {when, when};
            ASSERT_EQ(::utime(path.c_str(), &t), 0) << song.name;
            struct stat st {};
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            // Read back rather than taken from when, because a file system may round times. The
            // step of a day and 7 seconds gives every second song an odd time, and exFAT's basic
            // time field counts in steps of two seconds.
            times[song.name] = st.st_mtime;   // as the driver keeps it
            when += 86400 + 7;
        }
        // The image is read directly from here on, so the driver must first have written
        // everything out and let go of it.
        ASSERT_TRUE(m.unmount());
    }

    const QString baseDir = QString::fromStdString(exImg) + u("::/Music");
    MusicFileMgr mgr;
    mgr.setBaseDir(baseDir);
    ASSERT_EQ(mgr.loadFromDir(), 0) << mgr.lastError().toStdString();
    EXPECT_EQ(mgr.leftovers(), QStringList{u("._a.mp3")});
    SongDetailsList details;
    const QList<SongFileRecord> loaded = load(baseDir, details);
    ASSERT_EQ(loaded.size(), 7);   // the six songs and ._b.mp3
    QList<SongFileRecord> songs = loaded;
    // ._b.mp3 is listed but has no tags and would take a place of its own among the untagged
    // songs; without it the order can be compared with that of the other tests.
    songs.erase(std::remove_if(songs.begin(), songs.end(), [](const SongFileRecord& r) { return r.fileName == u("._b.mp3"); }),
                songs.end());
    // The parentheses keep the commas inside the braces from being taken as separators between the
    // macro's arguments.
    EXPECT_EQ(tagOrder(songs, details),
              (QStringList{u("b.mp3"), u("c.flac"), u("a.mp3"), u("d.flac"), u("9-plain.flac"), u("10-plain.mp3")}));
    for (const SongFileRecord& r : loaded) {
        const SongDetails& d = detailsOf(details, r);
        if (r.fileName == u("d.flac")) {
            EXPECT_EQ(d.tags.artist, u("王菲"));
            EXPECT_EQ(d.tags.title, u("红豆"));
        }
        // This is the song written in two steps, so its title shows that tags are also found in
        // the file with the chain.
        if (r.fileName == u("a.mp3")) {
            EXPECT_EQ(d.tags.title, u("Third"));
        }
        // No time was noted for ._b.mp3, so it is missing from the map and is passed over.
        const auto t = times.find(r.fileName.toStdString());
        if (t != times.end()) {
            ASSERT_TRUE(d.modified.isValid()) << r.fileName.toStdString();
            EXPECT_EQ(d.modified.toSecsSinceEpoch(), static_cast<qint64>(t->second)) << r.fileName.toStdString();
        }
    }
}

TEST_F(SongTagsTest, TheVolumeStreamReadsOnlyTheTagsOfALongSong)
{
    const std::string longSong = folder + "/long.mp3";
    // A minute at 44100 Hz gives a file far larger than its tags; the size check below makes sure
    // of that.
    makeAudio(longSong, 60, "44100");
    ASSERT_EQ(run({"id3v2", "-A", "Long", "-T", "7", longSong}).status, 0);
    copyIn(longSong, "/Music/long.mp3");

    volumeops::FolderReader reader(img, u"Music");
    volumeops::FolderReader::File file;
    std::string error;
    ASSERT_TRUE(reader.openFile(u"long.mp3", file, error)) << error;
    ASSERT_GT(file.size, 400000u);
    uint64_t bytesRead = 0;
    // Reads through the opened file of the volume reader and reports in bytesRead how much was
    // fetched for it.
    const SongTags tags = readTagsFromVolume(reader, file, u("long.mp3"), &bytesRead);
    EXPECT_EQ(tags.album, u("Long"));
    EXPECT_EQ(tags.track, 7);
    EXPECT_GT(bytesRead, 0u);
    // The limit is 65536 bytes, less than a sixth of the smallest size allowed above, so reading
    // the whole song would fail here. The check for more than zero shows that the counter was
    // filled at all.
    EXPECT_LT(bytesRead, 64u * 1024) << "of " << file.size;
}

TEST_F(SongTagsTest, DamagedTagsGiveNoTagsAndNoCrash)
{
    const std::vector<uint8_t> mp3 = readHostFile(folder + "/a.mp3");
    const std::vector<uint8_t> flac = readHostFile(folder + "/c.flac");
    // The fuzzing below changes bytes up to 160 places from either end, so a shorter file would
    // give places outside the vector.
    ASSERT_GT(mp3.size(), 200u);
    ASSERT_GT(flac.size(), 200u);

    // Fixed damage: an ID3v2 tag without its mark and without the ID3v1 copy (no tags left); an
    // ID3v2 header claiming far more than the file; a FLAC whose first metadata block claims
    // 16 MiB; a file of a single byte; an empty file. Those named x... must give no tags.
    std::vector<uint8_t> unmarked(mp3.begin(), mp3.end() - 128);
    // An ID3v2 tag starts with the letters "ID3", and an ID3v1 tag is the last 128 bytes, already
    // cut off above. Breaking the first letter therefore leaves neither.
    unmarked[0] = 'X';
    std::vector<uint8_t> hugeId3 = mp3;
    // Bytes 6 to 9 of an ID3v2 header hold the size with seven bits in each, so four times 0x7F
    // claims 268435455 bytes. The ID3v1 copy at the end stays, which is why this file is not named
    // x.
    hugeId3[6] = hugeId3[7] = hugeId3[8] = hugeId3[9] = 0x7F;
    std::vector<uint8_t> hugeBlock = flac;
    // Byte 4, after the "fLaC" mark, is the block's type; bytes 5 to 7 are its length in 24 bits,
    // here 16777215.
    hugeBlock[5] = hugeBlock[6] = hugeBlock[7] = 0xFF;
    struct Damaged {
        std::string name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Damaged> damaged = {
        {"x1.mp3", unmarked}, {"huge.mp3", hugeId3}, {"block.flac", hugeBlock}, {"x3.mp3", {0x49}},
        {"x4.flac", {}},
    };
    // Fuzzed: random bytes over the tag areas at the start and the end.
    std::mt19937 random(14);
    // Even numbers damage the MP3 and odd ones the FLAC, twelve files of each. The fixed seed
    // gives the same damage in each run, so a failure can be repeated.
    for (int i = 0; i < 24; ++i) {
        std::vector<uint8_t> bytes = i % 2 ? flac : mp3;
        for (int k = 0; k < 12; ++k) {
            const size_t area = 160;
            // Even k hits one of the first 160 bytes and odd k one of the last 160. With at = 3 in
            // a file of 2000 bytes, the odd case changes byte 1996.
            size_t at = random() % area;
            if (k % 2)
                at = bytes.size() - 1 - at;
            bytes[at] = static_cast<uint8_t>(random());
        }
        damaged.push_back({"fuzz" + std::to_string(i) + (i % 2 ? ".flac" : ".mp3"), bytes});
    }
    std::string fuzzFolder = dir.file("fuzz");
    ASSERT_EQ(run({"mkdir", fuzzFolder}).status, 0);
    makeDir(img, "/Fuzz");
    for (const Damaged& d : damaged) {
        writeHostFile(fuzzFolder + "/" + d.name, d.bytes);
        copyIn(fuzzFolder + "/" + d.name, "/Fuzz/" + d.name);
    }
    for (const QString& baseDir : {QString::fromStdString(fuzzFolder), QString::fromStdString(img) + u("::/Fuzz")}) {
        SCOPED_TRACE(baseDir.toStdString());
        SongDetailsList details;
        const QList<SongFileRecord> loaded = load(baseDir, details);
        // Damage must not drop a song from the list. load also expects the reading as a whole to
        // succeed, so unreadable tags count as missing tags and not as an error.
        ASSERT_EQ(loaded.size(), static_cast<int>(damaged.size()));
        QStringList untagged;
        for (const SongFileRecord& r : loaded) {
            const SongDetails& d = detailsOf(details, r);
            if (r.fileName.startsWith(u("x"))) {
                EXPECT_FALSE(d.tags.present()) << r.fileName.toStdString();
            }
            // What random damage leaves readable is not known beforehand, so the untagged songs
            // are collected from the result itself.
            if (!d.tags.present())
                untagged.append(r.fileName);
        }
        // Songs without readable tags keep the name order behind the tagged ones.
        const QStringList order = tagOrder(loaded, details);
        QList<SongFileRecord> byName = recordsNamed(untagged);
        sortByFileName(byName);
        // Compares the tail of the tag order. With 5 untagged songs among the 29 files, it starts
        // at place 24.
        EXPECT_EQ(order.mid(order.size() - untagged.size()), namesOf(byName));
    }
}

TEST_F(SongTagsTest, AFolderThatCannotBeReadFailsWithItsReason)
{
    SongDetailsList details;
    QString error;
    QList<SongFileRecord> songs;
    SongFileRecord r;
    r.setFileName(u("a.mp3"));
    r.setOldIndex(0);
    songs.append(r);
    // The empty braces pass no progress callback, which the function accepts. The folder does not
    // exist on the host.
    EXPECT_FALSE(readSongDetails(QString::fromStdString(dir.file("missing")), songs, true, details, {}, error));
    EXPECT_FALSE(error.isEmpty());
    // Here the image is there and readable, but the folder is not on it; this has to fail with a
    // reason too.
    EXPECT_FALSE(readSongDetails(QString::fromStdString(img) + u("::/Nothing"), songs, true, details, {}, error));
    EXPECT_FALSE(error.isEmpty());
    // Stopping through the progress callback.
    EXPECT_FALSE(readSongDetails(QString::fromStdString(img) + u("::/Music"), songs, true, details,
                                 [](int, int) { return false; }, error));
    // Stopping is reported like a failure, with false and a text, so the exact text is what tells
    // it from a read error.
    EXPECT_EQ(error, u("stopped by the user"));
}

TEST_F(SongTagsTest, OggWavAndApeTagsWrittenByTagLib)
{
    // An Ogg Vorbis comment, a WAV file's tag, and an MP3 whose only tag is an APE tag at its end.
    const struct {
        // The album and track to write and then to expect back; the extension of the name also
        // picks the format sox makes.
        const char* name;
        const char* album;
        unsigned track;
    } songs[] = {{"v.ogg", "Ogg Album", 4}, {"w.wav", "Wav Album", 5}, {"ape.mp3", "Ape Album", 6}};
    makeDir(img, "/Other");
    const std::string other = dir.file("other");
    ASSERT_EQ(run({"mkdir", other}).status, 0);
    for (const auto& song : songs) {
        const std::string path = other + "/" + song.name;
        makeAudio(path, 0.3);
        if (std::string(song.name) == "ape.mp3") {
            // The APE tag needs the MPEG class, which gives access to that tag type by itself. The
            // false skips reading the audio properties, which are not needed for tagging.
            TagLib::MPEG::File file(path.c_str(), false);
            // True creates the tag when the file has none. The file object owns it, so it is not
            // deleted here.
            TagLib::APE::Tag* ape = file.APETag(true);
            ape->setAlbum(song.album);
            ape->setTrack(song.track);
            // Saves just the APE tag and strips other tag types, so the album cannot be read from
            // an ID3 tag instead.
            ASSERT_TRUE(file.save(TagLib::MPEG::File::APE, TagLib::File::StripOthers));
        } else {
            // FileRef chooses the matching file class, here Ogg Vorbis or WAV, and is null when it
            // finds none; tag() may be used only after that check.
            TagLib::FileRef file(path.c_str(), false);
            ASSERT_FALSE(file.isNull());
            file.tag()->setAlbum(song.album);
            file.tag()->setTrack(song.track);
            ASSERT_TRUE(file.save());
        }
        // Copied after saving, once the TagLib object has gone out of scope and closed the file.
        copyIn(path, std::string("/Other/") + song.name);
    }
    for (const QString& baseDir : {QString::fromStdString(other), QString::fromStdString(img) + u("::/Other")}) {
        SCOPED_TRACE(baseDir.toStdString());
        SongDetailsList details;
        const QList<SongFileRecord> loaded = load(baseDir, details);
        ASSERT_EQ(loaded.size(), 3);
        for (const SongFileRecord& r : loaded) {
            for (const auto& song : songs) {
                // Matches songs by name, so the check does not depend on the order in which a
                // folder or an image lists them.
                if (r.fileName != u(song.name))
                    continue;
                EXPECT_EQ(detailsOf(details, r).tags.album, u(song.album)) << song.name;
                EXPECT_EQ(detailsOf(details, r).tags.track, static_cast<int>(song.track)) << song.name;
            }
        }
    }
}
