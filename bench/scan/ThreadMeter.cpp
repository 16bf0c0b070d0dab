#include "bench/scan/ThreadMeter.h"

#include "bench/scan/HeapCount.h"

#include <pthread.h>

namespace ScanBench {

namespace {

double cpuSecondsOf(const rusage& usage) {
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace

void ThreadMeter::start() {
    getrusage(RUSAGE_THREAD, &m_before);
    m_start = std::chrono::steady_clock::now();
    startCountingHeap();
}

ThreadFigures ThreadMeter::stop() {
    ThreadFigures figures;
    figures.allocations = stopCountingHeap();
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    rusage after{};
    getrusage(RUSAGE_THREAD, &after);
    figures.cpuSeconds = cpuSecondsOf(after) - cpuSecondsOf(m_before);
    figures.voluntarySwitches = after.ru_nvcsw - m_before.ru_nvcsw;
    return figures;
}

double threadCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return cpuSecondsOf(usage);
}

ThreadPlacement::ThreadPlacement(int cpu) {
    if (cpu < 0 || pthread_getaffinity_np(pthread_self(), sizeof m_before, &m_before) != 0)
        return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    m_pinned = pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
}

ThreadPlacement::~ThreadPlacement() {
    if (m_pinned)
        pthread_setaffinity_np(pthread_self(), sizeof m_before, &m_before);
}

} // namespace ScanBench
