#pragma once
// A stick that can be pulled at any single sector write: every write reaches the image a sector
// at a time, and after stopAfter sectors nothing more does (part of a longer write included).
#include "engine_fixture.h"

#include <algorithm>
#include <cerrno>

namespace pulltest {

struct SectorPlan {
    uint32_t sector = 512;
    long long sectors = 0;    // sectors written so far
    long long stopAfter = -1; // -1: never pulled
};
inline SectorPlan plan;

class PullableDevice : public enginetest::ForwardingDevice {
public:
    bool seek(uint64_t offset) override
    {
        _pos = offset;
        return ForwardingDevice::seek(offset);
    }
    bool write(const void* buffer, size_t length) override
    {
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        size_t done = 0;
        while (done < length) {
            if (plan.stopAfter >= 0 && plan.sectors >= plan.stopAfter)
                return failWith(EIO);
            const uint64_t at = _pos + done;
            const size_t n = std::min<size_t>(length - done, plan.sector - at % plan.sector);
            if (!ForwardingDevice::seek(at) || !ForwardingDevice::write(bytes + done, n))
                return false;
            done += n;
            ++plan.sectors;
        }
        _pos += length;
        return true;
    }
    bool read(void* buffer, size_t length) override
    {
        if (!ForwardingDevice::seek(_pos) || !ForwardingDevice::read(buffer, length))
            return false;
        _pos += length;
        return true;
    }

private:
    uint64_t _pos = 0;
};

} // namespace pulltest
