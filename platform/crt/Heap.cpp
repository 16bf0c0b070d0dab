#include "platform/crt/Heap.h"

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<unsigned long> allocations{0};
// Allocation number (counted by allocations) that fails first; 0 none.
std::atomic<unsigned long> failAt{0};
std::atomic<bool> failEvery{false};
std::atomic<QdFreeObserver> freeObserver{nullptr};
} // namespace

void* qd_malloc(size_t size) {
    unsigned long number = ++allocations;
    unsigned long target = failAt.load();
    if (target != 0 && (number == target || (failEvery.load() && number > target))) {
        return nullptr;
    }
    return malloc(size == 0 ? 1 : size);
}

void qd_free(void* block) {
    QdFreeObserver observer = freeObserver.load();
    if (observer != nullptr && block != nullptr) {
        observer(block);
    }
    free(block);
}

void qd_setFreeObserver(QdFreeObserver observer) {
    freeObserver.store(observer);
}

void qd_failAllocation(unsigned int nth, bool every) {
    failEvery.store(every);
    failAt.store(nth == 0 ? 0 : allocations.load() + nth);
}

unsigned long qd_allocationCount() {
    return allocations.load();
}
