#include "quandril/random/OsSeed.h"

#include "platform/bcrypt/BCrypt.h"
#include "quandril/container/QuandrilContainer.h"

#include <atomic>

namespace {
std::atomic<QdOsRandomSource> testSource{nullptr};
}

int qd_osRandom(uint8_t* out, uint32_t length) {
    QdOsRandomSource source = testSource.load();
    if (source != nullptr) {
        return source(out, length);
    }
    if (out == nullptr && length > 0) {
        return QD_ERR_NULL_ARGUMENT;
    }
    if (BCryptGenRandom(nullptr, out, length, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != STATUS_SUCCESS) {
        return QD_ERR_FAILED;
    }
    return QD_OK;
}

void qd_setOsRandomSource(QdOsRandomSource source) {
    testSource.store(source);
}
