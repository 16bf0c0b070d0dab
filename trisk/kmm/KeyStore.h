// The key store under the key manager: serialized key material (tree A, by material handle)
// and key objects (tree B, by key id), both handed out by one linear congruential generator.
#pragma once

#include <cstdint>

#include "trisk/kmm/KeySerial.h"
#include "trisk/kmm/KeyTree.h"

constexpr uint32_t KMM_WORK_BUFFER_SIZE = 16544;
constexpr uint32_t KMM_SCHEDULE_SIZE = 288;
constexpr uint32_t KMM_POOL_SIZE = 1024;
constexpr uint32_t KMM_KEY_OBJECT_SIZE = 164;

struct KMM_STORE {
    KmmTree material;
    KmmTree keys;
    uint32_t reserved[2];
    uint32_t materialGeneratorState;
    uint32_t keyIdGeneratorState;
    uint8_t* workBuffer1;
    uint32_t workBuffer1Size;
    uint8_t* workBuffer2;
    uint32_t workBuffer2Size;
    uint8_t* schedule; // an OpenSSL AES key of the storage key while a wrap or unwrap runs
    // Each store keeps its own pool: a second store must not change the storage key of the first.
    uint8_t pool[KMM_POOL_SIZE];
};

// A store with empty trees, generators at their start words and buffers of the given size; the
// pool comes from the operating system's random source. Null when memory runs out.
KMM_STORE* keystore_create(uint32_t workBufferSize);
// Destroys tree B, then tree A, frees buffers and the store (secrets wiped).
void keystore_destroy(KMM_STORE* store);

// One draw of the process-wide generator for the tree: from the tree's own last value, again
// while the tree already holds the value.
uint32_t keystore_drawHandle(KmmTree* tree, uint32_t* generatorState);

// Storage key schedules (from the pool) and their wipe: the 60 round-key words set to 0xcc.
void keystore_prepareEncrypt(KMM_STORE* store);
void keystore_prepareDecrypt(KMM_STORE* store);
void keystore_prepareKey(KMM_STORE* store, const uint8_t key[16], bool encrypt);
void keystore_wipeSchedule(KMM_STORE* store);

uint32_t keystore_storeKey(uint32_t typeAndFlags, void* record, uint32_t flags, KMM_STORE* store,
                           uint32_t* keyId);
uint32_t keystore_readMaterial(uint32_t type, uint32_t keyId, void* record, KMM_STORE* store);
uint32_t keystore_protect(uint32_t type, uint32_t keyId, KMM_STORE* store);
uint32_t keystore_unprotect(uint32_t type, uint32_t keyId, KMM_STORE* store);
uint32_t keystore_deleteKey(uint32_t keyId, KMM_STORE* store);

// The type-and-flags word of the key object, 0 when the id is not held.
uint32_t keystore_keyWord(const KMM_STORE* store, uint32_t keyId);
