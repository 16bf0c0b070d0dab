#pragma once

#include <cstdint>

namespace VantrelFramework {
namespace Common {

// One entry of a gather list; entries are written in list order with no gap.
struct SDeviceBuffer {
    const uint8_t* data;
    uint32_t length;
};

} // namespace Common
} // namespace VantrelFramework
