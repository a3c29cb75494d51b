#pragma once
// The checksums and the name hash of exFAT.
#include <cstddef>
#include <cstdint>
#include <string>

namespace exfat {

// The boot region's checksum over its first 11 sectors (bytes sectorSize * 11), skipping
// VolumeFlags and PercentInUse of the boot sector, which change without the checksum.
uint32_t bootChecksum(const uint8_t* region, size_t sectorSize);
// An entry set's SetChecksum over its entries (count * 32 bytes), skipping the checksum field.
uint16_t entrySetChecksum(const uint8_t* entries, size_t count);
// The up-case table's TableChecksum.
uint32_t tableChecksum(const uint8_t* bytes, size_t length);
// NameHash of a name already up-cased.
uint16_t nameHash(const std::u16string& upcased);

} // namespace exfat
