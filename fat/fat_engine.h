#pragma once
// The FAT engine behind the one volume-engine interface.
#include "volume/volume_engine.h"

namespace fatops {

const volume::Engine& fatEngine();

} // namespace fatops
