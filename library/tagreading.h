#pragma once
// Tags of one song file through TagLib: ID3v1/v2, FLAC and Ogg comments, MP4, ASF/WMA, APE.
#include "library/songdetails.h"
#include "library/volumeops.h"

#include <QString>

#include <cstdint>

// Tags of a file of a mounted folder. Empty tags when it has none or cannot be read.
SongTags readTagsFromPath(const QString& path);

// Tags of a file on an unmounted volume, read through the reader: only the byte ranges TagLib
// asks for (the tags sit near the start and the end of a song). name picks the format by its
// ending. bytesRead, when given, receives how many bytes were read.
SongTags readTagsFromVolume(volumeops::FolderReader& reader, const volumeops::FolderReader::File& file,
                            const QString& name, uint64_t* bytesRead = nullptr);
