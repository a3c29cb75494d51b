// A batch of deletions and renames in one folder, with the volume opened once.
#include "fat/fat_file_ops.h"
#include "fat/fat_log.h"
#include "fat/ops/folder_copy_write.h"
#include "fat/volume_access.h"
#include "fat/ops/folder_operations.h"
#include "fat/ops/folder_session.h"
#include "fat/ops/long_name.h"
#include "fat/ops/volume_journal.h"
#include "platform/codepage.h"

namespace fatops {

// Applies deletions, renames and a reorder to one folder through a single FolderSession, which
// open() creates on first use and later calls reuse. Changes to entries pass through run(), which
// gives each operation its own VolumeJournal and keeps or drops the session's changes by the
// outcome. In copy mode those writes are held back until reorder() or finish() hands the whole
// directory to writeCopy(). After that, or after a failed undo in deferred mode, _lostError makes
// open() refuse all further work.
FolderBatch::FolderBatch(const std::string& volumePath, const std::u16string& folderPath)
    : _volumePath(volumePath)
    , _folderPath(folderPath)
{
}

FolderBatch::~FolderBatch()
{
    close();
}

// Every operation starts here, so the checks run each time: a closed batch and a lost one are
// refused before a session is touched. If the session fails to open, the object is kept and the
// next call tries it again.
bool FolderBatch::open(std::string& error)
{
    if (_closed) {
        error = "the folder was closed";
        return false;
    }
    if (!_lostError.empty()) {
        error = _lostError;
        return false;
    }
    if (!_session) {
        _session = std::make_unique<FolderSession>(_volumePath, _folderPath);
        _rewritten = false;
        // These settings may have been made while no session existed, so a new session gets them
        // before it is opened.
        if (_expected)
            _session->expectVolume(*_expected);
        if (_deferDirectory)
            _session->deferDirectoryWrites();
    }
    if (!_session->open(error))
        return false;
    // The flag is cleared only after a successful read, so a failed one is repeated by the next
    // call instead of leaving the stale copy in use.
    if (_rewritten) {
        // The reorder wrote the directory behind the working copy's back.
        if (!_session->readDirectoryAgain(error))
            return false;
        _rewritten = false;
    }
    return true;
}

bool FolderBatch::reorder(const std::vector<CFolderEntry::OrderItem>& order, std::string& error)
{
    if (!open(error))
        return false;
    CFatFileSystem& engine = _session->engine();
    engine.sortByOrder(order);
    if (_asCopy) {
        std::vector<uint8_t> image;
        std::vector<uint32_t> chain;
        if (!engine.folder()->directoryImage(image, chain)) {
            error = engine.folder()->flushProblem();
            return false;
        }
        // Held changes from earlier operations exist only in memory so far, so they must be
        // written even when sorting changes nothing. An empty image from the engine means the
        // session's own directory is used.
        if (!_held && (image.empty() || image == _session->directory()))
            return true;   // the directory stays as it is
        fatlog::write("Flushing the data for folder %s\n", platform::toUtf8(engine.folder()->getName()).c_str());
        if (!writeCopy(image.empty() ? _session->directory() : std::move(image), error)) {
            fatlog::write("Error while flushing the data to the device. Curr Folder: %s\n",
                          platform::toUtf8(engine.folder()->getName()).c_str());
            return false;
        }
        fatlog::write("Data flushed to device successfully!\n");
        return true;
    }
    // Set before the flush, because a flush that fails halfway may also have changed the directory
    // on the volume.
    _rewritten = true;
    if (!engine.flushDataToDevice()) {
        error = engine.failureReason();
        return false;
    }
    return true;
}

void FolderBatch::writeFolderAsCopy()
{
    _asCopy = true;
    writeDirectoryOnReorderOnly();
}

// Writes held changes when no reorder has done so. writeCopy() clears _held, so a call after it
// returns true without opening anything.
bool FolderBatch::finish(std::string& error)
{
    if (!_asCopy || !_held)
        return true;
    if (!open(error))
        return false;
    return writeCopy(_session->directory(), error);
}

// Writes the directory and frees the deleted files' chains under one journal. A copy needs free
// clusters for the whole directory: 12288 bytes in clusters of 4096 take 3, and with only 2 free
// the folder is rewritten in place.
bool FolderBatch::writeCopy(std::vector<uint8_t> directory, std::string& error)
{
    FolderImage image{_folderPath, std::move(directory), _session->deletedFiles()};
    VolumeJournal journal(_session->volume());
    bool ok = false;
    _wroteInPlace = false;
    _inPlaceReason.clear();
    CVolumeAccess& volume = _session->volume();
    if (!_session->chain().empty() && volume.isRootUnit(_session->chain().front())) {
        // The FAT12/16 root region has a fixed place: there is nowhere to copy it to.
        _wroteInPlace = true;
        _inPlaceReason = std::string("the root folder of a ") + fat::fatTypeText(volume.layout().type)
            + " volume has a fixed place on the card";
        ok = writeFolderInPlace(*_session, image, journal, error);
        _lostError = "the folder's directory was written; it must be read again";
        _held = false;
        return ok;
    }
    switch (writeFolderCopy(*_session, image, journal, error)) {
    case CopyWrite::Written:
        ok = true;
        break;
    // NoRoom is returned before anything is written, so the same journal can serve the write in
    // place. That one needs free clusters only if the directory has outgrown its present chain.
    case CopyWrite::NoRoom:
        fatlog::write("The volume has too few free clusters for a copy of the folder's directory; it is rewritten "
                      "in place\n");
        _wroteInPlace = true;
        _inPlaceReason = kNoRoomForCopy;
        ok = writeFolderInPlace(*_session, image, journal, error);
        break;
    // writeFolderCopy() has already set the error and rolled back what it wrote.
    case CopyWrite::Failed:
        break;
    }
    // The volume now holds another directory than the session: nothing more is done through
    // it (the volume stays held for the save journal's commit).
    _lostError = "the folder's directory was written; it must be read again";
    _held = false;
    return ok;
}

void FolderBatch::writeDirectoryOnReorderOnly()
{
    _deferDirectory = true;
    if (_session)
        _session->deferDirectoryWrites();
}

bool FolderBatch::volumeChanged() const
{
    return _session && _session->volumeChanged();
}

bool FolderBatch::folderMissing() const
{
    return _session && _session->folderMissing();
}

void FolderBatch::close()
{
    // The session's engine object releases the volume.
    _session.reset();
    // Sets this apart from the reset in run(), after which open() may build a new session.
    _closed = true;
}

// The operation returns true to have its changes kept. On false, the session's changes are dropped
// if the journal could undo its writes; otherwise the copy in memory no longer matches the volume
// and the session is discarded.
bool FolderBatch::run(const std::function<bool(FolderSession&, VolumeJournal&)>& operation, std::string& error)
{
    // Nothing is written in a folder whose clusters are not its own alone.
    if (!open(error) || !_session->checkSound(error))
        return false;
    VolumeJournal journal(_session->volume());
    if (_asCopy)
        journal.holdWrites();
    if (operation(*_session, journal)) {
        _session->keepChanges();
        // Stays set through later failed operations, since the earlier successful ones still wait
        // to be written.
        _held = _held || _asCopy;
        return true;
    }
    if (!journal.undoFailed()) {
        _session->dropChanges();
        return false;
    }
    // The volume holds something between the old state and the new one: nothing more is
    // done from the copy in memory. The folder is read again, as a new operation would find it;
    // unless the directory's changes were kept back for the reorder: those would be lost, so
    // nothing more is done at all.
    if (_deferDirectory) {
        // From here open() fails with this text, so finish() reports the loss if changes were
        // held.
        _lostError = "a failed write could not be undone; the folder's changes are given up";
        fatlog::write("%s\n", _lostError.c_str());
        _session.reset();
        return false;
    }
    fatlog::write("Reading the folder again after a write that could not be undone\n");
    _session.reset();
    // Kept separate so that the caller still gets the error of the operation itself.
    std::string reopenError;
    if (!open(reopenError))
        fatlog::write("The folder cannot be read again: %s\n", reopenError.c_str());
    return false;
}

bool FolderBatch::deleteFile(const std::u16string& name, std::string& error)
{
    return run(
        [&](FolderSession& session, VolumeJournal& journal) {
            const fat::ScannedEntry* entry = session.findItem(name, true, error);
            // The qualified name is needed: the member deleteEntry would otherwise hide the free
            // function.
            return entry && fatops::deleteEntry(session, journal, *entry, error);
        },
        error);
}

// Only looks up, so it needs neither a journal nor the soundness check in run(). The key is a
// value that can be passed to deleteEntry() or renameEntry() later.
bool FolderBatch::findFile(const std::u16string& name, fat::EntryKey& key, std::string& error)
{
    if (!open(error))
        return false;
    const fat::ScannedEntry* entry = _session->findItem(name, true, error);
    if (!entry)
        return false;
    key = fat::keyOf(*entry);
    return true;
}

bool FolderBatch::renameFile(const std::u16string& oldName, const std::u16string& newName, std::string& error)
{
    std::string why;
    // Checked before run(), so an unusable name is refused without opening the volume.
    if (!isStorableName(newName, why)) {
        error = "cannot rename \"" + platform::toUtf8(oldName) + "\" to \"" + platform::toUtf8(newName) + "\": " + why;
        return false;
    }
    return run(
        [&](FolderSession& session, VolumeJournal& journal) {
            const fat::ScannedEntry* entry = session.findItem(oldName, false, error);
            return entry && fatops::renameEntry(session, journal, *entry, newName, error);
        },
        error);
}

bool FolderBatch::deleteEntry(const fat::EntryKey& key, std::string& error, bool& missing)
{
    // Cleared first, so a failure before the lookup, such as in open(), is not taken for a missing
    // entry.
    missing = false;
    return run(
        [&](FolderSession& session, VolumeJournal& journal) {
            const fat::ScannedEntry* entry = session.findEntry(key, error, missing);
            if (entry && entry->isFolder()) {
                error = "it is a folder, not a file";
                return false;
            }
            return entry && fatops::deleteEntry(session, journal, *entry, error);
        },
        error);
}

// Works like renameFile() but finds the entry by key, and passes renamed on to the free function.
// For an unusable name the error holds the bare reason, without the two names.
bool FolderBatch::renameEntry(const fat::EntryKey& key, const std::u16string& newName, fat::EntryKey& renamed,
                              std::string& error, bool& missing)
{
    missing = false;
    std::string why;
    if (!isStorableName(newName, why)) {
        error = why;
        return false;
    }
    return run(
        [&](FolderSession& session, VolumeJournal& journal) {
            const fat::ScannedEntry* entry = session.findEntry(key, error, missing);
            return entry && fatops::renameEntry(session, journal, *entry, newName, error, &renamed);
        },
        error);
}

bool deleteFile(const std::string& volumePath, const std::u16string& folderPath, const std::u16string& name,
                std::string& error)
{
    // The temporary batch is destroyed at the end of the statement, which closes the session, so
    // each call opens the volume anew.
    return FolderBatch(volumePath, folderPath).deleteFile(name, error);
}

bool renameFile(const std::string& volumePath, const std::u16string& folderPath, const std::u16string& oldName,
                const std::u16string& newName, std::string& error)
{
    return FolderBatch(volumePath, folderPath).renameFile(oldName, newName, error);
}

} // namespace fatops
