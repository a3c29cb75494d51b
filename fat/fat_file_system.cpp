/*
 * Opens one folder of a volume through the shared CVolumeAccess instance and leaves loading,
 * sorting and writing to that folder's CFolderEntry. initFDT reads the flags, the path and the
 * expected stamp, so they must be set before it runs. Without a folder, sorting does nothing and
 * flushing fails. The destructor releases the shared instance, so work that reaches the volume has
 * to be finished by then.
 */
#include "fat/fat_file_system.h"

#include "fat/fat_log.h"
#include "fat/le_bytes.h"
#include "fat/volume_access.h"
#include "platform/codepage.h"

CFatFileSystem::CFatFileSystem(const std::string& volumePath, const std::u16string& folderPath)
    : _volume(volumePath)
{
    // An empty path leaves _folderPath unset, which is how initFDT knows to take the root folder.
    if (!folderPath.empty())
        _folderPath = folderPath;
}

CFatFileSystem::~CFatFileSystem()
{
    CVolumeAccess::releaseInstance();
    _folder.reset();
}

fat::VolumeStamp CFatFileSystem::stamp() const
{
    // Without an open volume the caller gets a default stamp, not an error, so this is of use only
    // while the volume is open.
    fat::VolumeStamp s;
    CVolumeAccess* v = CVolumeAccess::getInstance();
    if (!v || !v->isOpen())
        return s;
    const auto& boot = v->bootRecord();
    s.serialNumber = fat::loadLe32(boot.data() + fat::bpb::VolID32);
    std::copy_n(boot.begin() + fat::bpb::VolLab32, s.label.size(), s.label.begin());
    s.size = v->device()->size();
    s.folderCluster = _folder ? _folder->getFirstCluster() : 0;
    return s;
}

bool CFatFileSystem::initFDT(bool recursive)
{
    _failureReason.clear();
    _volumeChanged = false;
    _folderMissing = false;
    CVolumeAccess* v = CVolumeAccess::getInstance();
    if (!v) {
        fatlog::write("The device is not ready..");
        _failureReason = "the device is not ready";
        return false;
    }
    v->setVolume(_volume);
    v->setReadOnly(_readOnly);
    v->setBesideMount(_readOnly && _besideMount);
    // Only a failed init() is tried again, three times at most, with the volume closed in between.
    // Once init() succeeds, every outcome below returns at once.
    for (int t = 0; t < 3; ++t) {
        if (v->init()) {
            fatlog::write("CVolumeAccess::getInstance()->init() ok.\n");
            _folder.reset();
            auto root = std::make_unique<CRootFolder>();
            if (_folderPath)
                _folder = root->findSubFolderEntry(*_folderPath);
            else
                _folder = std::move(root);
            if (!_folder && _expected) {
                // The folder in use is gone: another card, or the folder was removed.
                fat::VolumeStamp now = stamp();
                // With no folder there is no cluster to compare, so the expected one is copied in.
                // Only serial number, label and size then decide between another card and a folder
                // missing from the same card.
                now.folderCluster = _expected->folderCluster;
                _volumeChanged = now != *_expected;
            }
            if (!_folder) {
                _folderMissing = !_volumeChanged;
                // _folderPath is set here: the root object always exists, so only a search by path
                // can leave _folder empty.
                _failureReason = "no folder " + platform::toUtf8(*_folderPath) + " on " + _volume;
                if (_volumeChanged)
                    _failureReason = "the card in " + _volume + " is not the one that was loaded";
                return false;
            }
            // The path may lead to a folder that starts at another cluster than before; that
            // counts as a change too, and is caught before the directory is loaded.
            if (_expected && stamp() != *_expected) {
                fatlog::write("The volume or folder is not the one that was loaded\n");
                _volumeChanged = true;
                _failureReason = "the card in " + _volume + " is not the one that was loaded";
                return false;
            }
            if (!(_directoryOnly ? _folder->loadDirectoryOnly() : _folder->loadItems(recursive))) {
                _failureReason = "the folder's directory on " + _volume + " cannot be read";
                return false;
            }
            return true;
        }
        fatlog::write("CVolumeAccess::getInstance()->init() failed, retry: %d.\n", t);
        _failureReason = v->failureReason();
        v->closeVolume();
    }
    fatlog::write("CVolumeAccess::getInstance()->init() failed.\n");
    return false;
}

void CFatFileSystem::sortByOrderList(const std::vector<std::u16string>& orderList)
{
    if (_folder)
        _folder->sortFilesByNameList(orderList);
}

void CFatFileSystem::sortByOrder(const std::vector<CFolderEntry::OrderItem>& order)
{
    if (_folder)
        _folder->sortFilesByOrder(order);
}

bool CFatFileSystem::flushDataToDevice()
{
    if (!_folder) {
        _failureReason = "no folder is loaded";
        return false;
    }
    // The folder explains a refusal in flushProblem(). A plain write error leaves that empty,
    // hence the general message.
    const bool r = _folder->flushToDevice();
    if (r)
        fatlog::write("Data flushed to device successfully!\n");
    else if (!_folder->flushProblem().empty())
        _failureReason = _folder->flushProblem();
    else
        _failureReason = "writing the folder's directory on " + _volume + " failed";
    return r;
}
