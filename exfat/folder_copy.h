#pragma once
// Writing a sub-folder's new directory so that the volume is whole after every single sector
// write: the directory goes into free clusters (linked in the FAT unless they are contiguous,
// then marked in the allocation bitmap), one sector write then points the folder's Stream
// Extension in its parent at them (first cluster, lengths, NoFatChain, and the File entry's
// SetChecksum, which all lie in that sector), and only then are the old directory's clusters
// and the deleted files' clusters freed. Until the switch a reader finds the folder as it was,
// from then on as it is saved; in between it meets at most clusters marked in use that no file
// holds.
#include "exfat/writing.h"

#include <string>

namespace exfat {

enum class CopyWrite { Written, InPlace, Failed };

// The folder's working copy (open.folder->bytes, whole clusters) written as above, from the
// volume as it holds the folder (open.volumeClusters) and with open.deletedSets freed; the
// volume must not hold writes back any more. InPlace, with nothing written and the reason in
// why, where no single write can switch the folder: the root folder (its first cluster lies in
// the checksummed boot region), a folder whose File and Stream Extension entries lie in two
// sectors, or a volume with too few free clusters.
CopyWrite writeFolderCopy(OpenFolder& open, std::string& why, std::string& error);

} // namespace exfat
