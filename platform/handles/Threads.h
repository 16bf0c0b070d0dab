#pragma once

#include <cstdint>

// The runtime's thread start. The thread runs at once; the handle (0 when no thread could be
// started) is waited on with WaitForSingleObject, which returns once the thread has ended,
// and closed with CloseHandle, which leaves the thread running. threadId (may be null)
// receives the id that GetCurrentThreadId gives inside the thread. Security, stack size and
// flags are not used.
using QxThreadStart = unsigned (*)(void* argument);
extern "C" {
uintptr_t _beginthreadex(void* security, unsigned stackSize, QxThreadStart start, void* argument,
                         unsigned flags, unsigned* threadId);
}
