#include "platform/bcrypt/BCrypt.h"

#include <cerrno>
#include <sys/random.h>

NTSTATUS BCryptGenRandom(void* algorithm, uint8_t* buffer, uint32_t size, uint32_t flags) {
    if (algorithm != nullptr || flags != BCRYPT_USE_SYSTEM_PREFERRED_RNG || (buffer == nullptr && size > 0))
        return STATUS_INVALID_PARAMETER;
    uint32_t filled = 0;
    while (filled < size) {
        ssize_t got = getrandom(buffer + filled, size - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return STATUS_UNSUCCESSFUL;
        }
        filled += static_cast<uint32_t>(got);
    }
    return STATUS_SUCCESS;
}
