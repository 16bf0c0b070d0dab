// The key-manager calls the layer makes: from the key manager's own header once it is there.
#pragma once

#if __has_include("trisk/kmm/Kmm.h")
#include "trisk/kmm/Kmm.h"
#else
#include <cstdint>

struct KMM_STORE;
uint32_t KMM_create(uint32_t sessionId, KMM_STORE** store);
uint32_t KMM_destroy(uint32_t sessionId, KMM_STORE** store);
uint32_t KMM_readKey(uint32_t sessionId, KMM_STORE* store, uint32_t requestClass, uint32_t key, void* record);
#endif
