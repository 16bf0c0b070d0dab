#pragma once

// Include in exactly one file of a test program: it replaces the program's operators new, so
// that its allocations of 64 MiB or more fail, as they may on a 32-bit host, and a test can make
// the next one fail (g_refuseNext).

#include <cstdlib>
#include <new>

namespace {
const std::size_t kRefusedSize = 64u << 20;
} // namespace

// The next allocation fails whatever its size.
bool g_refuseNext = false;

namespace {

void* refusingAlloc(std::size_t size) noexcept {
    if (g_refuseNext) {
        g_refuseNext = false;
        return nullptr;
    }
    return size < kRefusedSize ? std::malloc(size == 0 ? 1 : size) : nullptr;
}
} // namespace

void* operator new(std::size_t size) {
    if (void* p = refusingAlloc(size))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) {
    if (void* p = refusingAlloc(size))
        return p;
    throw std::bad_alloc();
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return refusingAlloc(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return refusingAlloc(size);
}

// The replaced operators new take their memory from malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

void operator delete[](void* p) noexcept {
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop
