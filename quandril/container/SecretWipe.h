// Overwrites secrets before their memory is released, in a way the optimiser keeps.
#pragma once

#include <cstddef>

void qd_wipeSecret(void* memory, size_t size);
