#pragma once

#include <cstdint>

#include "transport/callback/ISCallback.h"

namespace VantrelFramework {
namespace QORIXSDK {

// The cancel callback every scan session is given: continue, unless a one-shot stop was asked.
// The process-wide instance lives with the program's static objects.
class SmCallback : public Common::ISCallback {
public:
    SmCallback()
        : stopRequested(0) {}

    bool shouldContinue(const Common::SCallbackInfo& info) override;

    uint8_t stopRequested;
};

} // namespace QORIXSDK
} // namespace VantrelFramework
