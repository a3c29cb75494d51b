#pragma once
// The exFAT engine behind the one volume-engine interface.
#include "volume/volume_engine.h"

namespace exfat {

const volume::Engine& exfatEngine();

} // namespace exfat
