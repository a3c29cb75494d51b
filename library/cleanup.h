#pragma once
// Files that computers leave beside songs and that car stereos list as songs that do not play:
// macOS's AppleDouble files ("._Song.mp3"), .DS_Store, Thumbs.db and desktop.ini. They are not
// songs; the save can delete them.
#include "library/musicfilemgr.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// AppleDouble files begin with this big-endian number.
constexpr quint32 kAppleDoubleMagic = 0x00051607;

// True for .DS_Store, Thumbs.db and desktop.ini (ignoring case).
bool isLeftoverName(const QString& name);
// True for a name that an AppleDouble file could have ("._" and something after it).
bool mayBeAppleDouble(const QString& name);
// True when head (the first bytes of a file) starts with the AppleDouble magic number.
bool hasAppleDoubleMagic(const QByteArray& head);

// The files among a folder's entries (as listFolderEntries gives them, dir as MusicFileMgr's base
// dir) that are such leftovers, in their order: the names above, and "._" files whose content
// starts with the AppleDouble magic number (their first bytes are read). False with a reason when
// the "._" files could not be read; leftovers then holds the others.
bool findLeftovers(const QString& dir, const QList<FolderEntryName>& entries, QStringList& leftovers,
                   QString& error);
