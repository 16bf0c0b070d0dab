#pragma once

// Heap allocations of one thread. The bench program replaces malloc and its siblings with
// counting forwarders to the C library's own allocator, so every allocation of the process
// passes here: the plug-in's, the Lua state's, and operator new's (which calls malloc). In a
// sanitizer build the sanitizer keeps its allocator and nothing is counted.

#include <cstdint>

namespace ScanBench {

// Starts counting the calling thread's allocations from zero.
void startCountingHeap();
// Stops, and gives how many allocations the thread made since the start.
uint64_t stopCountingHeap();

} // namespace ScanBench
