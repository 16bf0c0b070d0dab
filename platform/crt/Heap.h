// Runtime heap of the crypto primitives, with a failure switch for tests.
#pragma once

#include <cstddef>

// malloc that honours the failure switch; null when it refuses.
void* qd_malloc(size_t size);
void qd_free(void* block);

// Makes the n-th qd_malloc from now (1 = the next one) fail; 0 switches the failure off.
// With every set the n-th and all later ones fail until switched off.
void qd_failAllocation(unsigned int nth, bool every = false);
// Tests may look at a block just before qd_free gives it back (null switches the look off).
typedef void (*QdFreeObserver)(const void* block);
void qd_setFreeObserver(QdFreeObserver observer);

// Number of qd_malloc calls since the process started (tests count allocations with it).
unsigned long qd_allocationCount();
