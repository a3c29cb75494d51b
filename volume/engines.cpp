#include "volume/engines.h"

#include "exfat/exfat_engine.h"
#include "fat/fat_engine.h"
#include "platform/volume_device.h"

#include <cstdint>

namespace volume {

namespace {

// Every engine, in the order they are asked. The last one also takes what none recognises.
const Engine* const* registeredEngines(size_t& count)
{
    static const Engine* const engines[] = {
        &exfat::exfatEngine(),
        &fatops::fatEngine(),
    };
    count = sizeof engines / sizeof engines[0];
    return engines;
}

const Engine* recognisingEngine(const std::string& volumePath)
{
    // Asking which engine to use is no use of the volume: the system's own device, not the seam's.
    auto device = platform::createSystemVolumeDevice();
    uint8_t sector[512];
    const bool read = device && device->open(volumePath, true) && device->size() >= sizeof sector
        && device->seek(0) && device->read(sector, sizeof sector);
    if (device)
        device->close();
    if (!read)
        return nullptr;
    size_t count = 0;
    const Engine* const* engines = registeredEngines(count);
    for (size_t i = 0; i < count; ++i) {
        if (engines[i]->recognises(sector, sizeof sector))
            return engines[i];
    }
    return nullptr;
}

} // namespace

const Engine& engineFor(const std::string& volumePath)
{
    if (const Engine* engine = recognisingEngine(volumePath))
        return *engine;
    size_t count = 0;
    return *registeredEngines(count)[count - 1];
}

bool isRecognised(const std::string& volumePath)
{
    return recognisingEngine(volumePath) != nullptr;
}

} // namespace volume
