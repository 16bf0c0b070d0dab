#pragma once

#include "framework/memory/SNoncopyable.h"
#include "platform/handles/Events.h"

#include <cstdint>

namespace VantrelFramework {

// Unnamed event, not signalled at first; manual-reset unless built auto-reset.
class SEvent : private SNoncopyable {
public:
    explicit SEvent(bool autoReset = false);
    ~SEvent();

    void set();
    void reset();
    void wait();
    // True when signalled within the time.
    bool timedWait(uint32_t milliseconds);
    bool poll() { return timedWait(0); }
    // False when the platform could not create the event.
    bool isValid() const { return handle != nullptr; }

private:
    HANDLE handle;
};

} // namespace VantrelFramework
