#pragma once
// The Windows volume device, with its control requests behind a seam: the real one sends them
// to the system (DeviceIoControl); tests answer them for an image file opened as a volume.
#include "platform/volume_device.h"

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class VolumeControl {
public:
    virtual ~VolumeControl() = default;
    // Whether path names a volume or disk (\\.\E:, \\.\PhysicalDrive1) rather than a file.
    virtual bool isVolumePath(const std::string& path) const = 0;
    // DeviceIoControl on handle with code and no input; false with the system's code in error.
    virtual bool control(void* handle, uint32_t code, void* out, uint32_t outSize, uint32_t& error) = 0;
};

// The device with control requests going through control (not owned; it must outlive the device).
std::unique_ptr<VolumeDevice> createWin32VolumeDevice(VolumeControl& control);

// The volume path of a drive letter: "\\.\E:".
std::string volumePathOfDrive(char16_t letter);

} // namespace platform
