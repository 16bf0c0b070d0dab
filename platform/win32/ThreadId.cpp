#include "platform/win32/ThreadId.h"

#include <sys/syscall.h>
#include <unistd.h>

// Not cached: a forked child's thread would keep its parent's id.
uint32_t GetCurrentThreadId() {
    return static_cast<uint32_t>(syscall(SYS_gettid));
}
