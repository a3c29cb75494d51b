// kavrin-cli on whole-disk images with an MBR or GPT partition table made by sfdisk: the volume is
// made in its partition (mkfs.fat --offset, or an exFAT image copied there), filled and read back
// with mtools (IMAGE@@OFFSET) or exfat-fuse, and nothing outside the partition may change.
#include "support/exfat_image.h"
#include "support/fat_image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <unistd.h>

using namespace testsupport;

namespace {

constexpr uint64_t kMiB = 1ull << 20;
const char* const kBasicData = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";

class PartitionedDisk : public ::testing::Test {
protected:
    TempDir dir;
    std::string disk = dir.file("disk.img");

    // The undo records of this test's saves are kept in its own folder.
    void SetUp() override { ::setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1); }

    CmdResult cli(std::vector<std::string> args)
    {
        args.insert(args.begin(), KAVRIN_CLI);
        return run(args);
    }
    // A disk of sizeMiB with the table that sfdisk makes from script (sectors of 512 bytes).
    void makeDisk(uint64_t sizeMiB, const std::string& script)
    {
        ASSERT_EQ(run({"truncate", "-s", std::to_string(sizeMiB) + "M", disk}).status, 0);
        const CmdResult r = run({"sfdisk", "-q", disk}, script);
        ASSERT_EQ(r.status, 0) << r.output;
    }
    // A FAT32 file system of sizeMiB made in place at startMiB.
    void makeFat32At(uint64_t startMiB, uint64_t sizeMiB, const std::string& label)
    {
        const CmdResult r = run({"mkfs.fat", "-F", "32", "-s", "1", "-n", label, "--offset",
                                 std::to_string(startMiB * 2048), disk, std::to_string(sizeMiB * 1024)});
        ASSERT_EQ(r.status, 0) << r.output;
    }
    // mtools' name of the volume at startMiB of the disk.
    std::string at(uint64_t startMiB) const { return disk + "@@" + std::to_string(startMiB * kMiB); }
    // Marks the free space before the partition and after it, so that a stray write shows.
    void markAround(uint64_t startMiB, uint64_t sizeMiB)
    {
        const std::vector<uint8_t> mark(64 * 1024, 0xA5);
        writeBytesAt(disk, 64 * 1024, mark);
        writeBytesAt(disk, (startMiB + sizeMiB) * kMiB, mark);
    }
    // The disk's bytes outside the partition.
    std::vector<uint8_t> outside(uint64_t startMiB, uint64_t sizeMiB) const
    {
        std::vector<uint8_t> bytes = readHostFile(disk);
        bytes.erase(bytes.begin() + static_cast<long>(startMiB * kMiB),
                    bytes.begin() + static_cast<long>((startMiB + sizeMiB) * kMiB));
        return bytes;
    }
    // The partition's bytes copied to a file of their own, for the checkers that take no offset.
    std::string extract(uint64_t startMiB, uint64_t sizeMiB, const std::string& name) const
    {
        const std::string path = dir.file(name);
        writeHostFile(path, readBytesAt(disk, startMiB * kMiB, static_cast<size_t>(sizeMiB * kMiB)));
        return path;
    }
    static void expectOneLineFailure(const CmdResult& r, const std::vector<std::string>& parts)
    {
        EXPECT_EQ(r.status, 1) << r.output;
        const auto out = lines(r.output);
        ASSERT_EQ(out.size(), 1u) << r.output;
        for (const std::string& part : parts)
            EXPECT_NE(out[0].find(part), std::string::npos) << "no \"" << part << "\" in: " << r.output;
    }
};

} // namespace

// The disk names its one FAT32 partition, as /dev/sdb names /dev/sdb1's volume; "@1" names it too,
// and both are one volume to the record of saves.
TEST_F(PartitionedDisk, MbrDiskIsOpenedAtItsOneFat32Partition)
{
    makeDisk(48, "label: dos\nstart=2048, size=81920, type=c\n");
    makeFat32At(1, 40, "CARD");
    makeDir(at(1), "/Music");
    for (const char* name : {"c.mp3", "b.mp3", "a.mp3"})
        putFile(at(1), std::string("/Music/") + name, std::string("song ") + name);
    markAround(1, 40);
    const std::vector<uint8_t> before = outside(1, 40);

    CmdResult ls = cli({"ls", disk + "::/Music"});
    EXPECT_EQ(ls.status, 0) << ls.output;
    EXPECT_EQ(lines(ls.output), (std::vector<std::string>{"c.mp3", "b.mp3", "a.mp3"}));
    CmdResult sorted = cli({"sort", disk + "::/Music"});
    EXPECT_EQ(sorted.status, 0) << sorted.output;
    EXPECT_EQ(listDir(at(1), "/Music"), (std::vector<std::string>{"a.mp3", "b.mp3", "c.mp3"}));
    CmdResult numbered = cli({"number", disk + "@1::/Music"});
    EXPECT_EQ(numbered.status, 0) << numbered.output;
    const std::vector<std::string> names = listDir(at(1), "/Music");
    ASSERT_EQ(names.size(), 3u);
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string original = std::string(1, static_cast<char>('a' + i)) + ".mp3";
        EXPECT_NE(names[i], original);
        EXPECT_EQ(readFile(at(1), "/Music/" + names[i]), "song " + original) << names[i];
    }

    std::string report;
    EXPECT_TRUE(fsckClean(extract(1, 40, "part.img"), &report)) << report;
    EXPECT_TRUE(outside(1, 40) == before) << "bytes outside the partition changed";
    CmdResult history = cli({"history", disk});
    CmdResult named = cli({"history", disk + "@1"});
    EXPECT_EQ(lines(history.output).size(), 2u) << history.output;
    EXPECT_EQ(history.output, named.output);
}

TEST_F(PartitionedDisk, GptDiskIsOpenedAtItsOneExfatPartition)
{
    if (!canMountExfat())
        GTEST_SKIP() << "exFAT images need root, a loop device and /dev/fuse";
    const std::string volume = dir.file("volume.img");
    ASSERT_TRUE(makeExfatImage(volume, {"-L", "GPTCARD"}, 16 * kMiB));
    {
        ExfatMount m(volume);
        ASSERT_TRUE(m.ok());
        for (const char* name : {"c.mp3", "b.mp3", "a.mp3"})
            m.write(name, std::string("song ") + name);
        ASSERT_TRUE(m.unmount());
    }
    makeDisk(24, std::string("label: gpt\nstart=2048, size=32768, type=") + kBasicData + "\n");
    writeBytesAt(disk, kMiB, readHostFile(volume));
    markAround(1, 16);
    const std::vector<uint8_t> before = outside(1, 16);

    CmdResult sorted = cli({"sort", disk});
    EXPECT_EQ(sorted.status, 0) << sorted.output;
    EXPECT_TRUE(outside(1, 16) == before) << "bytes outside the partition changed";
    const std::string part = extract(1, 16, "part.img");
    std::string report;
    EXPECT_TRUE(fsckExfatClean(part, &report)) << report;
    ExfatMount m(part);
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(m.list(""), (std::vector<std::string>{"a.mp3", "b.mp3", "c.mp3"}));
    EXPECT_EQ(m.read("b.mp3"), "song b.mp3");
}

// Two volumes, a primary and a logical partition: the disk alone is refused with both listed and
// how to name one; the named one is arranged and the other left alone.
TEST_F(PartitionedDisk, SeveralPartitionsAreListedAndOneIsNamed)
{
    makeDisk(88, "label: dos\nstart=2048, size=81920, type=c\nstart=83968, size=96256, type=5\n"
                 "start=86016, size=81920, type=c\n");
    makeFat32At(1, 40, "ONE");
    makeFat32At(42, 40, "TWO");
    for (const uint64_t start : {1, 42})
        for (const char* name : {"b.mp3", "a.mp3"})
            putFile(at(start), std::string("/") + name, name);

    expectOneLineFailure(cli({"ls", disk}), {"several FAT and exFAT partitions", "1 (FAT32, 40 MiB at byte 1048576",
                                             "5 (FAT32, 40 MiB at byte 44040192", disk + "@1 or " + disk + "@5"});
    expectOneLineFailure(cli({"sort", disk + "@2"}), {"has no partition 2", "1 (FAT32", "5 (FAT32"});
    CmdResult sorted = cli({"sort", disk + "@5::/"});
    EXPECT_EQ(sorted.status, 0) << sorted.output;
    EXPECT_EQ(listDir(at(42), "/"), (std::vector<std::string>{"a.mp3", "b.mp3"}));
    EXPECT_EQ(listDir(at(1), "/"), (std::vector<std::string>{"b.mp3", "a.mp3"}));
    CmdResult first = cli({"ls", disk + "@1"});
    EXPECT_EQ(lines(first.output), (std::vector<std::string>{"b.mp3", "a.mp3"})) << first.output;

    // A file whose own name ends in "@N" is that file.
    const std::string plain = dir.file("plain.img@2");
    ASSERT_TRUE(makeFat32Image(plain));
    putFile(plain, "/own.mp3", "x");
    CmdResult own = cli({"ls", plain});
    EXPECT_EQ(lines(own.output), (std::vector<std::string>{"own.mp3"})) << own.output;
}

// A table that is damaged or does not fit the disk is refused with its cause; nothing is written.
TEST_F(PartitionedDisk, DamagedTablesAreRefusedWithTheirCause)
{
    struct Case {
        const char* what;
        bool gpt;
        std::function<void(const std::string&)> damage;
        const char* cause;
    };
    const std::vector<Case> cases = {
        {"GPT header", true, [](const std::string& d) { writeBytesAt(d, 512 + 40, {0x07}); },
         "the GPT header is damaged (its CRC32 checksum does not match)"},
        {"GPT entries", true, [](const std::string& d) { writeBytesAt(d, 1024 + 56, {'X'}); },
         "the GPT's partition entries are damaged (their CRC32 checksum does not match)"},
        {"GPT header gone", true, [](const std::string& d) { writeBytesAt(d, 512, {'N', 'O'}); },
         "announces a GPT, but there is no GPT header"},
        {"disk cut short", false,
         [](const std::string& d) { ASSERT_EQ(run({"truncate", "-s", "30M", d}).status, 0); },
         "partition 1 lies past the end of the disk (sectors 2048 to 83967; the disk has 61440 sectors"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makeDisk(48, c.gpt ? std::string("label: gpt\nstart=2048, size=81920, type=") + kBasicData + "\n"
                           : std::string("label: dos\nstart=2048, size=81920, type=c\n"));
        makeFat32At(1, 40, "CARD");
        putFile(at(1), "/b.mp3", "b");
        putFile(at(1), "/a.mp3", "a");
        c.damage(disk);
        const std::vector<uint8_t> before = readHostFile(disk);
        expectOneLineFailure(cli({"sort", disk}), {"the partition table of " + disk + " is damaged: ", c.cause});
        expectOneLineFailure(cli({"sort", disk + "@1"}), {c.cause});
        EXPECT_TRUE(readHostFile(disk) == before) << "the disk was written";
        ASSERT_EQ(::unlink(disk.c_str()), 0);
    }
}
