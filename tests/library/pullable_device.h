#pragma once
// A stick that can be pulled at any single sector write: every write reaches the image a sector
// at a time, and after stopAfter sectors nothing more does (part of a longer write included).
// With the saves the pulled-stick tests make on a folder of numbered songs.
#include "engine_fixture.h"

#include "library/musicfilemgr.h"
#include "library/namehelpers.h"
#include "library/savelist.h"
#include "library/songfilerecord.h"
#include "support/fat_image.h"

#include <QList>
#include <QStringList>
#include <gtest/gtest.h>

#include <filesystem>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace pulltest {

struct SectorPlan {
    uint32_t sector = 512;
    long long sectors = 0;    // sectors written so far
    long long stopAfter = -1; // -1: never pulled
};
inline SectorPlan plan;

class PullableDevice : public enginetest::ForwardingDevice {
public:
    bool seek(uint64_t offset) override
    {
        _pos = offset;
        return ForwardingDevice::seek(offset);
    }
    bool write(const void* buffer, size_t length) override
    {
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        size_t done = 0;
        while (done < length) {
            if (plan.stopAfter >= 0 && plan.sectors >= plan.stopAfter)
                return failWith(EIO);
            const uint64_t at = _pos + done;
            const size_t n = std::min<size_t>(length - done, plan.sector - at % plan.sector);
            if (!ForwardingDevice::seek(at) || !ForwardingDevice::write(bytes + done, n))
                return false;
            done += n;
            ++plan.sectors;
        }
        _pos += length;
        return true;
    }
    bool read(void* buffer, size_t length) override
    {
        if (!ForwardingDevice::seek(_pos) || !ForwardingDevice::read(buffer, length))
            return false;
        _pos += length;
        return true;
    }

private:
    uint64_t _pos = 0;
};

enum class Kind { Sort, Number, Remove };
struct SaveKind {
    const char* name;
    Kind kind;
};
inline const std::vector<SaveKind> kKinds = {{"sort", Kind::Sort}, {"number", Kind::Number}, {"rm", Kind::Remove}};

constexpr int kSongs = 24;

inline std::string songName(int i)
{
    char name[64];
    std::snprintf(name, sizeof name, "Song title number %02d.mp3", i);
    return name;
}
// Distinct content, several clusters for the larger ones.
inline std::string songContent(int i)
{
    std::string content;
    while (content.size() < static_cast<size_t>(300 * i + 40))
        content += "song " + std::to_string(i) + " bar " + std::to_string(content.size()) + "; ";
    return content;
}

// The save list of each kind: reversed; reversed and numbered; reversed with every fifth song
// (from the second) removed.
inline QList<SongFileRecord> arrange(Kind kind, const QList<SongFileRecord>& loaded)
{
    QList<SongFileRecord> rows;
    for (int i = loaded.size() - 1; i >= 0; --i) {
        const SongFileRecord& r = loaded[i];
        if (kind == Kind::Remove && r.oldIndex % 5 == 1)
            continue;
        SongFileRecord row;
        row.setFileName(kind == Kind::Number ? addSeqNumPrefix(r.fileName, loaded.size() - i, loaded.size())
                                             : r.fileName);
        row.setOldIndex(r.oldIndex);
        rows.append(row);
    }
    return rows;
}

inline std::set<int> allSongs()
{
    std::set<int> all;
    for (int i = 0; i < kSongs; ++i)
        all.insert(i);
    return all;
}
// The songs a save of that kind keeps.
inline std::set<int> keptBy(Kind kind)
{
    std::set<int> kept = allSongs();
    if (kind == Kind::Remove)
        for (int i = 1; i < kSongs; i += 5)
            kept.erase(i);
    return kept;
}

// A card image with a folder of songs (folder: "" for the root), the undo records kept beside
// it, and the saves run on it as the window runs them.
template <class Card>
class CardFixture : public ::testing::TestWithParam<Card> {
protected:
    testsupport::TempDir dir;
    std::string img = dir.file("card.img");
    std::string dataHome = dir.file("data");
    std::vector<uint8_t> original;
    std::string folder;
    std::string keptRecords = dir.file("records");

    QString base() const
    {
        return QString::fromStdString(img) + "::" + QString::fromStdString(folder.empty() ? "/" : folder);
    }
    void forgetRecords() { std::filesystem::remove_all(dataHome); }
    // The undo records as they are now, kept aside, and put back as they were then.
    void keepRecords()
    {
        std::filesystem::remove_all(keptRecords);
        std::filesystem::copy(dataHome, keptRecords, std::filesystem::copy_options::recursive);
    }
    void putRecordsBack()
    {
        forgetRecords();
        std::filesystem::copy(keptRecords, dataHome, std::filesystem::copy_options::recursive);
    }
    // Loads the folder and saves the arrangement of that kind; notes gets the save's notes.
    int runSave(Kind kind, QStringList* notes = nullptr)
    {
        MusicFileMgr loaded;
        loaded.setBaseDir(base());
        if (loaded.loadFromDir() != 0)
            return -1;
        MusicFileMgr saveMgr;
        buildSaveList(loaded.fileList(), arrange(kind, loaded.fileList()), saveMgr);
        saveMgr.setBaseDir(base());
        const int result = saveMgr.saveToDisk();
        if (notes)
            *notes = saveMgr.saveNotes();
        return result;
    }
    // Opens the folder as the program does (which puts back an interrupted save).
    void openFolder()
    {
        MusicFileMgr m;
        m.setBaseDir(base());
        EXPECT_EQ(m.loadFromDir(), 0) << m.lastError().toStdString();
    }
};

} // namespace pulltest
