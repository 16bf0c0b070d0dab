#include "framework/threads/SThread.h"

#include "platform/clock/Clock.h"
#include "platform/win32/ThreadId.h"

#include <future>
#include <new>
#include <pthread.h>

namespace VantrelFramework {

struct SThreadHandle {
    bool threadHandle = false; // a thread is held
    pthread_t thread{};
    uint32_t threadId = 0;
    bool joinable = true;
};

namespace {

struct SThreadProc {
    void (*function)(void*);
    void* argument;
    std::promise<uint32_t>* started;
};

void* threadProc(void* raw) {
    SThreadProc* record = static_cast<SThreadProc*>(raw);
    void (*function)(void*) = record->function;
    void* argument = record->argument;
    std::promise<uint32_t>* started = record->started;
    delete record;
    // The starter returns (and its promise goes) once the id is known.
    started->set_value(SThread::currentId());
    if (function)
        function(argument);
    return nullptr;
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
    try {
        std::promise<uint32_t> started;
        std::future<uint32_t> id = started.get_future();
        SThreadProc* record = new SThreadProc{function, argument, &started};
        if (pthread_create(&handle->thread, nullptr, &threadProc, record) != 0) {
            delete record;
            return;
        }
        handle->threadHandle = true;
        handle->threadId = id.get();
    } catch (...) {
        // No thread could be started; the object stays empty.
    }
}

void SThread::join() {
    if (!handle->threadHandle)
        return;
    pthread_join(handle->thread, nullptr);
    handle->threadHandle = false;
    handle->threadId = 0;
}

void SThread::detach() {
    if (!handle->threadHandle)
        return;
    pthread_detach(handle->thread);
    handle->threadHandle = false;
    handle->threadId = 0;
}

uint32_t SThread::id() const {
    return handle->threadId;
}

bool SThread::isRunning() const {
    return handle->threadHandle;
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
