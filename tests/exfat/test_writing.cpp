// Delete, rename, read and the reorder on images filled by exfat-fuse, read back through it and
// checked with fsck.exfat.
#include "exfat_fixture.h"

#include "engine_fixture.h"
#include "exfat/checksums.h"
#include "exfat/entry_sets.h"
#include "exfat/exfat_ops.h"
#include "exfat/folder.h"
#include "exfat/volume.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <tuple>

namespace {

// Numbers each repetition with its position, so data from another file or from a shifted offset
// does not compare equal. content("a", 5) builds "a:0;" and then "a:4;", and is cut to "a:0;a".
std::string content(const std::string& name, size_t bytes = 100)
{
    std::string s;
    while (s.size() < bytes)
        s += name + ":" + std::to_string(s.size()) + ";";
    s.resize(bytes);
    return s;
}

// The entry sets of a folder as the volume holds them: bytes of each, in on-disk order.
std::vector<std::vector<uint8_t>> setBytes(const std::string& img, const std::u16string& folder,
                                           std::vector<exfat::SetKind>* kinds = nullptr)
{
    exfat::Volume volume;
    std::unique_ptr<exfat::Folder> f;
    std::string error;
    EXPECT_TRUE(volume.open(img, false, error) && volume.loadVolumeEntries(error)
                && exfat::openFolder(volume, folder, f, error))
        << error;
    std::vector<std::vector<uint8_t>> sets;
    // EXPECT_TRUE records a failure without leaving the function, so a folder that did not open
    // has to be caught here before it is dereferenced.
    if (!f)
        return sets;
    for (const auto& set : f->scan.sets) {
        // first and count are in entries of 32 bytes: a set with first 3 and count 3 covers bytes
        // 96 up to, but not including, 192.
        sets.emplace_back(f->original.begin() + set.first * 32, f->original.begin() + (set.first + set.count) * 32);
        if (kinds)
            kinds->push_back(set.kind);
    }
    return sets;
}

void expectClean(const std::string& img)
{
    std::string report;
    EXPECT_TRUE(testsupport::fsckExfatClean(img, &report)) << report;
}

// Reads the flag from the folder's own entry set in the root, so it works only for folders
// directly below the root. A missing folder gives false as well as a recorded failure.
bool folderIsContiguous(const std::string& img, const std::u16string& name)
{
    exfat::Volume volume;
    std::unique_ptr<exfat::Folder> root;
    std::string error;
    EXPECT_TRUE(volume.open(img, false, error) && volume.loadVolumeEntries(error)
                && exfat::openFolder(volume, u"", root, error))
        << error;
    const exfat::EntrySet* set = root ? root->find(volume, name, false, error) : nullptr;
    EXPECT_NE(set, nullptr) << error;
    return set && set->noFatChain();
}

// The volume flags start at byte 106 of the boot sector, and bit 1 of them marks the volume dirty.
bool dirtyFlag(const std::vector<uint8_t>& image)
{
    return (image[106] & 2) != 0;
}

} // namespace

TEST_F(ExfatTest, DeletesContiguousAndChainedFilesAndFreesTheirClusters)
{
    // The cluster size is fixed because the file sizes below depend on it: 4096 bytes fill one
    // cluster exactly, so any appended byte needs another cluster, and between.mp3 was written in
    // the meantime.
    makeImage({"-c", "4K"});
    {
        testsupport::ExfatMount m(_img);
        ASSERT_TRUE(m.ok());
        m.makeDir("Music");
        m.write("Music/keep.mp3", content("keep", 9000));
        m.write("Music/contiguous.mp3", content("contiguous", 20000));
        m.write("Music/chained.mp3", content("chained", 4096));
        m.write("Music/between.mp3", content("between", 4096));
        // Appending behind another file's clusters makes the chain go through the FAT.
        {
            // The inner block closes the stream before the unmount; an open file could keep the
            // mount busy and leave data unflushed.
            std::ofstream out(m.path("Music/chained.mp3"), std::ios::app | std::ios::binary);
            out << content("more", 8192);
        }
        ASSERT_TRUE(m.unmount());
    }
    {
        std::vector<exfat::SetKind> kinds;
        exfat::Volume volume;
        std::unique_ptr<exfat::Folder> f;
        std::string error;
        ASSERT_TRUE(volume.open(_img, false, error) && volume.loadVolumeEntries(error)
                    && exfat::openFolder(volume, u"Music", f, error));
        const auto* chained = f->find(volume, u"chained.mp3", true, error);
        const auto* contiguous = f->find(volume, u"contiguous.mp3", true, error);
        ASSERT_TRUE(chained && contiguous);
        // If the driver's allocation ever differed, the deletions below would no longer cover both
        // kinds of file, so this is checked before anything is deleted.
        EXPECT_FALSE(chained->noFatChain()) << "the fixture needs a chained file";
        EXPECT_TRUE(contiguous->noFatChain()) << "the fixture needs a contiguous file";
    }
    exfat::FolderBatch batch(_img, u"Music");
    std::string error;
    // chained.mp3 has 4096 + 8192 bytes and so 3 clusters, and contiguous.mp3 has 5. The 30000
    // bytes written at the end need 8 clusters again.
    EXPECT_TRUE(batch.deleteFile(u"CHAINED.mp3", error)) << error;
    EXPECT_TRUE(batch.deleteFile(u"contiguous.mp3", error)) << error;
    // The same batch must already see its own earlier deletion, so a second attempt finds no such
    // file.
    EXPECT_FALSE(batch.deleteFile(u"contiguous.mp3", error));
    EXPECT_NE(error.find("no file"), std::string::npos) << error;
    batch.close();

    EXPECT_FALSE(dirtyFlag(imageBytes()));
    expectClean(_img);
    testsupport::ExfatMount m(_img);
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(m.list("Music"), (std::vector<std::string>{"keep.mp3", "between.mp3"}));
    EXPECT_EQ(m.read("Music/keep.mp3"), content("keep", 9000));
    EXPECT_EQ(m.read("Music/between.mp3"), content("between", 4096));
    // The freed clusters are usable again by the other implementation.
    m.write("Music/new.mp3", content("new", 30000));
    // fsck reads the image file directly, so it runs after the unmount, when the driver has
    // written everything out.
    ASSERT_TRUE(m.unmount());
    expectClean(_img);
}

// A file of another folder (or of the same one) whose allocation starts in a.mp3's clusters, as
// exfatprogs' duplicate-cluster image has it: deleting a.mp3 would free what that file still
// holds. Refused, nothing written, the other file read as before; a file that shares nothing goes.
TEST_F(ExfatTest, ADeletionFreesNoClusterAnotherFileHolds)
{
    // With 4 KiB clusters each file of 9000 bytes takes 3. All four files have the same length, so
    // a file redirected to a.mp3's first cluster reads back exactly a.mp3's content.
    makeImage({"-c", "4K"});
    {
        testsupport::ExfatMount m(_img);
        ASSERT_TRUE(m.ok());
        m.makeDir("M");
        m.makeDir("Other");
        m.write("M/a.mp3", content("a", 9000));
        m.write("M/b.mp3", content("b", 9000));
        m.write("M/twin.mp3", content("twin", 9000));
        m.write("Other/x.mp3", content("x", 9000));
        ASSERT_TRUE(m.unmount());
    }
    // Points the named file's allocation at a.mp3's first cluster, its set checksum made right.
    const auto pointAtA = [&](const std::u16string& folder, const std::u16string& name) {
        exfat::Volume volume;
        std::unique_ptr<exfat::Folder> m, f;
        std::string error;
        ASSERT_TRUE(volume.open(_img, false, error) && volume.loadVolumeEntries(error)
                    && exfat::openFolder(volume, u"M", m, error) && exfat::openFolder(volume, folder, f, error))
            << error;
        const exfat::EntrySet* a = m->find(volume, u"a.mp3", true, error);
        const exfat::EntrySet* set = f->find(volume, name, true, error);
        ASSERT_TRUE(a && set) << error;
        // The change is made on a copy of the whole set, since the checksum covers all its entries
        // and both must reach the image together.
        std::vector<uint8_t> bytes(f->original.begin() + set->first * 32,
                                   f->original.begin() + (set->first + set->count) * 32);
        for (int k = 0; k < 4; ++k)
            bytes[32 + 20 + k] = static_cast<uint8_t>(a->firstCluster >> (8 * k));
        // Byte 32 + 20 is the first cluster field of the set's second entry, now holding a.mp3's
        // cluster low byte first. The old checksum still stands in bytes 2 and 3 here, which does
        // no harm because the sum leaves out its own two bytes.
        const uint16_t sum = exfat::entrySetChecksum(bytes.data(), set->count);
        bytes[2] = static_cast<uint8_t>(sum);
        bytes[3] = static_cast<uint8_t>(sum >> 8);
        const size_t cs = volume.clusterBytes();
        const size_t at = set->first * 32;
        // The set is written back in one piece, so it must not cross a cluster border: the
        // folder's next cluster may lie elsewhere in the image.
        ASSERT_LE(at % cs + bytes.size(), cs);
        // Turns a byte position in the folder into one in the image. With 4096-byte clusters,
        // position 4192 is byte 96 of the folder's second cluster, clusters[1].
        patchImage(volume.clusterOffset(f->clusters[at / cs]) + at % cs, bytes);
    };
    const auto pristine = imageBytes();
    for (const auto& [folder, name, holder] : {std::tuple{u"Other", u"x.mp3", "\"/Other/x.mp3\""},
                                               std::tuple{u"M", u"twin.mp3", "\"/M/twin.mp3\""}}) {
        SCOPED_TRACE(holder);
        // Puts the whole image back, so that only one file at a time shares clusters with a.mp3.
        patchImage(0, pristine);
        pointAtA(folder, name);
        const auto before = imageBytes();
        std::string error;
        EXPECT_FALSE(exfat::deleteFile(_img, u"M", u"a.mp3", error));
        EXPECT_NE(error.find(std::string("clusters of \"a.mp3\" are also used by ") + holder), std::string::npos)
            << error;
        EXPECT_TRUE(imageBytes() == before) << "a refused deletion wrote to the card";
        // One refusal must not block the folder: b.mp3 shares nothing and can go, while a.mp3 is
        // still refused in the same batch.
        exfat::FolderBatch batch(_img, u"M");
        EXPECT_TRUE(batch.deleteFile(u"b.mp3", error)) << error;
        EXPECT_FALSE(batch.deleteFile(u"a.mp3", error));
        batch.close();
        std::vector<uint8_t> data;
        ASSERT_TRUE(exfat::readFile(_img, u"M", u"a.mp3", data, error)) << error;
        EXPECT_EQ(std::string(data.begin(), data.end()), content("a", 9000));
        ASSERT_TRUE(exfat::readFile(_img, folder, name, data, error)) << error;
        // The redirected file has to read as a.mp3's data; its own old content would show that the
        // fixture had not created the sharing.
        EXPECT_EQ(std::string(data.begin(), data.end()), content("a", 9000));
    }
}

TEST_F(ExfatTest, RenamesKeepTheOrderContentAndOtherEntries)
{
    makeImage({}, 8ull << 20);
    const std::string longName = std::string(250, 'L') + ".flac";   // 255 units, 17 name entries
    {
        testsupport::ExfatMount m(_img);
        ASSERT_TRUE(m.ok());
        for (const char* n : {"a.mp3", "b.mp3", "c.mp3", "ä.mp3", "d.mp3"})
            m.write(n, content(n));
        ASSERT_TRUE(m.unmount());
    }
    struct Case {
        std::string from, to;
        bool ok;
        const char* problem;
    };
    // The cases run in order on one batch and build on each other: "x" in the later cases is the
    // file the first one renamed. The second new name has 32 units and needs three name entries
    // where b.mp3 had one, so its set grows from 3 entries to 5.
    const std::vector<Case> cases = {
        {"a.mp3", "x", true, ""},                  // shorter, one name entry
        {"b.mp3", "第二首歌 - 很长的名字也没关系 Second song.mp3", true, ""},   // more entries: the set moves
        {"c.mp3", "C.MP3", true, ""},              // case only
        {"d.mp3", longName, true, ""},
        {"x", "Ä.mp3", false, "taken"},            // up-case pair of ä.mp3
        {"x", "bad?.mp3", false, "'?'"},
        {"missing.mp3", "y.mp3", false, "no file"},
    };
    exfat::FolderBatch batch(_img, u"");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from + " -> " + c.to);
        // Taken anew for each case, because the successful renames before it have changed the
        // image.
        const auto before = imageBytes();
        std::string error;
        EXPECT_EQ(batch.renameFile(u16(c.from), u16(c.to), error), c.ok) << error;
        if (!c.ok) {
            EXPECT_NE(error.find(c.problem), std::string::npos) << error;
            EXPECT_TRUE(imageBytes() == before) << "a refused rename wrote";
        }
    }
    batch.close();
    expectClean(_img);
    const auto engineNames = listedNames(_img, "");   // before the driver holds the image
    testsupport::ExfatMount m(_img);
    ASSERT_TRUE(m.ok());
    const auto names = m.list("");
    EXPECT_EQ(names, engineNames);
    // Content is looked up by the old name, since a rename must leave the data alone. ä.mp3 was
    // never renamed and stands for the untouched entries.
    for (const auto& [from, to] : std::map<std::string, std::string>{{"a.mp3", "x"}, {"c.mp3", "C.MP3"},
                                                                     {"d.mp3", longName}, {"ä.mp3", "ä.mp3"}})
        EXPECT_EQ(m.read(to), content(from)) << to;
    EXPECT_EQ(m.read("第二首歌 - 很长的名字也没关系 Second song.mp3"), content("b.mp3"));
    EXPECT_EQ(names.front(), "x") << "a set that fits keeps its place";
}

TEST_F(ExfatTest, AFullFolderGrowsByAClusterContiguousOrChained)
{
    // 4 KiB clusters hold 128 entries: 42 sets of three fill a folder's first cluster.
    for (bool blockAfter : {false, true}) {
        // The 42 sets use 126 of the 128 entries and leave 2 at the end. The new name has 41
        // units, so its set needs 5 entries, while the old set's place offers only 3. No free run
        // is long enough, and the folder must grow.
        SCOPED_TRACE(blockAfter ? "a file right behind the folder: it becomes chained" : "room behind the folder");
        makeImage({"-c", "4K"});
        {
            testsupport::ExfatMount m(_img);
            ASSERT_TRUE(m.ok());
            m.makeDir("Full");
            m.write("after.bin", content("after", 4096));   // takes the cluster behind the folder's
            for (int i = 0; i < 42; ++i)
                m.write("Full/s" + std::to_string(100 + i) + ".mp3", content(std::to_string(i)));
            if (!blockAfter)
                m.remove("after.bin");
            // Where after.bin was removed, the cluster behind the folder is free again and the
            // folder can grow in place.
            ASSERT_TRUE(m.unmount());
        }
        EXPECT_TRUE(folderIsContiguous(_img, u"Full")) << "the fixture needs a contiguous folder";
        std::string error;
        ASSERT_TRUE(exfat::renameFile(_img, u"Full", u"s100.mp3", u"a much longer name for the first song.mp3", error))
            << error;
        // Growth into the adjoining cluster keeps the folder contiguous; with after.bin in the way
        // it has to be linked through the FAT.
        EXPECT_EQ(folderIsContiguous(_img, u"Full"), !blockAfter);
        expectClean(_img);
        const auto engineNames = listedNames(_img, "Full");   // before the driver holds the image
        testsupport::ExfatMount m(_img);
        ASSERT_TRUE(m.ok());
        const auto names = m.list("Full");
        EXPECT_EQ(names.size(), 42u);
        EXPECT_EQ(names, engineNames);
        // s100.mp3 was written with i = 0 and s141.mp3 with i = 41. The first checks the renamed
        // file, the second the last set of the old cluster.
        EXPECT_EQ(m.read("Full/a much longer name for the first song.mp3"), content("0"));
        EXPECT_EQ(m.read("Full/s141.mp3"), content("41"));
        m.write("Full/more.mp3", "x");   // the other implementation goes on using the grown folder
        ASSERT_TRUE(m.unmount());
        expectClean(_img);
    }
}

TEST_F(ExfatTest, ReorderMovesWholeSetsAndKeepsTheVolumeEntriesInFront)
{
    makeImage({"-c", "4K", "-L", "CARD"});
    std::vector<std::string> files;
    {
        testsupport::ExfatMount m(_img);
        ASSERT_TRUE(m.ok());
        m.makeDir("Sub");
        for (int i = 0; i < 60; ++i) {   // more sets than one cluster holds: the root spans clusters
            // The varying run of n's gives names of 6 to 26 units, so sets of 3 and of 4 entries
            // are mixed and cannot simply trade places.
            files.push_back("歌" + std::to_string(i) + std::string(static_cast<size_t>(i % 20), 'n') + ".mp3");
            m.write(files.back(), content(files.back()));
        }
        m.remove(files[3]);
        m.remove(files[10]);
        m.makeDir("Later");
        ASSERT_TRUE(m.unmount());
    }
    // The higher index goes first; erasing index 3 before it would shift the name meant by index
    // 10.
    files.erase(files.begin() + 10);
    files.erase(files.begin() + 3);
    std::vector<exfat::SetKind> kindsBefore;
    auto before = setBytes(_img, u"", &kindsBefore);

    std::vector<std::u16string> order;
    // The expected order is folders first in their old order, then the requested files as
    // requested, then the remaining files in their old order.
    std::vector<std::string> expected = {"Sub/", "Later/"};
    for (auto it = files.rbegin(); it != files.rend(); ++it)
        if (it->size() % 2 == 0) {
            // An even UTF-8 length picks the files to request, in reverse order. i = 0 gives 3 + 1
            // + 0 + 4 = 8 bytes and is requested; i = 1 gives 9 and is left to the remainder.
            order.push_back(u16(*it));
            expected.push_back(*it);
        }
    for (const auto& f : files)
        if (f.size() % 2 != 0)
            expected.push_back(f);
    // A requested name that the folder does not hold must be passed over without failing the
    // reorder.
    order.push_back(u"not there.mp3");

    std::string error;
    ASSERT_TRUE(exfat::reorderFolder(_img, u"", order, error)) << error;
    EXPECT_FALSE(dirtyFlag(imageBytes()));
    expectClean(_img);
    EXPECT_EQ(listedNames(_img, ""), expected);

    std::vector<exfat::SetKind> kindsAfter;
    auto after = setBytes(_img, u"", &kindsAfter);
    // The volume's own entries stand first, as before; every set is byte-identical.
    ASSERT_GE(kindsAfter.size(), 3u);
    // The label, the allocation bitmap and the up-case table each form a set of their own, which
    // makes three in front of the files and folders.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(kindsAfter[i], exfat::SetKind::Volume);
        EXPECT_EQ(after[i], before[i]);
    }
    // Sorting removes the order from the comparison, so equality means that no set was lost,
    // doubled or altered by the move.
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_TRUE(before == after) << "the sets are not the same bytes";

    testsupport::ExfatMount m(_img);
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(m.list(""), expected);
    for (const auto& f : files)
        EXPECT_EQ(m.read(f), content(f)) << f;
}

TEST_F(ExfatTest, DamagedSetsAreRefusedWithNothingWritten)
{
    struct Case {
        const char* what;
        int entry;        // entry of the second file's set to patch (0 File, 1 Stream, 2 Name)
        size_t at;
        uint8_t value;
        const char* problem;
    };
    // Byte 10 of the name entry is the low byte of the fifth character, the "m" of two.mp3, so the
    // stored checksum no longer fits. Value 0x40 is the stream entry's type 0xC0 without its
    // in-use bit, which leaves the File entry without the secondary it counts on.
    const std::vector<Case> cases = {
        {"bad SetChecksum", 2, 10, 0x7A, "SetChecksum"},
        {"stream entry missing", 1, 0, 0x40, "secondary entries"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        makeImage({}, 8ull << 20);
        {
            testsupport::ExfatMount m(_img);
            ASSERT_TRUE(m.ok());
            m.write("one.mp3", "1");
            m.write("two.mp3", "2");
            m.write("three.mp3", "3");
            ASSERT_TRUE(m.unmount());
        }
        std::vector<exfat::SetKind> kinds;
        setBytes(_img, u"", &kinds);
        exfat::Volume volume;
        std::unique_ptr<exfat::Folder> f;
        std::string error;
        ASSERT_TRUE(volume.open(_img, false, error) && volume.loadVolumeEntries(error)
                    && exfat::openFolder(volume, u"", f, error));
        const auto* two = f->find(volume, u"two.mp3", true, error);
        ASSERT_NE(two, nullptr);
        // Three small files keep the set within the root's first cluster, so clusters[0] is enough
        // to find it.
        const uint64_t offset = volume.clusterOffset(f->clusters[0]) + (two->first + c.entry) * 32 + c.at;
        volume.close();
        patchImage(offset, {c.value});

        const auto before = imageBytes();
        // Listing still works and leaves out only the damaged set, while every change to the
        // folder is refused.
        EXPECT_EQ(listedNames(_img, ""), (std::vector<std::string>{"one.mp3", "three.mp3"}));
        EXPECT_FALSE(exfat::reorderFolder(_img, u"", {u"three.mp3"}, error));
        EXPECT_NE(error.find(c.problem), std::string::npos) << error;
        // one.mp3 is intact itself; a damaged neighbour in the folder is enough to refuse its
        // deletion or renaming.
        EXPECT_FALSE(exfat::deleteFile(_img, u"", u"one.mp3", error));
        EXPECT_FALSE(exfat::renameFile(_img, u"", u"one.mp3", u"uno.mp3", error));
        EXPECT_TRUE(imageBytes() == before) << "a refused operation wrote";
    }
}

TEST_F(ExfatTest, AFaultAtEveryWriteLeavesTheImageAsItWas)
{
    makeImage({"-c", "4K"}, 8ull << 20);
    {
        testsupport::ExfatMount m(_img);
        ASSERT_TRUE(m.ok());
        m.makeDir("Full");
        // Takes space right behind the folder. The rename below needs 4 entries for its 24 units,
        // but only 3 are freed in one place and 2 remain at the end, so the folder has to grow.
        m.write("after.bin", content("after", 4096));
        for (int i = 0; i < 42; ++i)
            m.write("Full/s" + std::to_string(100 + i) + ".mp3", content(std::to_string(i), 5000));
        ASSERT_TRUE(m.unmount());
    }
    const auto pristine = imageBytes();
    // Each operation runs once to count its writes, then fails at each of them in turn.
    const std::vector<std::pair<const char*, std::function<bool(std::string&)>>> operations = {
        {"delete", [&](std::string& e) { return exfat::deleteFile(_img, u"Full", u"s120.mp3", e); }},
        {"rename that grows the folder",
         [&](std::string& e) { return exfat::renameFile(_img, u"Full", u"s101.mp3", u"a longer name for it.mp3", e); }},
        {"reorder", [&](std::string& e) { return exfat::reorderFolder(_img, u"Full", {u"s141.mp3", u"s100.mp3"}, e); }},
    };
    for (const auto& [what, operation] : operations) {
        SCOPED_TRACE(what);
        int writes = 0;
        {
            enginetest::FaultPlan plan;
            enginetest::FaultyDeviceScope scope(plan);
            std::string error;
            ASSERT_TRUE(operation(error)) << error;
            // This run has no failing write set and serves to learn how many writes the operation
            // makes.
            writes = plan.writes;
        }
        // With only a write or two, the loop below would hardly test the undoing of earlier
        // writes.
        ASSERT_GT(writes, 2);
        // The counting run succeeded and changed the image, so it is put back before the failing
        // runs.
        patchImage(0, pristine);
        // Nothing is restored between rounds: each failed run must itself leave the image as it
        // found it. When write 3 fails, for example, the changes of writes 1 and 2 must have been
        // taken back.
        for (int n = 1; n <= writes; ++n) {
            SCOPED_TRACE("write " + std::to_string(n) + " of " + std::to_string(writes) + " fails");
            enginetest::FaultPlan plan;
            plan.failWrite = n;
            enginetest::FaultyDeviceScope scope(plan);
            std::string error;
            EXPECT_FALSE(operation(error));
            EXPECT_FALSE(error.empty());
            EXPECT_TRUE(imageBytes() == pristine);
        }
    }
}

// A folder's entry sets as a whole reading gives them: where each begins, its length, kind, name.
std::vector<std::tuple<size_t, size_t, exfat::SetKind, std::u16string>> setsOf(const exfat::ScannedDirectory& scan)
{
    // Plain tuples can be compared with == and leave out the other fields of a set.
    std::vector<std::tuple<size_t, size_t, exfat::SetKind, std::u16string>> out;
    for (const auto& set : scan.sets)
        out.emplace_back(set.first, set.count, set.kind, set.name);
    return out;
}

// The bytes of a File entry set named `name` (one File Name entry per 15 units).
std::vector<uint8_t> fileSet(const std::u16string& name)
{
    // Rounds up to whole entries: 15 units give 29 / 15 = 1 entry, 16 units give 30 / 15 = 2.
    const size_t nameEntries = (name.size() + 14) / 15;
    std::vector<uint8_t> set((2 + nameEntries) * 32, 0);
    set[0] = 0x85;
    // Counts the entries after the first one: the stream entry and the name entries.
    set[1] = static_cast<uint8_t>(1 + nameEntries);
    set[32] = 0xC0;
    set[32 + 3] = static_cast<uint8_t>(name.size());
    for (size_t u = 0; u < name.size(); ++u) {
        set[(2 + u / 15) * 32] = 0xC1;
        // Stores the low byte of a unit and leaves the high byte zero, so names must stay below
        // U+0100. Unit 15 is the first of the second name entry, at byte 2 of entry 3.
        set[(2 + u / 15) * 32 + 2 + 2 * (u % 15)] = static_cast<uint8_t>(name[u]);
    }
    const uint16_t sum = exfat::entrySetChecksum(set.data(), set.size() / 32);
    set[2] = static_cast<uint8_t>(sum);
    set[3] = static_cast<uint8_t>(sum >> 8);
    return set;
}

// Taking over a save's changes reads again only the sets around them; what it gives must be
// what a whole reading of the folder gives, whatever moves: sets deleted, renamed in place or
// moved to free entries, the end of the directory moving on.
TEST(ExfatFolderChanges, TakingOverChangesGivesWhatAWholeReadingGives)
{
    // This test works on a folder in memory only, with no image or mount, so it also runs where
    // the others are skipped.
    exfat::Folder folder;
    folder.bytes.assign(64 * 1024, 0);
    size_t at = 0;
    for (int i = 0; i < 300; ++i) {
        // Names have 6 to 45 units, so a set takes 3 to 5 entries. The 300 sets need at most 1500
        // of the 2048 entries, and the zero bytes behind them mark the end of the directory.
        const auto set = fileSet(u"song " + std::u16string(size_t(i % 40), u'x') + char16_t(u'a' + i % 26));
        std::copy(set.begin(), set.end(), folder.bytes.begin() + at);
        at += set.size();
    }
    folder.clusters = {2};
    folder.keepChanges();
    ASSERT_EQ(folder.scan.sets.size(), 300u);

    // The fixed seed makes a failing step come back in the next run.
    std::mt19937 random(7);
    for (int step = 0; step < 400; ++step) {
        // A few changes between takings over, as one rename or deletion makes.
        for (int change = 0; change < 1 + int(random() % 3); ++change) {
            // The sets are those of the last keepChanges, so with several changes in a step the
            // chosen one may already be deleted or partly overwritten. The damaged remains that
            // this leaves must also be read alike by both ways.
            const auto& sets = folder.scan.sets;
            const auto& victim = sets[random() % sets.size()];
            if (victim.kind == exfat::SetKind::File && random() % 2) {
                // Clearing the top bit marks an entry as free but not as the end: 0x85 becomes
                // 0x05, while only a type of zero ends the directory.
                for (size_t k = 0; k < victim.count; ++k)
                    folder.bytes[(victim.first + k) * 32] &= 0x7F;
            }
            const auto fresh = fileSet(u"renamed " + std::u16string(size_t(random() % 50), u'n'));
            const size_t needed = fresh.size() / 32;
            // The first run of free entries long enough, else the end of the directory.
            size_t where = folder.scan.endIndex;
            for (size_t e = 0, run = 0; e < folder.scan.endIndex; ++e) {
                run = (folder.bytes[e * 32] & 0x80) ? 0 : run + 1;
                // A random draw may pass over a gap that fits. The run then counts on past needed,
                // so the search can stop only in a later gap. With needed 3 and entries 10 to 12
                // free, the match comes at e = 12 and gives where = 10.
                if (run == needed && random() % 2) {
                    where = e + 1 - needed;
                    break;
                }
            }
            // A set that would run past the buffer is dropped: 3 entries at index 2046 would end
            // at byte 65568 of 65536.
            if ((where + needed) * 32 <= folder.bytes.size())
                std::copy(fresh.begin(), fresh.end(), folder.bytes.begin() + where * 32);
        }
        folder.keepChanges();
        // The reference is a fresh scan of the same bytes, which owes nothing to the state the
        // folder carries from step to step.
        const auto whole = exfat::scanDirectory(folder.bytes.data(), folder.bytes.size());
        // After the takeover the kept copy must equal the working bytes, or the next step would
        // look for its changes against old data.
        ASSERT_EQ(folder.original, folder.bytes) << "step " << step;
        ASSERT_EQ(folder.scan.endIndex, whole.endIndex) << "step " << step;
        ASSERT_EQ(setsOf(folder.scan), setsOf(whole)) << "step " << step;
    }
}
