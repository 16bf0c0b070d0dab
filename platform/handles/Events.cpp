#include "platform/handles/Events.h"

#include "platform/handles/WaitableObject.h"
#include "platform/win32/LastError.h"

#include <chrono>
#include <map>
#include <new>
#include <string>

namespace {

using EventState = QxWaitableState;

// One handle on an event; named events share their state between handles. A handle is opened
// and closed on every test of a named event, so closed handles' memory is kept for the next.
struct EventObject final : QxWaitableObject {
    using QxWaitableObject::QxWaitableObject;

    static void* operator new(size_t size) { return qxRecycledObjects<EventObject>().take(size); }
    static void* operator new(size_t size, const std::nothrow_t&) noexcept {
        return qxRecycledObjects<EventObject>().take(size, std::nothrow);
    }
    static void operator delete(void* memory, size_t size) {
        qxRecycledObjects<EventObject>().give(memory, size);
    }
};

struct NameTable {
    std::mutex mutex;
    // Transparent order: a look-up by the caller's text builds no key.
    std::map<std::string, std::weak_ptr<EventState>, std::less<>> events;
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
    bool signalled = true;
    if (milliseconds == INFINITE)
        state->signalled.wait(guard, isSet);
    else if (milliseconds == 0)
        // Only a test: even a timed wait whose deadline has passed sleeps until the kernel's
        // timer fires.
        signalled = isSet();
    else
        signalled = state->signalled.wait_for(guard, std::chrono::milliseconds(milliseconds), isSet);
    if (!signalled)
        return WAIT_TIMEOUT;
    if (!state->manualReset)
        state->state = false;
    return WAIT_OBJECT_0;
}
