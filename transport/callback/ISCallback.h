#pragma once

#include <cstdint>

namespace VantrelFramework {
namespace Common {

struct SCallbackInfo {
    SCallbackInfo(uint32_t code, uint32_t elapsedMs, uint32_t limitMs)
        : code(code)
        , elapsedMs(elapsedMs)
        , limitMs(limitMs) {}

    uint32_t code;
    uint32_t elapsedMs;
    uint32_t limitMs;
};

// Asked between the attempts of a long wait whether to go on.
class ISCallback {
public:
    virtual ~ISCallback() = default;
    // False stops the wait.
    virtual bool shouldContinue(const SCallbackInfo& info) = 0;
};

} // namespace Common
} // namespace VantrelFramework
