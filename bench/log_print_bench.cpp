// logPrint on a channel whose outputs are off must cost no more than a test: no formatting,
// no time or thread lookup. Beside it, the same call on a channel that builds its line.

#include <benchmark/benchmark.h>

#include "framework/log/SLogger.h"

using namespace VantrelFramework;

namespace {

SLogger& silentChannel() {
    static SLogger* logger = new SLogger(SLogSettings(), "VF_BENCH");
    return *logger;
}

void BM_LogPrintOutputsOff(benchmark::State& state) {
    SLogger* logger = &silentChannel();
    for (auto _ : state) {
        benchmark::DoNotOptimize(logger);
        bool printed = logPrint(logger, "write %u bytes to %ts: %d", 512u, "127.0.0.1", -1);
        benchmark::DoNotOptimize(printed);
    }
}
BENCHMARK(BM_LogPrintOutputsOff);

// Baseline: the one test alone.
void BM_ActiveTestOnly(benchmark::State& state) {
    SLogger* logger = &silentChannel();
    for (auto _ : state) {
        benchmark::DoNotOptimize(logger);
        bool active = logger->isActive();
        benchmark::DoNotOptimize(active);
    }
}
BENCHMARK(BM_ActiveTestOnly);

void countLine(void* context, const char*, const char*) {
    ++*static_cast<uint64_t*>(context);
}

// A channel that builds every line (time, name and thread prefixes) for an observer.
void BM_LogPrintLineBuilt(benchmark::State& state) {
    SLogSettings settings;
    settings.showTime = true;
    settings.showModule = true;
    settings.showThread = true;
    SLogger logger(settings, "VF_BENCH");
    uint64_t lines = 0;
    setLogLineObserver(&countLine, &lines);
    for (auto _ : state) {
        bool printed = logPrint(&logger, "write %u bytes to %ts: %d", 512u, "127.0.0.1", -1);
        benchmark::DoNotOptimize(printed);
    }
    setLogLineObserver(nullptr, nullptr);
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_LogPrintLineBuilt);

} // namespace
