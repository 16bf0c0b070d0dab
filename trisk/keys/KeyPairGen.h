// The layer's key generators: RSA, EC and ECDH key pairs, random symmetric key bytes, and the
// ECDH shared secret that key derivation starts from. Results are TRISK_RV codes.
#pragma once

#include <cstdint>

#include "trisk/TriskApi.h"

TRISK_RV generate_RSA_keypair(uint32_t sessionId, TRISK_RSA_KEY* record, uint32_t bits);
// The container step of generate_RSA_keypair alone, for callers without a session (self-tests).
TRISK_RV Quandril_gen_RSA_keypair(TRISK_RSA_KEY* record, uint32_t bits);
TRISK_RV generate_ECDH_keypair(uint32_t sessionId, uint32_t ecId, TRISK_EC_KEY* record);
TRISK_RV Quandril_gen_ECDH_keypair(uint32_t ecId, TRISK_EC_KEY* record);
TRISK_RV generate_EC_keypair(uint32_t sessionId, uint32_t ecId, TRISK_EC_KEY* record);
TRISK_RV Quandril_gen_EC_keypair(uint32_t ecId, TRISK_EC_KEY* record);
// Whether an engine makes random key bytes: 2 and 3 do, every other engine makes none.
bool trisk_engineMakesKeyBytes(uint32_t engine);
// ceil(bits/8) bytes from the layer's key generator seed when the cipher word's engine makes
// key bytes; under another engine nothing is written and the result is 9.
TRISK_RV generate_random_bits(uint32_t sessionId, uint32_t bits, uint8_t* out);
// The 20-byte X coordinate of own * peer into out; the container has its curve already.
TRISK_RV Velm_generateDHKey(uint32_t engine, QuandrilContainer* container, const uint8_t* peerPublic40,
                            const uint8_t* ownPrivate20, uint8_t* out, uint32_t outSize);
// Sets the container to the curve of the layer's table (bit size 160, 20-byte values, 21-byte
// order): 416 for an id not in the table, 5 when the container refuses.
TRISK_RV trisk_setCurve(QuandrilContainer* container, uint32_t ecId);
