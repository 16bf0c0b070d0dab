#include "platform/handles/Events.h"

#include "platform/handles/WaitableObject.h"
#include "platform/win32/LastError.h"

#include <chrono>
#include <map>
#include <new>
#include <string>

namespace {

using EventState = QxWaitableState;

// One handle on an event; named events share their state between handles.
struct EventObject : QxWaitableObject {
    using QxWaitableObject::QxWaitableObject;
};

struct NameTable {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<EventState>> events;
};

NameTable& names() {
    static NameTable* table = new NameTable;
    return *table;
}

std::shared_ptr<EventState> stateOf(HANDLE handle) {
    return qxWaitableStateOf<EventObject>(handle);
}

HANDLE registerEvent(std::shared_ptr<EventState> state) {
    EventObject* object = new (std::nothrow) EventObject(std::move(state));
    if (!object) {
        SetLastError(8);
        return nullptr;
    }
    return qxRegisterObject(object);
}

} // namespace

HANDLE CreateEventA(void*, int32_t manualReset, int32_t initialState, const char* name) {
    try {
        std::shared_ptr<EventState> state;
        if (name && *name) {
            NameTable& table = names();
            std::lock_guard<std::mutex> guard(table.mutex);
            std::weak_ptr<EventState>& slot = table.events[name];
            state = slot.lock();
            if (state) {
                HANDLE handle = registerEvent(state);
                if (handle)
                    SetLastError(ERROR_ALREADY_EXISTS);
                return handle;
            }
            state = std::make_shared<EventState>();
            slot = state;
        } else {
            state = std::make_shared<EventState>();
        }
        state->manualReset = manualReset != 0;
        state->state = initialState != 0;
        HANDLE handle = registerEvent(state);
        if (handle)
            SetLastError(0);
        return handle;
    } catch (...) {
        SetLastError(8);
        return nullptr;
    }
}

HANDLE OpenEventA(uint32_t, int32_t, const char* name) {
    try {
        if (name) {
            NameTable& table = names();
            std::lock_guard<std::mutex> guard(table.mutex);
            auto it = table.events.find(name);
            if (it != table.events.end()) {
                std::shared_ptr<EventState> state = it->second.lock();
                if (state)
                    return registerEvent(state);
                table.events.erase(it);
            }
        }
    } catch (...) {
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
}

int32_t SetEvent(HANDLE event) {
    std::shared_ptr<EventState> state = stateOf(event);
    if (!state) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    state->signal();
    return 1;
}

int32_t ResetEvent(HANDLE event) {
    std::shared_ptr<EventState> state = stateOf(event);
    if (!state) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    std::lock_guard<std::mutex> guard(state->mutex);
    state->state = false;
    return 1;
}

uint32_t WaitForSingleObject(HANDLE handle, uint32_t milliseconds) {
    std::shared_ptr<EventState> state = qxWaitableStateOf<QxWaitableObject>(handle);
    if (!state) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    std::unique_lock<std::mutex> guard(state->mutex);
    auto isSet = [&] { return state->state; };
    if (milliseconds == INFINITE)
        state->signalled.wait(guard, isSet);
    else if (!state->signalled.wait_for(guard, std::chrono::milliseconds(milliseconds), isSet))
        return WAIT_TIMEOUT;
    if (!state->manualReset)
        state->state = false;
    return WAIT_OBJECT_0;
}
