#pragma once

#include "platform/clock/Clock.h"

#include <cstdint>

namespace VantrelFramework {

// Milliseconds over the 32-bit tick count; one wrap of the tick count is handled.
class SStopwatch {
public:
    SStopwatch()
        : startTick(GetTickCount()) {}

    uint32_t elapsed() const {
        uint32_t now = GetTickCount();
        if (now >= startTick)
            return now - startTick;
        return 0xFFFFFFFFu - startTick + now;
    }

    bool isExpired(uint32_t limitMs) const { return elapsed() >= limitMs; }

private:
    uint32_t startTick;
};

} // namespace VantrelFramework
