// The layer's state and its session table: initialisation, the sessions, the random source, and
// what the other entry points share of the state (the session lookup, the key store, the fixed
// values).
#pragma once

#include <cstdint>

#include "trisk/TriskApi.h"

struct KMM_STORE;

// Initialisation, the session table and the random source.
TRISK_RV C_Initialize();
TRISK_RV C_Finalize();
TRISK_RV C_OpenSession(uint32_t* sessionId);
TRISK_RV C_CloseSession(uint32_t sessionId);
TRISK_RV C_CloseAllSessions();
TRISK_RV C_SeedRandom(const uint8_t* seed, uint32_t length);
TRISK_RV C_GenerateRandom(uint8_t* out, uint32_t length);

// What the other entry points share of the state.
bool trisk_isInitialized();
// The open session with that id, or null (also before C_Initialize). Runs without the lock.
TRISK_SESSION* trisk_findSession(uint32_t sessionId);
uint32_t trisk_openSessionCount();
// The process-wide key store, null outside C_Initialize .. C_Finalize.
KMM_STORE* trisk_keyStore();
// State of the generator that fills new symmetric keys: 16 bytes, advanced in place.
uint8_t* trisk_keyGeneratorSeed();
// The fixed 16-byte initial value (and derivation mask) of the layer.
const uint8_t* trisk_fixedInitialValue();
const uint8_t* trisk_derivationMask();
