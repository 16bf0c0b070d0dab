#define OPENSSL_SUPPRESS_DEPRECATED
#include "trisk/kmm/KeyStore.h"

#include "trisk/TriskConstants.h"

#include "platform/crt/Heap.h"
#include "quandril/container/SecretWipe.h"
#include "quandril/random/OsSeed.h"

#include <openssl/aes.h>

#include <cstring>

static_assert(sizeof(AES_KEY) <= KMM_SCHEDULE_SIZE, "key schedule block");

namespace {

uint32_t generatorState = 0; // the one state word every draw goes through

struct KeyObject {
    uint32_t keyId;
    uint32_t materialHandle;
    uint32_t reserved;
    uint32_t keyIdAgain;
    uint32_t typeAndFlags;
    uint8_t info[144];
};
static_assert(sizeof(KeyObject) == KMM_KEY_OBJECT_SIZE, "key object");

bool keyObjectOf(const KMM_STORE* store, uint32_t keyId, KeyObject* object) {
    const KmmTreeNode* node = kmmTree_find(&store->keys, keyId);
    if (node == nullptr || node->value == nullptr || node->value->length != sizeof(KeyObject))
        return false;
    memcpy(object, node->value->bytes, sizeof(KeyObject));
    return true;
}

void setKeyWord(KMM_STORE* store, uint32_t keyId, uint32_t word) {
    KmmTreeNode* node = kmmTree_find(&store->keys, keyId);
    if (node != nullptr && node->value != nullptr && node->value->length == sizeof(KeyObject))
        memcpy(node->value->bytes + offsetof(KeyObject, typeAndFlags), &word, 4);
}

AES_KEY* scheduleOf(KMM_STORE* store) {
    return reinterpret_cast<AES_KEY*>(store->schedule);
}

// Re-stores the material of a key in the other form; protect when wrap is true.
uint32_t restore(uint32_t type, uint32_t keyId, KMM_STORE* store, bool wrap) {
    if (store == nullptr)
        return KMM_NULL_ARGUMENT;
    KeyObject object;
    if (!keyObjectOf(store, keyId, &object))
        return KMM_NOT_FOUND;
    const bool isWrapped = (object.typeAndFlags & TRISK_KEY_FLAG_PROTECTED) != 0;
    if (isWrapped == wrap)
        return KMM_OK;
    KmmTreeNode* material = kmmTree_find(&store->material, object.materialHandle);
    if (material == nullptr || material->value == nullptr)
        return KMM_NOT_FOUND;
    const KmmForm form = kmm_formOfType(type != 0 ? type : object.typeAndFlags);
    if (form == KMM_FORM_NONE)
        return KMM_WRONG_CLASS;
    KmmTreeValue* value = material->value;
    uint8_t record[sizeof(TRISK_RSA_KEY)];
    uint8_t serialized[KMM_WORK_BUFFER_SIZE];
    uint32_t rv = KMM_OK;
    // Read the present form with the schedule of its direction, then write the other one.
    if (isWrapped)
        keystore_prepareDecrypt(store);
    const KmmParse parse =
        kmm_deserialize(form, value->bytes, value->length, isWrapped, scheduleOf(store), record);
    keystore_wipeSchedule(store);
    if (parse == KMM_PARSE_MALFORMED)
        rv = KMM_BAD_RECORD;
    // A field that fails its integrity check reads as 0xcc: stored plainly, the key would be lost.
    else if (parse == KMM_PARSE_INTEGRITY)
        rv = KMM_UNWRAP_FAILED;
    if (rv == KMM_OK) {
        if (wrap)
            keystore_prepareEncrypt(store);
        const uint32_t size =
            kmm_serialize(form, record, wrap, scheduleOf(store), serialized, sizeof(serialized));
        keystore_wipeSchedule(store);
        if (size == 0)
            rv = KMM_BAD_RECORD;
        else
            rv = kmmValue_set(value, serialized, size,
                              wrap ? (value->tag | TRISK_KEY_FLAG_PROTECTED)
                                   : (value->tag & ~TRISK_KEY_FLAG_PROTECTED));
        qd_wipeSecret(serialized, size);
    }
    qd_wipeSecret(record, sizeof(record));
    if (rv == KMM_OK)
        setKeyWord(store, keyId,
                   wrap ? (object.typeAndFlags | TRISK_KEY_FLAG_PROTECTED)
                        : (object.typeAndFlags & ~TRISK_KEY_FLAG_PROTECTED));
    return rv;
}

} // namespace

KMM_STORE* keystore_create(uint32_t workBufferSize) {
    auto* store = static_cast<KMM_STORE*>(qd_malloc(sizeof(KMM_STORE)));
    if (store == nullptr)
        return nullptr;
    memset(store, 0, sizeof(*store));
    store->materialGeneratorState = TRISK_HANDLE_START;
    store->keyIdGeneratorState = TRISK_KEY_ID_START;
    store->workBuffer1 = static_cast<uint8_t*>(qd_malloc(workBufferSize));
    store->workBuffer2 = static_cast<uint8_t*>(qd_malloc(workBufferSize));
    store->schedule = static_cast<uint8_t*>(qd_malloc(KMM_SCHEDULE_SIZE));
    if (store->workBuffer1 == nullptr || store->workBuffer2 == nullptr || store->schedule == nullptr ||
        qd_osRandom(store->pool, KMM_POOL_SIZE) != 0) {
        keystore_destroy(store);
        return nullptr;
    }
    store->workBuffer1Size = workBufferSize;
    store->workBuffer2Size = workBufferSize;
    memset(store->workBuffer1, 0, workBufferSize);
    memset(store->workBuffer2, 0, workBufferSize);
    memset(store->schedule, 0, KMM_SCHEDULE_SIZE);
    return store;
}

void keystore_destroy(KMM_STORE* store) {
    if (store == nullptr)
        return;
    kmmTree_destroy(&store->keys);
    kmmTree_destroy(&store->material);
    if (store->workBuffer1 != nullptr) {
        qd_wipeSecret(store->workBuffer1, store->workBuffer1Size);
        qd_free(store->workBuffer1);
    }
    if (store->workBuffer2 != nullptr) {
        qd_wipeSecret(store->workBuffer2, store->workBuffer2Size);
        qd_free(store->workBuffer2);
    }
    if (store->schedule != nullptr) {
        qd_wipeSecret(store->schedule, KMM_SCHEDULE_SIZE);
        qd_free(store->schedule);
    }
    qd_wipeSecret(store->pool, sizeof(store->pool));
    qd_free(store);
}

uint32_t keystore_drawHandle(KmmTree* tree, uint32_t* state) {
    generatorState = *state;
    do {
        generatorState = generatorState * 1103515245u + 12345u;
    } while (tree->count != 0 && kmmTree_find(tree, generatorState) != nullptr);
    *state = generatorState;
    return generatorState;
}

void keystore_prepareKey(KMM_STORE* store, const uint8_t key[16], bool encrypt) {
    uint8_t local[16];
    memcpy(local, key, 16);
    if (encrypt)
        AES_set_encrypt_key(local, 128, scheduleOf(store));
    else
        AES_set_decrypt_key(local, 128, scheduleOf(store));
    memset(local, 0xcc, sizeof(local));
    qd_wipeSecret(local, sizeof(local));
}

void keystore_prepareEncrypt(KMM_STORE* store) {
    keystore_prepareKey(store, store->pool, true);
}

void keystore_prepareDecrypt(KMM_STORE* store) {
    keystore_prepareKey(store, store->pool, false);
}

void keystore_wipeSchedule(KMM_STORE* store) {
    AES_KEY* schedule = scheduleOf(store);
    for (int i = 0; i < 60; ++i)
        schedule->rd_key[i] = 0xcc;
}

uint32_t keystore_storeKey(uint32_t typeAndFlags, void* record, uint32_t flags, KMM_STORE* store,
                           uint32_t* keyId) {
    if (store == nullptr || record == nullptr || keyId == nullptr)
        return KMM_NULL_ARGUMENT;
    const KmmForm form = kmm_formOfType(typeAndFlags);
    if (form == KMM_FORM_NONE)
        return KMM_WRONG_CLASS;
    uint32_t id;
    if (flags & KMM_FLAG_GIVEN_ID) {
        id = *keyId;
        if (kmmTree_find(&store->keys, id) != nullptr)
            return KMM_ID_TAKEN;
    } else {
        id = keystore_drawHandle(&store->keys, &store->keyIdGeneratorState);
    }
    const bool wrap = (flags & TRISK_KEY_FLAG_PROTECTED) != 0;
    const uint32_t oldId = *static_cast<uint32_t*>(record);
    memcpy(record, &id, 4);
    if (wrap)
        keystore_prepareEncrypt(store);
    const uint32_t size =
        kmm_serialize(form, record, wrap, scheduleOf(store), store->workBuffer1, store->workBuffer1Size);
    if (wrap)
        keystore_wipeSchedule(store);
    if (size == 0) {
        memcpy(record, &oldId, 4);
        return KMM_BAD_RECORD;
    }
    const uint32_t handle = keystore_drawHandle(&store->material, &store->materialGeneratorState);
    uint32_t rv = kmmTree_insert(&store->material, handle, store->workBuffer1, size,
                                 flags & TRISK_KEY_FLAG_PROTECTED, nullptr);
    qd_wipeSecret(store->workBuffer1, size);
    if (rv != KMM_OK) {
        memcpy(record, &oldId, 4);
        return rv;
    }
    KeyObject object;
    memset(&object, 0, sizeof(object));
    object.keyId = id;
    object.materialHandle = handle;
    object.keyIdAgain = id;
    object.typeAndFlags = typeAndFlags;
    rv = kmmTree_insert(&store->keys, id, reinterpret_cast<const uint8_t*>(&object), sizeof(object), 0,
                        nullptr);
    if (rv != KMM_OK) {
        // No key object names the material, so it would never be found again.
        kmmTree_delete(&store->material, handle);
        memcpy(record, &oldId, 4);
        return rv;
    }
    *keyId = id;
    return KMM_OK;
}

uint32_t keystore_readMaterial(uint32_t type, uint32_t keyId, void* record, KMM_STORE* store) {
    if (store == nullptr || record == nullptr)
        return KMM_NULL_ARGUMENT;
    KeyObject object;
    if (!keyObjectOf(store, keyId, &object))
        return KMM_NOT_FOUND;
    const KmmTreeNode* material = kmmTree_find(&store->material, object.materialHandle);
    if (material == nullptr || material->value == nullptr)
        return KMM_NOT_FOUND;
    const KmmForm form = kmm_formOfType(type);
    if (form == KMM_FORM_NONE)
        return KMM_WRONG_CLASS;
    const bool wrapped = (material->value->tag & TRISK_KEY_FLAG_PROTECTED) != 0;
    if (object.typeAndFlags & TRISK_KEY_FLAG_PROTECTED)
        keystore_prepareDecrypt(store);
    const KmmParse parse = kmm_deserialize(form, material->value->bytes, material->value->length, wrapped,
                                           scheduleOf(store), record);
    if (object.typeAndFlags & TRISK_KEY_FLAG_PROTECTED)
        keystore_wipeSchedule(store);
    return parse == KMM_PARSE_MALFORMED ? KMM_BAD_RECORD : KMM_OK;
}

uint32_t keystore_protect(uint32_t type, uint32_t keyId, KMM_STORE* store) {
    return restore(type, keyId, store, true);
}

uint32_t keystore_unprotect(uint32_t type, uint32_t keyId, KMM_STORE* store) {
    return restore(type, keyId, store, false);
}

uint32_t keystore_deleteKey(uint32_t keyId, KMM_STORE* store) {
    if (store == nullptr)
        return KMM_NULL_ARGUMENT;
    KeyObject object;
    if (!keyObjectOf(store, keyId, &object))
        return KMM_NOT_FOUND;
    const uint32_t rv = kmmTree_delete(&store->material, object.materialHandle);
    kmmTree_delete(&store->keys, keyId);
    return rv;
}

uint32_t keystore_keyWord(const KMM_STORE* store, uint32_t keyId) {
    KeyObject object;
    if (store == nullptr || !keyObjectOf(store, keyId, &object))
        return 0;
    return object.typeAndFlags;
}
