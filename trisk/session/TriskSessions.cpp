#include "trisk/session/TriskSessions.h"

#include "trisk/TriskApi.h"
#include "trisk/TriskConstants.h"
#include "trisk/dispatch/TriskEntries.h"
#include "trisk/kmm/Kmm.h"

#include "platform/crt/Heap.h"
#include "platform/handles/CriticalSection.h"
#include "quandril/container/SecretWipe.h"
#include "quandril/random/X931.h"

#include <cstring>

namespace {

struct LayerState {
    uint32_t initialized;
    CRITICAL_SECTION lock;
    uint32_t nextSessionId;
    uint32_t openSessionCount;
    TRISK_SESSION_NODE* head;
    KMM_STORE* keyStore;
    uint8_t randomSeed[16];
    uint8_t keyGeneratorSeed[16];
};

LayerState layer; // all zero when the library is loaded

class LayerLock {
public:
    LayerLock() { EnterCriticalSection(&layer.lock); }
    ~LayerLock() { LeaveCriticalSection(&layer.lock); }
    LayerLock(const LayerLock&) = delete;
    LayerLock& operator=(const LayerLock&) = delete;
};

// Frees one session record with everything it owns, the running operation included.
void freeSession(TRISK_SESSION* session) {
    if (session->holder != nullptr) {
        if (session->holder->container != nullptr)
            destroy_QuandrilContainer(session->holder->container);
        if (session->holder->aux != nullptr) {
            if (session->holder->aux->roundKeys != nullptr) {
                qd_wipeSecret(session->holder->aux->roundKeys, 272);
                qd_free(session->holder->aux->roundKeys);
            }
            qd_free(session->holder->aux);
        }
        qd_free(session->holder);
    }
    qd_free(session->params);
    qd_free(session);
}

// Caller holds the lock.
void freeAllSessions() {
    TRISK_SESSION_NODE* node = layer.head->next;
    while (node != nullptr) {
        TRISK_SESSION_NODE* next = node->next;
        freeSession(node->session);
        qd_free(node);
        node = next;
    }
    layer.head->next = nullptr;
    layer.openSessionCount = 0;
}

} // namespace

bool trisk_isInitialized() {
    return layer.initialized == 1;
}

TRISK_SESSION* trisk_findSession(uint32_t sessionId) {
    if (layer.head == nullptr)
        return nullptr;
    for (TRISK_SESSION_NODE* node = layer.head->next; node != nullptr; node = node->next) {
        if (node->session != nullptr && node->session->sessionId == sessionId)
            return node->session;
    }
    return nullptr;
}

uint32_t trisk_openSessionCount() {
    return layer.openSessionCount;
}

KMM_STORE* trisk_keyStore() {
    return layer.keyStore;
}

uint8_t* trisk_keyGeneratorSeed() {
    return layer.keyGeneratorSeed;
}

const uint8_t* trisk_fixedInitialValue() {
    return TRISK_FIXED_IV.data();
}

const uint8_t* trisk_derivationMask() {
    return TRISK_KDF_MASK.data();
}

TRISK_RV C_Initialize() {
    if (layer.initialized == 1)
        return TRISK_ALREADY_INITIALIZED;
    auto* head = static_cast<TRISK_SESSION_NODE*>(qd_malloc(sizeof(TRISK_SESSION_NODE)));
    if (head == nullptr)
        return TRISK_FUNCTION_FAILED;
    head->next = nullptr;
    head->previous = nullptr;
    head->session = nullptr;
    head->sessionId = 0;
    KMM_STORE* store = nullptr;
    // The layer must not run without its key store: a failed creation undoes the start.
    if (KMM_create(0, &store) != 0 || store == nullptr) {
        qd_free(head);
        return TRISK_FUNCTION_FAILED;
    }
    layer.head = head;
    layer.keyStore = store;
    layer.nextSessionId = 1;
    InitializeCriticalSection(&layer.lock);
    layer.initialized = 1;
    return TRISK_OK;
}

TRISK_RV C_Finalize() {
    if (layer.initialized != 1)
        return TRISK_NOT_INITIALIZED;
    // Sessions a caller left open go with the list, so the count matches it at the next start.
    {
        LayerLock lock;
        freeAllSessions();
    }
    DeleteCriticalSection(&layer.lock);
    KMM_destroy(0, &layer.keyStore);
    layer.keyStore = nullptr;
    qd_free(layer.head);
    layer.head = nullptr;
    layer.initialized = 0;
    return TRISK_OK;
}

TRISK_RV C_OpenSession(uint32_t* sessionId) {
    if (layer.initialized != 1)
        return TRISK_NOT_INITIALIZED;
    if (layer.openSessionCount > TRISK_SESSION_LIMIT)
        return TRISK_TOO_MANY_SESSIONS;
    if (sessionId == nullptr)
        return TRISK_INVALID_PARAMETER;
    auto* session = static_cast<TRISK_SESSION*>(qd_malloc(sizeof(TRISK_SESSION)));
    if (session == nullptr)
        return TRISK_SESSION_HANDLE_INVALID;
    memset(session, 0, sizeof(TRISK_SESSION));

    LayerLock lock;
    session->sessionId = layer.nextSessionId;
    session->params = static_cast<TRISK_OP_PARAMS*>(qd_malloc(sizeof(TRISK_OP_PARAMS)));
    if (session->params == nullptr) {
        qd_free(session);
        return TRISK_SESSION_HANDLE_INVALID;
    }
    memset(session->params, 0, sizeof(TRISK_OP_PARAMS));
    trisk_fillDispatch(&session->dispatch);
    session->holder = static_cast<TRISK_CONTAINER_HOLDER*>(qd_malloc(sizeof(TRISK_CONTAINER_HOLDER)));
    if (session->holder == nullptr) {
        qd_free(session->params);
        qd_free(session);
        return TRISK_SESSION_HANDLE_INVALID;
    }
    session->holder->container = nullptr;
    session->holder->aux = nullptr;
    session->words.cipherWord = TRISK_DEFAULT_CIPHER_WORD;
    session->words.asymmetricWord = TRISK_DEFAULT_ASYMMETRIC_WORD;
    session->words.digestWord = TRISK_DEFAULT_DIGEST_WORD;
    session->words.signWord = TRISK_DEFAULT_SIGN_WORD;
    session->words.verifyWord = TRISK_DEFAULT_VERIFY_WORD;
    session->words.encryptType = 0;
    session->state = TRISK_STATE_NONE;

    auto* node = static_cast<TRISK_SESSION_NODE*>(qd_malloc(sizeof(TRISK_SESSION_NODE)));
    if (node == nullptr) {
        freeSession(session);
        return TRISK_SESSION_HANDLE_INVALID;
    }
    TRISK_SESSION_NODE* tail = layer.head;
    while (tail->next != nullptr)
        tail = tail->next;
    node->next = nullptr;
    node->previous = tail;
    node->session = session;
    node->sessionId = session->sessionId;
    tail->next = node;

    layer.openSessionCount += 1;
    layer.nextSessionId += 1;
    *sessionId = session->sessionId;
    return TRISK_OK;
}

TRISK_RV C_CloseSession(uint32_t sessionId) {
    if (layer.initialized != 1)
        return TRISK_NOT_INITIALIZED;
    if (sessionId == 0)
        return TRISK_OK;
    TRISK_SESSION* session = trisk_findSession(sessionId);
    if (session == nullptr)
        return TRISK_SESSION_HANDLE_INVALID;

    LayerLock lock;
    for (TRISK_SESSION_NODE* node = layer.head->next; node != nullptr; node = node->next) {
        if (node->session != session)
            continue;
        node->previous->next = node->next;
        if (node->next != nullptr)
            node->next->previous = node->previous;
        freeSession(session);
        qd_free(node);
        layer.openSessionCount -= 1;
        break;
    }
    return TRISK_OK;
}

TRISK_RV C_CloseAllSessions() {
    if (layer.initialized != 1)
        return TRISK_NOT_INITIALIZED;
    LayerLock lock;
    freeAllSessions();
    return TRISK_OK;
}

TRISK_RV C_SeedRandom(const uint8_t* seed, uint32_t length) {
    // The lock exists only between C_Initialize and C_Finalize.
    if (layer.initialized != 1)
        return TRISK_NOT_INITIALIZED;
    if (seed == nullptr || length == 0)
        return TRISK_INVALID_PARAMETER;
    if (length > sizeof(layer.randomSeed))
        return TRISK_FUNCTION_FAILED;
    LayerLock lock;
    memset(layer.randomSeed, 0, sizeof(layer.randomSeed));
    memcpy(layer.randomSeed, seed, length);
    return TRISK_OK;
}

TRISK_RV C_GenerateRandom(uint8_t* out, uint32_t length) {
    if (layer.initialized != 1)
        return TRISK_NOT_INITIALIZED;
    // The generator counts bits in 32 bits.
    if (out == nullptr || length == 0 || length > UINT32_MAX / 8)
        return TRISK_INVALID_PARAMETER;
    LayerLock lock;
    if (x931_generate(layer.randomSeed, length * 8, out) != 0)
        return TRISK_FUNCTION_FAILED;
    return TRISK_OK;
}
