#include "framework/threads/SThread.h"

#include "platform/clock/Clock.h"
#include "platform/handles/Events.h"
#include "platform/handles/Threads.h"
#include "platform/win32/ThreadId.h"

#include <new>

namespace VantrelFramework {

struct SThreadHandle {
    HANDLE threadHandle = nullptr; // null when no thread runs
    uint32_t threadId = 0;
    bool joinable = true;
};

namespace {

struct SThreadProc {
    void (*function)(void*);
    void* argument;
};

unsigned threadProc(void* raw) {
    SThreadProc* record = static_cast<SThreadProc*>(raw);
    void (*function)(void*) = record->function;
    void* argument = record->argument;
    delete record;
    if (function)
        function(argument);
    return 0;
}

} // namespace

SThread::SThread(bool joinable)
    : handle(new SThreadHandle) {
    handle->joinable = joinable;
}

SThread::~SThread() {
    if (handle->joinable)
        join();
    else
        detach();
    delete handle;
}

void SThread::start(void (*function)(void*), void* argument) {
    if (handle->threadHandle)
        return;
    SThreadProc* record = new (std::nothrow) SThreadProc{function, argument};
    if (record == nullptr)
        return;
    unsigned id = 0;
    uintptr_t thread = _beginthreadex(nullptr, 0, &threadProc, record, 0, &id);
    if (thread == 0) {
        delete record;
        return;
    }
    handle->threadHandle = reinterpret_cast<HANDLE>(thread);
    handle->threadId = id;
}

void SThread::join() {
    if (!handle->threadHandle)
        return;
    WaitForSingleObject(handle->threadHandle, INFINITE);
    CloseHandle(handle->threadHandle);
    handle->threadHandle = nullptr;
    handle->threadId = 0;
}

void SThread::detach() {
    if (!handle->threadHandle)
        return;
    CloseHandle(handle->threadHandle);
    handle->threadHandle = nullptr;
    handle->threadId = 0;
}

uint32_t SThread::id() const {
    return handle->threadId;
}

bool SThread::isRunning() const {
    return handle->threadHandle != nullptr;
}

bool SThread::isJoinable() const {
    return handle->joinable;
}

void SThread::setJoinable(bool joinable) {
    handle->joinable = joinable;
}

void SThread::sleep(uint32_t milliseconds) {
    Sleep(milliseconds);
}

uint32_t SThread::currentId() {
    return GetCurrentThreadId();
}

} // namespace VantrelFramework
