#pragma once

#include "framework/memory/SNoncopyable.h"

#include <cstdint>

namespace VantrelFramework {

struct SThreadHandle;

class SThread : private SNoncopyable {
public:
    explicit SThread(bool joinable = true);
    // Joins a joinable thread, detaches any other.
    ~SThread();

    // Starts function(argument) on a new thread; without a thread the object stays empty.
    void start(void (*function)(void*), void* argument);
    void join();
    void detach();

    uint32_t id() const;
    bool isRunning() const;
    bool isJoinable() const;
    void setJoinable(bool joinable);

    static void sleep(uint32_t milliseconds);
    static uint32_t currentId();

private:
    SThreadHandle* handle;
};

} // namespace VantrelFramework
