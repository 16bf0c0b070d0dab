#include "platform/win32/ProcessId.h"

#include <unistd.h>

uint32_t GetCurrentProcessId() {
    return static_cast<uint32_t>(getpid());
}
