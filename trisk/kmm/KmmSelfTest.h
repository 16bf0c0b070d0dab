// The key store's own checks: serialized forms and the store read back what went in. Each prints
// "Serialization error\n" for a record that differs and answers the number of differences.
#pragma once

#include <cstdint>

// The key manager's self-test: prints "Stage 1 OK\n" .. "Stage 3 OK\n", or
// "Serialization error\n" for a record that does not read back as it went in.
void KMM_selfTest();

uint32_t kmm_serializerSelfTest();
uint32_t kmm_storeSelfTest();
uint32_t kmm_materialSelfTest();
// Byte i of the buffer holds i.
void kmm_fillTestData(uint8_t* buffer, uint32_t length);
