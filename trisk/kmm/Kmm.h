// The KMM key manager: the layer's one way to create, read and delete keys. Every key lives in
// the process-wide key store, as a serialized record found by its key id. Results are the key
// manager's own small codes (KMM_*); the entry points of the layer map them to TRISK_RV.
#pragma once

#include <cstdint>
#include <cstdio>

#include "trisk/TriskApi.h"

struct KMM_STORE;

enum : uint32_t {
    KMM_OK = 0,
    KMM_NO_GENERATOR = 1, // class without a generator; KMM_saveFile: the store holds no key
    KMM_NO_MEMORY = 2,
    KMM_NULL_ARGUMENT = 3,
    KMM_ID_TAKEN = 4,
    KMM_NOT_FOUND = 5,
    KMM_SHARES_DIFFER = 6,
    KMM_WRONG_CLASS = 7,
    KMM_BAD_FILE = 8,       // a key-store file that does not parse; the store is left as it was
    KMM_BAD_RECORD = 9,     // a record whose length words do not fit its fields
    KMM_UNWRAP_FAILED = 10, // wrapped material fails its integrity check; the key is left as it was
};

// Flag of a store request: keep the caller's key id instead of drawing a fresh one.
enum : uint32_t { KMM_FLAG_GIVEN_ID = 0x01 };

// Size of a key object's information part (key id, type and flags, reserved bytes).
constexpr uint32_t KMM_KEY_INFO_SIZE = 152;

// The type of a type-and-flags word: the family's bit without the seven flag bits.
constexpr uint32_t kmm_typeOf(uint32_t typeAndFlags) {
    return typeAndFlags & ~uint32_t(0x7F);
}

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

// The key-store file: one entry per key {L, ~key id, ~type and flags, wrapped record} in
// little-endian words. Loading replaces the store's keys only after the whole file parsed.
uint32_t KMM_saveFile(uint32_t sessionId, KMM_STORE* store, FILE* file);
uint32_t KMM_loadFile(uint32_t sessionId, KMM_STORE* store, FILE* file);

// The key manager's self-test: prints "Stage 1 OK\n" .. "Stage 3 OK\n", or
// "Serialization error\n" for a record that does not read back as it went in.
void KMM_selfTest();

// Import for the key entry points: a symmetric family (TRISK_ALG_AES ...) takes raw key bytes,
// RSA, EC and ECDH take their record of length bytes. TRISK_RV: 14 empty, 8 family, 5 store.
TRISK_RV KMM_importKey(uint32_t sessionId, uint32_t family, const void* record, uint32_t length,
                       uint32_t* newKey);
