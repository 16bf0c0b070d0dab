#include "platform/crt/Rand.h"

#include <atomic>

namespace {
std::atomic<unsigned int> randState{1};
}

int qd_rand() {
    unsigned int x = randState.load(std::memory_order_relaxed);
    unsigned int next;
    do {
        next = x * 214013u + 2531011u;
    } while (!randState.compare_exchange_weak(x, next, std::memory_order_relaxed));
    return static_cast<int>((next >> 16) & 0x7FFF);
}

void qd_srand(unsigned int seed) {
    randState.store(seed, std::memory_order_relaxed);
}
