#include "platform/handles/Threads.h"

#include "platform/handles/WaitableObject.h"
#include "platform/win32/ThreadId.h"

#include <new>
#include <pthread.h>

namespace {

struct ThreadObject : QxWaitableObject {
    using QxWaitableObject::QxWaitableObject;
};

struct StartRecord {
    QxThreadStart start;
    void* argument;
    std::shared_ptr<QxWaitableState> ended;
    // Filled by the new thread before the starter returns.
    std::mutex mutex;
    std::condition_variable known;
    bool started = false;
    unsigned id = 0;
};

void* threadMain(void* raw) {
    StartRecord* record = static_cast<StartRecord*>(raw);
    QxThreadStart start = record->start;
    void* argument = record->argument;
    std::shared_ptr<QxWaitableState> ended = record->ended;
    {
        std::lock_guard<std::mutex> guard(record->mutex);
        record->id = GetCurrentThreadId();
        record->started = true;
        record->known.notify_one();
    }
    // The starter frees the record once it has read the id.
    start(argument);
    ended->signal();
    return nullptr;
}

} // namespace

uintptr_t _beginthreadex(void*, unsigned, QxThreadStart start, void* argument, unsigned, unsigned* threadId) {
    if (start == nullptr)
        return 0;
    try {
        auto ended = std::make_shared<QxWaitableState>();
        StartRecord record{start, argument, ended, {}, {}, false, 0};
        ThreadObject* object = new ThreadObject(ended);
        void* handle = qxRegisterObject(object);
        if (handle == nullptr) {
            delete object;
            return 0;
        }
        pthread_t thread;
        if (pthread_create(&thread, nullptr, &threadMain, &record) != 0) {
            qxDestroyObject(handle);
            return 0;
        }
        pthread_detach(thread);
        std::unique_lock<std::mutex> guard(record.mutex);
        record.known.wait(guard, [&] { return record.started; });
        if (threadId != nullptr)
            *threadId = record.id;
        return reinterpret_cast<uintptr_t>(handle);
    } catch (...) {
        return 0;
    }
}
