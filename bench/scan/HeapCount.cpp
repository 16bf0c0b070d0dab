#include "bench/scan/HeapCount.h"

#include <cerrno>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define QX_HEAP_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QX_HEAP_SANITIZED 1
#endif
#endif

#ifdef QX_HEAP_SANITIZED

// The sanitizer's allocator stays in place: nothing is counted.
namespace ScanBench {
void startCountingHeap() {}
uint64_t stopCountingHeap() {
    return 0;
}
} // namespace ScanBench

#else

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);
}

namespace {

// Plain thread-locals of the executable: reaching them allocates nothing.
thread_local bool counting = false;
thread_local uint64_t allocations = 0;

inline void count() {
    if (counting)
        ++allocations;
}

bool isPowerOfTwo(size_t n) {
    return n != 0 && (n & (n - 1)) == 0;
}

} // namespace

namespace ScanBench {

void startCountingHeap() {
    allocations = 0;
    counting = true;
}

uint64_t stopCountingHeap() {
    counting = false;
    return allocations;
}

} // namespace ScanBench

extern "C" {

void* malloc(size_t size) {
    count();
    return __libc_malloc(size);
}

void* calloc(size_t n, size_t size) {
    count();
    return __libc_calloc(n, size);
}

void* realloc(void* block, size_t size) {
    count();
    return __libc_realloc(block, size);
}

void free(void* block) {
    __libc_free(block);
}

void* memalign(size_t alignment, size_t size) {
    count();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
    count();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
    if (!isPowerOfTwo(alignment) || alignment % sizeof(void*) != 0)
        return EINVAL;
    count();
    void* block = __libc_memalign(alignment, size);
    if (block == nullptr)
        return ENOMEM;
    *out = block;
    return 0;
}

} // extern "C"

#endif
