#pragma once
// Which engine serves a volume: asked once per volume, by its first sector.
#include "volume/volume_engine.h"

#include <string>

namespace volume {

// The engine that recognises the volume's boot sector. A volume no engine recognises (or that
// cannot be read) goes to the FAT engine, whose own checks of the boot record then say what is
// wrong with it.
const Engine& engineFor(const std::string& volumePath);

// True when some engine recognises the volume's boot sector (a device mounted by a driver that
// serves many file systems may hold one that none of them knows).
bool isRecognised(const std::string& volumePath);

} // namespace volume
