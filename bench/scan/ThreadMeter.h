#pragma once

// What the calling thread spends between two points: wall time, its CPU time, its voluntary
// context switches (it went to sleep waiting) and its heap allocations.

#include <chrono>
#include <sched.h>
#include <cstdint>
#include <sys/resource.h>

namespace ScanBench {

struct ThreadFigures {
    double seconds = 0;
    double cpuSeconds = 0;
    long voluntarySwitches = 0;
    uint64_t allocations = 0;
};

class ThreadMeter {
public:
    void start();
    // The figures since start, on the same thread.
    ThreadFigures stop();

private:
    std::chrono::steady_clock::time_point m_start;
    rusage m_before{};
};

// CPU seconds the calling thread has used so far.
double threadCpuSeconds();

// Keeps the calling thread on one processor while it lives (a negative cpu: where it was).
class ThreadPlacement {
public:
    explicit ThreadPlacement(int cpu);
    ~ThreadPlacement();
    ThreadPlacement(const ThreadPlacement&) = delete;
    ThreadPlacement& operator=(const ThreadPlacement&) = delete;

private:
    cpu_set_t m_before;
    bool m_pinned = false;
};

} // namespace ScanBench
