/*
 * Answers lookups of FAT entries from table pages read on demand. A lookup takes a changed value
 * first; otherwise it fetches the page or pages holding the entry's bytes and decodes them. Until
 * reset() gives it a device and a table length, the entry count is zero and each lookup returns
 * false.
 */
#include "fat/fat_cache.h"

#include "fat/fat_log.h"
#include "fat/le_bytes.h"

#include <algorithm>

namespace fat {

void FatCache::reset(platform::VolumeDevice* device, uint64_t copyOffset, uint64_t copyBytes, FatType type)
{
    clear();
    _device = device;
    _copyOffset = copyOffset;
    _copyBytes = copyBytes;
    _type = type;
    // The cap keeps entry numbers within 32 bits, so no page index comes near UINT32_MAX, the mark
    // for no page looked up yet.
    _entries = static_cast<uint32_t>(std::min<uint64_t>(fatEntriesIn(type, copyBytes), UINT32_MAX));
}

void FatCache::clear()
{
    _device = nullptr;
    _copyOffset = _copyBytes = 0;
    _entries = 0;
    _pages.clear();
    _age.clear();
    _changed.clear();
    _lastIndex = UINT32_MAX;
    _lastPage = nullptr;
    _readFailed = false;
    _pagesRead = 0;
}

const uint8_t* FatCache::page(uint32_t index)
{
    if (index == _lastIndex)
        return _lastPage;
    auto it = _pages.find(index);
    if (it == _pages.end()) {
        if (!_device)
            return nullptr;
        const uint64_t from = static_cast<uint64_t>(index) * kPageBytes;
        const size_t length = static_cast<size_t>(std::min<uint64_t>(kPageBytes, _copyBytes - from));
        std::vector<uint8_t> bytes(length);
        if (!_device->seek(_copyOffset + from) || !_device->read(bytes.data(), length)) {
            fatlog::write("Error reading from the device, Code: 0x%X\n", _device->lastError());
            // Nothing is stored for a failed page, so a later lookup tries the device again, but
            // the flag stays set.
            _readFailed = true;
            return nullptr;
        }
        ++_pagesRead;
        // The page read longest ago goes, however recently it was used. It may be the one
        // _lastPage points to, which is why both last-page fields are set again below.
        if (_pages.size() >= kMaxPages) {
            _pages.erase(_age.front());
            _age.pop_front();
        }
        it = _pages.emplace(index, std::move(bytes)).first;
        _age.push_back(index);
    }
    _lastIndex = index;
    _lastPage = it->second.data();
    return _lastPage;
}

bool FatCache::entry(uint32_t c, uint32_t& raw)
{
    if (c >= _entries)
        return false;
    if (!_changed.empty()) {
        auto it = _changed.find(c);
        if (it != _changed.end()) {
            // Handed back undecoded, so set() must be given the widened form.
            raw = it->second;
            return true;
        }
    }
    uint8_t bytes[4];
    if (!entryBytes(fatEntryOffset(_type, c), bytes, fatEntryBytes(_type)))
        return false;
    raw = decodeFatEntry(_type, c, bytes);
    return true;
}

bool FatCache::entryBytes(uint64_t at, uint8_t* out, uint32_t count)
{
    const uint8_t* p = page(static_cast<uint32_t>(at / kPageBytes));
    if (!p)
        return false;
    const uint32_t within = static_cast<uint32_t>(at % kPageBytes);
    // FAT12 entry 2730 starts at byte 4095: one byte comes from page 0, the other from page 1. The
    // first part is copied before the next page() call, which may evict its page.
    const uint32_t here = std::min<uint32_t>(count, kPageBytes - within);
    std::copy(p + within, p + within + here, out);
    if (here == count)
        return true;
    // Pages are a whole number of entries apart except on FAT12, whose entry may go on in the next.
    const uint8_t* next = page(static_cast<uint32_t>(at / kPageBytes) + 1);
    if (!next)
        return false;
    std::copy(next, next + (count - here), out + here);
    return true;
}

void FatCache::set(uint32_t c, uint32_t raw)
{
    if (c < _entries)
        _changed[c] = raw;
}

} // namespace fat
