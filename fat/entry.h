#pragma once
// One directory entry as stored: the short record and the long-name pieces before it.
// An entry never changes its bytes; the engine only moves entries.
#include "fat/dir_record.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CEntry {
public:
    CEntry() = default;
    // record: 32 bytes; pieces: count * 32 bytes in stored order (taken over).
    CEntry(const uint8_t* record, std::vector<uint8_t> pieces, uint16_t count);
    virtual ~CEntry() = default;
    CEntry(const CEntry&) = delete;
    CEntry& operator=(const CEntry&) = delete;

    // The 8.3 name, decoded from the volume's code page with the case the case byte gives base and
    // extension; bytes that do not decode stand escaped ("\x81"), so two names never read alike.
    virtual std::u16string getShortName() const;
    // The long name, or none when the entry has no pieces or they are not a whole long name
    // of its short record (a damaged group then goes by the 8.3 name).
    virtual std::optional<std::u16string> getLongName() const;
    virtual uint32_t getRawSize() const { return (static_cast<uint32_t>(_lfnCount) + 1) * fat::kDirRecordSize; }
    // Long name, else 8.3 name; built once and kept.
    virtual const std::u16string& getName() const;

    // The pieces followed by the short record.
    std::vector<uint8_t> toRawBytes() const;
    void appendRawBytes(std::vector<uint8_t>& out) const;

    const std::array<uint8_t, fat::kDirRecordSize>& rawEntry() const { return _rawEntry; }
    uint16_t lfnCount() const { return _lfnCount; }

protected:
    std::array<uint8_t, fat::kDirRecordSize> _rawEntry{};
    std::vector<uint8_t> _lfnPieces;
    uint16_t _lfnCount = 0;
    bool _lfnSound = true;
    mutable std::optional<std::u16string> _name;
};

// Any non-special record without the directory bit, deleted ones included.
class CFileEntry : public CEntry {
public:
    using CEntry::CEntry;
};

// A volume label or a dot entry; never has pieces.
class CSpecialEntry : public CEntry {
public:
    explicit CSpecialEntry(const uint8_t* record) : CEntry(record, {}, 0) {}
};

namespace fat {
// ASCII-only case folding (A-Z to a-z), as names are matched by the engine.
std::u16string foldAsciiCase(const std::u16string& name);
// The same folding, in place on length UTF-16 units (for a caller that holds its own buffer).
void foldAsciiCaseInPlace(char16_t* units, size_t length);
// The names of an entry straight from its stored bytes, as CEntry gives them (record: 32 bytes;
// pieces: pieceCount * 32 bytes in stored order).
std::u16string shortNameOf(const uint8_t* record);
std::optional<std::u16string> longNameOf(const uint8_t* record, const uint8_t* pieces, size_t pieceCount);
std::u16string nameOf(const uint8_t* record, const uint8_t* pieces, size_t pieceCount);
} // namespace fat
