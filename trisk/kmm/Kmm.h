// The KMM key manager: the layer's one way to create, read and delete keys. Every key lives in
// the process-wide key store, as a serialized record found by its key id. Results are the key
// manager's own small codes (KMM_*); the entry points of the layer map them to TRISK_RV.
#pragma once

#include <cstdint>

#include "trisk/TriskApi.h"
#include "trisk/kmm/KeyTypes.h"

struct KMM_STORE;

// Size of a key object's information part (key id, type and flags, reserved bytes).
constexpr uint32_t KMM_KEY_INFO_SIZE = 152;

// An empty store (handle generators at their start words, storage key from the time of day).
// 2 when it cannot be allocated (*store stays null).
uint32_t KMM_create(uint32_t sessionId, KMM_STORE** store);
// Every key and all material freed (secrets wiped first); *store becomes null.
uint32_t KMM_destroy(uint32_t sessionId, KMM_STORE** store);

// A new key of the class with bits bits (symmetric: bits/8 random bytes; RSA 1024/2048; EC and
// ECDH on the 160-bit curve); the id goes to *newKey. The generators' codes pass through.
uint32_t KMM_generateKey(uint32_t sessionId, KMM_STORE* store, uint32_t keyClass, uint32_t bits,
                         uint32_t* newKey);
// Stores a record of the class's family form (TRISK_SYM_KEY, TRISK_RSA_KEY, TRISK_EC_KEY) under a
// fresh id, which is written to the record's first word and to *newKey.
uint32_t KMM_storeKey(uint32_t sessionId, KMM_STORE* store, uint32_t keyClass, void* record,
                      uint32_t* newKey);
// Reads the key into record (the family's form, whole size), keeping only the parts the
// requested class asks for: 5 unknown id, 7 another family (or a symmetric read without 0x10).
uint32_t KMM_readKey(uint32_t sessionId, KMM_STORE* store, uint32_t requestClass, uint32_t key, void* record);
uint32_t KMM_protectKey(uint32_t sessionId, KMM_STORE* store, uint32_t key);
uint32_t KMM_unprotectKey(uint32_t sessionId, KMM_STORE* store, uint32_t key);
uint32_t KMM_deleteKey(uint32_t sessionId, KMM_STORE* store, uint32_t key);
// Copies the key object's KMM_KEY_INFO_SIZE-byte information part into info.
uint32_t KMM_lookupKey(uint32_t key, uint8_t* info, KMM_STORE* store);
