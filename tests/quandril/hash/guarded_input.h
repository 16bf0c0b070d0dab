// An input of one readable page with an inaccessible page behind it, for an update whose stated
// length runs far past anything that can be mapped (2^32 - 1 bytes, in a 32-bit build too).
// A sound update reads its input in order and so faults on the guard page; the fault ends the
// process with what a check of the context then finds. For the child of a death test only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

namespace guarded {

// What the check finds wrong, or null when the context is as it must be at the guard page.
typedef const char* (*Check)();

inline const uint8_t* guardPage = nullptr;
inline size_t pageBytes = 0;
inline Check checkAtGuard = nullptr;

[[noreturn]] inline void leave(int code, const char* why) {
    if (write(2, why, std::strlen(why)) < 0)
        _exit(code);
    _exit(code);
}

inline void onFault(int, siginfo_t* info, void*) {
    const uint8_t* at = static_cast<const uint8_t*>(info->si_addr);
    if (at < guardPage || at >= guardPage + pageBytes)
        leave(4, "the first fault is not a read of the guard page behind the input\n");
    const char* wrong = checkAtGuard();
    if (wrong != nullptr)
        leave(3, wrong);
    _exit(0);
}

// The readable page, filled with `fill`; the guard page follows it.
inline uint8_t* mapInput(uint8_t fill) {
    pageBytes = size_t(sysconf(_SC_PAGESIZE));
    void* mapped = mmap(nullptr, 2 * pageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        leave(10, "mmap failed\n");
    uint8_t* input = static_cast<uint8_t*>(mapped);
    std::memset(input, fill, pageBytes);
    guardPage = input + pageBytes;
    if (mprotect(input + pageBytes, pageBytes, PROT_NONE) != 0)
        leave(11, "mprotect failed\n");
    return input;
}

// Runs the update, which must fault on the guard page: exit 0 when the check then passes, 3 when
// it does not, 4 for a fault anywhere else, 14 when the update returns.
template <class Update>
[[noreturn]] void runUntilGuard(Check check, Update update) {
    checkAtGuard = check;
    struct sigaction action {};
    action.sa_sigaction = onFault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGSEGV, &action, nullptr) != 0 || sigaction(SIGBUS, &action, nullptr) != 0)
        leave(13, "sigaction failed\n");
    update();
    leave(14, "the update returned without reading its whole input\n");
}

} // namespace guarded
