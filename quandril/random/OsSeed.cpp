#include "quandril/random/OsSeed.h"

#include "quandril/container/QuandrilContainer.h"

#include <atomic>
#include <cerrno>
#include <sys/random.h>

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
    uint32_t filled = 0;
    while (filled < length) {
        ssize_t got = getrandom(out + filled, length - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return QD_ERR_FAILED;
        }
        filled += uint32_t(got);
    }
    return QD_OK;
}

void qd_setOsRandomSource(QdOsRandomSource source) {
    testSource.store(source);
}
