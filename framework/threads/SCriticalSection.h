#pragma once

#include "framework/memory/SNoncopyable.h"
#include "platform/handles/CriticalSection.h"

namespace VantrelFramework {

// Recursive within one thread, exclusive between threads.
class SCriticalSection : private SNoncopyable {
public:
    SCriticalSection() { InitializeCriticalSection(&section); }
    ~SCriticalSection() { DeleteCriticalSection(&section); }

    void enter() { EnterCriticalSection(&section); }
    void leave() { LeaveCriticalSection(&section); }

    CRITICAL_SECTION* native() { return &section; }

private:
    CRITICAL_SECTION section;
};

class SLocker : private SNoncopyable {
public:
    explicit SLocker(SCriticalSection& s)
        : section(&s)
        , locked(true) {
        section->enter();
    }
    ~SLocker() {
        if (locked)
            section->leave();
    }

private:
    SCriticalSection* section;
    bool locked;
};

// Gives up a held section for a scope and always takes it again at the end.
class SUnlocker : private SNoncopyable {
public:
    SUnlocker(CRITICAL_SECTION* held, bool leaveNow)
        : section(held)
        , relock(true) {
        if (leaveNow)
            LeaveCriticalSection(section);
    }
    SUnlocker(SCriticalSection& held, bool leaveNow)
        : SUnlocker(held.native(), leaveNow) {}
    ~SUnlocker() {
        if (relock)
            EnterCriticalSection(section);
    }

private:
    CRITICAL_SECTION* section;
    bool relock;
};

} // namespace VantrelFramework
