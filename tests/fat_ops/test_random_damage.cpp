// One field of a card damaged at random, then a save (a deletion, a rename and a reorder, as
// the save runs them): every step either refuses with the card unchanged, or leaves fsck.fat no
// worse than before and every file that was readable still readable.
#include "engine_fixture.h"
#include "fat/fat_file_ops.h"
#include "fat/fat_file_system.h"
#include "ops_fixture.h"
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

using namespace testsupport;
using namespace opstest;

namespace {

// The files mtools can read in /M, with their contents (none when it cannot read the folder).
std::map<std::string, std::string> readableFiles(const std::string& img)
{
    std::map<std::string, std::string> files;
    const CmdResult listing = run({"mdir", "-b", "-i", img, "::/M"});
    if (listing.status != 0)
        return files;
    for (const auto& line : lines(listing.output)) {
        const std::string prefix = "::/M/";
        if (line.rfind(prefix, 0) != 0 || line.back() == '/')
            continue;
        const std::string name = line.substr(prefix.size());
        const CmdResult r = run({"mtype", "-i", img, "::/M/" + name});
        if (r.status == 0)
            files[name] = r.output;
    }
    return files;
}

class RandomDamage : public ImageTest {
protected:
    void SetUp() override
    {
        ImageTest::SetUp();
        makeDir(img, "/M");
        const char* names[] = {"Alpha song.mp3", "BETA.MP3", "gamma.mp3", "Delta with a long name.mp3",
                               "歌曲.mp3", "Epsilon.mp3", "ZETA.MP3", "eta song.mp3"};
        for (size_t i = 0; i < std::size(names); ++i)
            putFile(img, std::string("/M/") + names[i], content(100 + 211 * i, static_cast<unsigned>(i)));
        makeDir(img, "/M/Sub");
        putFile(img, "/M/Sub/inner.mp3", content(700, 99));
        putFile(img, "/M/gone.mp3", content(50, 98));
        deleteFile(img, "/M/gone.mp3");
        geometry = enginetest::readGeometry(img);
        folder = enginetest::folderCluster(img, "/M");
    }

    // Damages one field, chosen by random, of the folder's directory, of the FAT entries of its
    // clusters, or of the boot record. Returns what was done.
    std::string damage(std::mt19937& random)
    {
        const auto dir = enginetest::directoryBytes(img, folder);
        size_t records = 0;
        while (records * 32 < dir.size() && dir[records * 32] != 0)
            ++records;
        std::uniform_int_distribution<int> kind(0, 9);
        std::uniform_int_distribution<int> byte(0, 255);
        const int k = kind(random);
        if (k < 5) {
            // A field of a directory record: state, attributes, case, cluster, size, a
            // long-name sequence or checksum byte; one bit flipped or a random value.
            static const size_t fields[] = {0, 11, 12, 13, 20, 21, 26, 27, 28, 29, 31};
            const size_t slot = std::uniform_int_distribution<size_t>(0, records)(random);
            const size_t field = fields[std::uniform_int_distribution<size_t>(0, std::size(fields) - 1)(random)];
            const uint64_t at = geometry.clusterOffset(folder) + slot * 32 + field;
            uint8_t value = readBytesAt(img, at, 1)[0];
            value = (random() & 1) ? static_cast<uint8_t>(value ^ (1u << (random() % 8))) : static_cast<uint8_t>(byte(random));
            writeBytesAt(img, at, {value});
            return "record " + std::to_string(slot) + " byte " + std::to_string(field) + " = " + std::to_string(value);
        }
        if (k < 9) {
            // A FAT entry of a cluster in use: free, end of chain, bad, or linked elsewhere.
            std::vector<uint32_t> used;
            for (uint32_t c = 2; c < 200; ++c)
                if (enginetest::fatEntry(img, c) != 0)
                    used.push_back(c);
            const uint32_t c = used[std::uniform_int_distribution<size_t>(0, used.size() - 1)(random)];
            const uint32_t targets[] = {0, 0x0FFFFFFF, 0x0FFFFFF7, used[random() % used.size()], folder, 150000,
                                        c, static_cast<uint32_t>(random())};
            const uint32_t value = targets[random() % std::size(targets)];
            enginetest::setFatEntry(img, c, value);
            return "FAT entry " + std::to_string(c) + " = " + std::to_string(value);
        }
        static const size_t bootFields[] = {13, 14, 16, 17, 19, 20, 22, 32, 33, 35, 36, 40, 44};
        const size_t field = bootFields[random() % std::size(bootFields)];
        const uint8_t value = static_cast<uint8_t>(byte(random));
        writeBytesAt(img, field, {value});
        return "boot byte " + std::to_string(field) + " = " + std::to_string(value);
    }

    // Runs one step; a refusal must leave the card as it was.
    void step(const char* what, const std::function<bool(std::string&)>& op)
    {
        const std::string before = imageBytes(img);
        std::string error;
        if (!op(error)) {
            EXPECT_TRUE(imageBytes(img) == before) << what << " refused (" << error << ") but wrote to the card";
        }
    }

    enginetest::ImageGeometry geometry;
    uint32_t folder = 0;
};

TEST_F(RandomDamage, ASaveRefusesOrLosesNothing)
{
    const std::string pristine = imageBytes(img);
    for (unsigned seed = 1; seed <= 24; ++seed) {
        std::mt19937 random(seed);
        writeHostFile(img, std::vector<uint8_t>(pristine.begin(), pristine.end()));
        const std::string what = damage(random);
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + what);
        std::string fsckBefore;
        const bool cleanBefore = fsckClean(img, &fsckBefore);
        const auto readable = readableFiles(img);

        // The save's steps on the songs the engine lists.
        std::vector<fatops::FolderItem> items;
        std::string error;
        std::vector<std::u16string> songs;
        if (fatops::listFolder(img, u"M", items, error))
            for (const auto& item : items)
                if (!item.isFolder)
                    songs.push_back(item.name);
        std::string deleted, renamedFrom;
        const std::string renamedTo = "Renamed with a name long enough for new slots.mp3";
        if (songs.size() >= 2) {
            std::shuffle(songs.begin(), songs.end(), random);
            fatops::FolderBatch batch(img, u"M");
            step("delete", [&](std::string& e) {
                const bool ok = batch.deleteFile(songs[0], e);
                if (ok)
                    deleted = platform::toUtf8(songs[0]);
                return ok;
            });
            step("rename", [&](std::string& e) {
                const bool ok = batch.renameFile(songs[1], platform::fromUtf8(renamedTo), e);
                if (ok)
                    renamedFrom = platform::toUtf8(songs[1]);
                return ok;
            });
            batch.close();
            songs.erase(songs.begin());
            songs[0] = platform::fromUtf8(renamedFrom.empty() ? platform::toUtf8(songs[0]) : renamedTo);
        }
        step("reorder", [&](std::string& e) {
            CFatFileSystem fs(img, u"M");
            if (!fs.initFDT(false)) {
                e = fs.failureReason();
                return false;
            }
            fs.sortByOrderList(std::vector<std::u16string>(songs.rbegin(), songs.rend()));
            const bool ok = fs.flushDataToDevice();
            e = fs.failureReason();
            return ok;
        });

        std::string fsckAfter;
        if (cleanBefore) {
            EXPECT_TRUE(fsckClean(img, &fsckAfter)) << "before:\n" << fsckBefore << "after:\n" << fsckAfter;
        }
        const auto after = readableFiles(img);
        for (const auto& [name, data] : readable) {
            if (name == deleted)
                continue;
            const std::string now = name == renamedFrom ? renamedTo : name;
            const auto it = after.find(now);
            ASSERT_TRUE(it != after.end()) << name << " is no longer readable";
            EXPECT_TRUE(it->second == data) << name << " changed";
        }
    }
}

} // namespace
