#pragma once
// Files that computers leave beside songs and that car stereos list as songs that do not play:
// macOS's AppleDouble files ("._Song.mp3"), .DS_Store, Thumbs.db and desktop.ini. They are not
// songs; the save can delete them.
#include <QByteArray>
#include <QString>

// AppleDouble files begin with this big-endian number.
constexpr quint32 kAppleDoubleMagic = 0x00051607;

// True for .DS_Store, Thumbs.db and desktop.ini (ignoring case).
bool isLeftoverName(const QString& name);
// True for a name that an AppleDouble file could have ("._" and something after it).
bool mayBeAppleDouble(const QString& name);
// True when head (the first bytes of a file) starts with the AppleDouble magic number.
bool hasAppleDoubleMagic(const QByteArray& head);
