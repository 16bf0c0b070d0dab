#pragma once

#include <cstdint>

#include "transport/port/SPortResult.h"

namespace VantrelFramework {
namespace Common {

// Optional observer of a transfer; asked before every attempt and once at the end.
class ISDeviceProgressCallback {
public:
    virtual ~ISDeviceProgressCallback() = default;
    // False stops the transfer with CANCEL.
    virtual bool onProgress(SPortResult lastResult, uint32_t bytesDone, uint32_t bytesTotal,
                            uint32_t elapsedMs, uint32_t totalTimeoutMs) = 0;
};

} // namespace Common
} // namespace VantrelFramework
