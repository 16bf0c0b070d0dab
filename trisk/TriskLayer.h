// What the layer's entry points share: the process-wide state, the session lookup, the mapping
// decoder and validators, the operation helpers and the key reads by family.
#pragma once

#include <cstdint>

#include "trisk/TriskApi.h"

struct KMM_STORE;

// ---------------------------------------------------------------------------------------------
// Layer state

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

// ---------------------------------------------------------------------------------------------
// Mapping words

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

// ---------------------------------------------------------------------------------------------
// Operation helpers (session record, holder)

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
// The fifteen family entries every session starts with.
void trisk_fillDispatch(TRISK_DISPATCH* dispatch);

// ---------------------------------------------------------------------------------------------
// Key reads by family. Each asks the key manager for the class and copies the listed parts into
// the caller's record; a refusal prints the layer's text and answers 13.

// Symmetric: the key's bytes into key (capacity bytes), their count into *length. Class by the
// cipher family (AES 144, ARIA 272, DES 528, TDES 1040, RC4 2064; another family is refused).
// 13 with "Key ID or Algorithm Invaild \n" when refused, 14 when the key is longer than capacity.
TRISK_RV trisk_readSymmetricKey(uint32_t sessionId, uint32_t cipherFamily, uint32_t keyId, uint8_t* key,
                                uint32_t capacity, uint32_t* length);
// RSA public (key id, n, e) and secret (key id, d, further numbers) into one record.
TRISK_RV trisk_readRsaPublic(uint32_t sessionId, uint32_t keyId, TRISK_RSA_KEY* record);
TRISK_RV trisk_readRsaSecret(uint32_t sessionId, uint32_t keyId, TRISK_RSA_KEY* record);
// ECDH public (key id, X, Y) and secret (key id, d).
TRISK_RV trisk_readEcdhPublic(uint32_t sessionId, uint32_t keyId, TRISK_EC_KEY* record);
TRISK_RV trisk_readEcdhSecret(uint32_t sessionId, uint32_t keyId, TRISK_EC_KEY* record);
// EC public (key id, type and flags, curve, X, Y) and secret (key id, type and flags, curve, d).
TRISK_RV trisk_readEcPublic(uint32_t sessionId, uint32_t keyId, TRISK_EC_KEY* record);
TRISK_RV trisk_readEcSecret(uint32_t sessionId, uint32_t keyId, TRISK_EC_KEY* record);
