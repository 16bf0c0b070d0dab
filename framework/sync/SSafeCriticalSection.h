#pragma once

#include "framework/memory/SNoncopyable.h"
#include "platform/handles/CriticalSection.h"

namespace VantrelFramework {

// Process-wide critical section. Linux raises nothing while a section is initialised or entered,
// so there is nothing to guard: initialising reports true, entering cannot fail.
class SSafeCriticalSection : private SNoncopyable {
public:
    SSafeCriticalSection() { initialize(); }
    ~SSafeCriticalSection() { DeleteCriticalSection(&section); }

    bool initialize() {
        InitializeCriticalSection(&section);
        return true;
    }

    CRITICAL_SECTION* native() { return &section; }

private:
    CRITICAL_SECTION section;
};

class SSafeLocker : private SNoncopyable {
public:
    explicit SSafeLocker(CRITICAL_SECTION* s)
        : section(s) {
        EnterCriticalSection(section);
    }
    explicit SSafeLocker(SSafeCriticalSection* s)
        : SSafeLocker(s->native()) {}
    explicit SSafeLocker(SSafeCriticalSection& s)
        : SSafeLocker(s.native()) {}
    ~SSafeLocker() { LeaveCriticalSection(section); }

private:
    CRITICAL_SECTION* section;
};

// The process-wide sections, built at load in this order (program/, or framework/modules/ in
// programs without the plug-in).
extern SSafeCriticalSection unenteredLock;
extern SSafeCriticalSection logRegistryLock;
extern SSafeCriticalSection dmPortLock;

} // namespace VantrelFramework
