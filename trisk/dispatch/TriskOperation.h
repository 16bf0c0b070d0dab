// What every operation does with its session record and holder.
#pragma once

#include <cstdint>

#include "trisk/TriskApi.h"

// Mode, padding, initial value and key-size code from the cipher word, padding from the
// asymmetric word.
void trisk_fillOpParams(TRISK_SESSION* session);
// Container null, a fresh auxiliary block with its first word 0 (the previous one is freed).
// 5 when the block cannot be allocated.
TRISK_RV trisk_prepareHolder(TRISK_SESSION* session);
// Frees the auxiliary block (the container stays).
void trisk_releaseHolder(TRISK_SESSION* session);
// Ends a failed operation: container destroyed, auxiliary block freed, state 0.
void trisk_abortOperation(TRISK_SESSION* session);
