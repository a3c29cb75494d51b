#pragma once
// Folders inside a FAT32 image file or block device that the system has not mounted are written
// "IMAGE::/folder/sub" ("IMAGE::/" for the root). This splits and builds such paths and converts
// them to what the fat/ layer takes.
#include <QString>

#include <string>

struct VolumeLocation {
    QString volume;   // image file or block device path, as given
    QString folder;   // folder inside the volume, '/'-separated, no leading or trailing '/'; empty = root
};

// True when dir has the "IMAGE::/folder" form; location gets its two parts. A plain directory
// (a mounted folder) gives false.
bool parseVolumeLocation(const QString& dir, VolumeLocation& location);

// "IMAGE::/" followed by the folder.
QString volumeLocationText(const VolumeLocation& location);

// The volume path in the file system's encoding, and the folder as UTF-16, for fat/.
std::string volumePathForFat(const VolumeLocation& location);
std::u16string folderPathForFat(const VolumeLocation& location);
