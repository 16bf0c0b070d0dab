// The crypto mappings: the entry points that change a session's mapping words, the decoder of the
// words' fields and the validators of a mapping.
#pragma once

#include <cstdint>

#include "trisk/TriskApi.h"

// The entry points.
TRISK_RV C_ChangeCryptoMapping(uint32_t sessionId, uint32_t type, uint32_t algorithm, uint32_t mode,
                               uint32_t padding, uint32_t keySizeCode, uint32_t engine);
TRISK_RV C_ChangeEncryptType(uint32_t sessionId, int32_t encryptType);

// The field (TRISK_FIELD_*) of the word (TRISK_WORD_*), masked; 0 for any other number.
uint32_t mapping_getField(uint32_t cipherWord, uint32_t asymWord, uint32_t digestWord, uint32_t signWord,
                          uint32_t verifyWord, int32_t encryptType, uint32_t field, uint32_t wordNumber);
// The same over a session's six values.
uint32_t mapping_sessionField(const TRISK_SESSION_WORDS& words, uint32_t field, uint32_t wordNumber);

// The five checks of C_ChangeCryptoMapping in order; the first non-zero result, else 0.
TRISK_RV mapping_validate(uint32_t padding, uint32_t type, uint32_t algorithm, uint32_t mode,
                          uint32_t keySizeCode, uint32_t engine);
// The key-size check alone (check 4): 0, 11, or 12 for a type above 4.
TRISK_RV mapping_checkKeySize(uint32_t type, uint32_t algorithm, uint32_t keySizeCode, uint32_t engine);

// Bits of a key-size code (0 when it has none), its exact inverse, and the curve of a code.
uint32_t keySizeBits(uint32_t keySizeCode);
uint32_t keySizeCodeOfBits(uint32_t bits);
uint32_t curveOfKeySizeCode(uint32_t keySizeCode);
