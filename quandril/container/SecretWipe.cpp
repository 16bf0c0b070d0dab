#include "quandril/container/SecretWipe.h"

void qd_wipeSecret(void* memory, size_t size) {
    volatile unsigned char* p = static_cast<volatile unsigned char*>(memory);
    for (size_t i = 0; i < size; ++i) {
        p[i] = 0xCC;
    }
}
