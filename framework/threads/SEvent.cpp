#include "framework/threads/SEvent.h"

namespace VantrelFramework {

SEvent::SEvent(bool autoReset)
    : handle(CreateEventA(nullptr, autoReset ? 0 : 1, 0, nullptr)) {}

SEvent::~SEvent() {
    if (handle)
        CloseHandle(handle);
}

void SEvent::set() {
    SetEvent(handle);
}

void SEvent::reset() {
    ResetEvent(handle);
}

void SEvent::wait() {
    WaitForSingleObject(handle, INFINITE);
}

bool SEvent::timedWait(uint32_t milliseconds) {
    return WaitForSingleObject(handle, milliseconds) == WAIT_OBJECT_0;
}

} // namespace VantrelFramework
