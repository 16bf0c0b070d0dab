#pragma once

#include "platform/handles/Handles.h"

#include <cstdint>

constexpr uint32_t INFINITE = 0xFFFFFFFF;
constexpr uint32_t WAIT_OBJECT_0 = 0;
constexpr uint32_t WAIT_TIMEOUT = 258;
constexpr uint32_t WAIT_FAILED = 0xFFFFFFFF;
constexpr uint32_t ERROR_ALREADY_EXISTS = 183;
constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;

extern "C" {
// Events; closed with CloseHandle. A named event lives in one in-process name table: creating
// an existing name opens that event (last error ERROR_ALREADY_EXISTS). The security argument
// is not used.
HANDLE CreateEventA(void* security, int32_t manualReset, int32_t initialState, const char* name);
// Null (ERROR_FILE_NOT_FOUND) when no event of that name exists.
HANDLE OpenEventA(uint32_t desiredAccess, int32_t inheritHandle, const char* name);
int32_t SetEvent(HANDLE event);
int32_t ResetEvent(HANDLE event);
// WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED (a handle that is not a live event or thread;
// a thread's handle is signalled once the thread has ended). A limit of 0 tests and returns at
// once, never sleeping. Waits run on real time, also in the virtual-clock mode.
uint32_t WaitForSingleObject(HANDLE handle, uint32_t milliseconds);
}
