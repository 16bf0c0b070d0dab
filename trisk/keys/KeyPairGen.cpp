#include "trisk/keys/KeyPairGen.h"

#include "trisk/session/TriskSessions.h"

#include "platform/crt/Stdout.h"
#include "quandril/container/SecretWipe.h"
#include "quandril/ec/EcCurveTable.h"
#include "quandril/random/OsSeed.h"
#include "quandril/random/X931.h"

#include <cstring>

namespace {

constexpr uint32_t RSA_PADDING_OAEP_ID = 1132;

// Destroys the container at the end of every path.
class ContainerGuard {
public:
    explicit ContainerGuard(QuandrilContainer* c)
        : c_(c) {}
    ~ContainerGuard() {
        if (c_ != nullptr)
            destroy_QuandrilContainer(c_);
    }
    ContainerGuard(const ContainerGuard&) = delete;
    ContainerGuard& operator=(const ContainerGuard&) = delete;
    QuandrilContainer* get() const { return c_; }

private:
    QuandrilContainer* c_;
};

uint32_t engineOf(uint32_t word) {
    return word & TRISK_MASK_ENGINE;
}

} // namespace

TRISK_RV trisk_setCurve(QuandrilContainer* container, uint32_t ecId) {
    const EcCurveParams* curve = EC_findCurve(ecId);
    if (curve == nullptr)
        return TRISK_INVALID_PARAMETER;
    if (container == nullptr || container->EC_setCurve == nullptr ||
        container->EC_setCurve(container, 160, curve->p, 20, curve->a, 20, curve->b, 20, curve->gx, 20,
                               curve->gy, 20, curve->n, 21) != 0)
        return TRISK_FUNCTION_FAILED;
    return TRISK_OK;
}

TRISK_RV generate_RSA_keypair(uint32_t sessionId, TRISK_RSA_KEY* record, uint32_t bits) {
    TRISK_SESSION* session = trisk_findSession(sessionId);
    if (session == nullptr) {
        qd_printf("Session ID is invalid.\n");
        return TRISK_INVALID_PARAMETER;
    }
    const uint32_t word = session->words.asymmetricWord;
    if (engineOf(word) != TRISK_ENGINE_CORE)
        return TRISK_ENGINE_INVALID;
    const uint32_t padding = word & TRISK_MASK_PADDING;
    if (padding != TRISK_PAD_OAEP && padding != TRISK_PAD_NONE)
        return TRISK_PADDING_INVALID;
    if (bits != 1024 && bits != 2048)
        return TRISK_ENGINE_INVALID;
    if (record == nullptr)
        return TRISK_INVALID_PARAMETER;
    return Quandril_gen_RSA_keypair(record, bits);
}

TRISK_RV Quandril_gen_RSA_keypair(TRISK_RSA_KEY* record, uint32_t bits) {
    if (record == nullptr || (bits != 1024 && bits != 2048))
        return TRISK_INVALID_PARAMETER;
    ContainerGuard container(create_QuandrilContainer(bits == 1024 ? QD_ALG_RSA1024 : QD_ALG_RSA2048));
    if (container.get() == nullptr)
        return TRISK_FUNCTION_FAILED;
    QuandrilContainer* c = container.get();
    if (c->RSA_genKeypair == nullptr ||
        c->RSA_genKeypair(c, RSA_PADDING_OAEP_ID, record->n.value, &record->n.length, record->e.value,
                          &record->e.length, record->d.value, &record->d.length) != 0)
        return TRISK_FUNCTION_FAILED;
    return TRISK_OK;
}

TRISK_RV Quandril_gen_ECDH_keypair(uint32_t ecId, TRISK_EC_KEY* record) {
    if (EC_findCurve(ecId) == nullptr)
        return TRISK_INVALID_PARAMETER;
    ContainerGuard container(create_QuandrilContainer(QD_ALG_ECDH));
    QuandrilContainer* c = container.get();
    if (c == nullptr)
        return TRISK_FUNCTION_FAILED;
    if (trisk_setCurve(c, ecId) != TRISK_OK)
        return TRISK_FUNCTION_FAILED;
    uint8_t priv[20];
    uint8_t pub[40];
    memset(priv, 0, sizeof(priv));
    memset(pub, 0, sizeof(pub));
    TRISK_RV rv = TRISK_FUNCTION_FAILED;
    if (c->DH_genKeypair != nullptr && c->DH_genKeypair(c, priv, pub) == 0) {
        memcpy(record->d.value, priv, 20);
        record->d.length = 20;
        memcpy(record->x.value, pub, 20);
        record->x.length = 20;
        memcpy(record->y.value, pub + 20, 20);
        record->y.length = 20;
        rv = TRISK_OK;
    }
    qd_wipeSecret(priv, sizeof(priv));
    return rv;
}

TRISK_RV generate_ECDH_keypair(uint32_t sessionId, uint32_t ecId, TRISK_EC_KEY* record) {
    if (ecId == 0) {
        qd_printf("EC_ID is invalid.\n");
        return TRISK_INVALID_PARAMETER;
    }
    if (record == nullptr) {
        qd_printf("Key buffer to store is NULL.\n");
        return TRISK_INVALID_PARAMETER;
    }
    TRISK_SESSION* session = trisk_findSession(sessionId);
    if (session == nullptr) {
        qd_printf("Session ID is invalid.\n");
        return TRISK_INVALID_PARAMETER;
    }
    if (engineOf(session->words.signWord) != TRISK_ENGINE_CORE) {
        qd_printf("This engine is not supported in generate_ECDH_keypair function.\n");
        return TRISK_INVALID_PARAMETER;
    }
    if (ecId != EC_ID_SECP160R1) {
        qd_printf("Quandril can't support this EC ID");
        return TRISK_INVALID_PARAMETER;
    }
    if (Quandril_gen_ECDH_keypair(ecId, record) != TRISK_OK) {
        qd_printf("Quandril_gen_EC_keypair is failed.\n");
        return TRISK_FUNCTION_FAILED;
    }
    return TRISK_OK;
}

TRISK_RV Quandril_gen_EC_keypair(uint32_t ecId, TRISK_EC_KEY* record) {
    if (EC_findCurve(ecId) == nullptr)
        return TRISK_INVALID_PARAMETER;
    ContainerGuard container(create_QuandrilContainer(QD_ALG_ECDSA));
    QuandrilContainer* c = container.get();
    if (c == nullptr)
        return TRISK_FUNCTION_FAILED;
    if (trisk_setCurve(c, ecId) != TRISK_OK)
        return TRISK_FUNCTION_FAILED;
    if (c->EC_genKeypair == nullptr ||
        c->EC_genKeypair(c, record->d.value, &record->d.length, record->x.value, &record->x.length,
                         record->y.value, &record->y.length) != 0)
        return TRISK_FUNCTION_FAILED;
    return TRISK_OK;
}

TRISK_RV generate_EC_keypair(uint32_t sessionId, uint32_t ecId, TRISK_EC_KEY* record) {
    if (ecId == 0) {
        qd_printf("EC_ID is invalid.\n");
        return TRISK_INVALID_PARAMETER;
    }
    if (record == nullptr) {
        qd_printf("Key buffer to store is NULL.\n");
        return TRISK_INVALID_PARAMETER;
    }
    TRISK_SESSION* session = trisk_findSession(sessionId);
    if (session == nullptr) {
        qd_printf("Session ID is invalid.\n");
        return TRISK_INVALID_PARAMETER;
    }
    if (engineOf(session->words.signWord) != TRISK_ENGINE_CORE) {
        qd_printf("This engine is not supported in generate_EC_keypair function.\n");
        return TRISK_INVALID_PARAMETER;
    }
    // Only the 160-bit curve fits the fixed 20-byte values the curve is set with.
    if (ecId != EC_ID_SECP160R1)
        return TRISK_INVALID_PARAMETER;
    if (Quandril_gen_EC_keypair(ecId, record) != TRISK_OK) {
        qd_printf("Quandril_gen_EC_keypair is failed.\n");
        return TRISK_FUNCTION_FAILED;
    }
    return TRISK_OK;
}

bool trisk_engineMakesKeyBytes(uint32_t engine) {
    return engine == TRISK_ENGINE_CORE || engine == TRISK_ENGINE_ARIA;
}

TRISK_RV generate_random_bits(uint32_t sessionId, uint32_t bits, uint8_t* out) {
    TRISK_SESSION* session = trisk_findSession(sessionId);
    if (session == nullptr) {
        qd_printf("Session ID is invalid.\n");
        return TRISK_INVALID_PARAMETER;
    }
    // Success here would leave the caller's buffer as it was, and a key of its bytes stored.
    if (!trisk_engineMakesKeyBytes(engineOf(session->words.cipherWord)))
        return TRISK_ENGINE_INVALID;
    if (out == nullptr)
        return TRISK_INVALID_PARAMETER;
    // The generator's own inputs (time, clock, the 15-bit rand) are guessable; fresh bytes of
    // the system's source go into the seed before every key.
    uint8_t* seed = trisk_keyGeneratorSeed();
    uint8_t fresh[16];
    if (qd_osRandom(fresh, sizeof(fresh)) != 0)
        return TRISK_FUNCTION_FAILED;
    for (int i = 0; i < 16; ++i)
        seed[i] ^= fresh[i];
    qd_wipeSecret(fresh, sizeof(fresh));
    x931_generate(seed, bits, out);
    return TRISK_OK;
}

TRISK_RV Velm_generateDHKey(uint32_t engine, QuandrilContainer* container, const uint8_t* peerPublic40,
                            const uint8_t* ownPrivate20, uint8_t* out, uint32_t outSize) {
    if (container == nullptr || peerPublic40 == nullptr) {
        qd_printf("Input key is NULL.\n");
        return TRISK_INVALID_PARAMETER;
    }
    if (out == nullptr) {
        qd_printf("Out buffer to store authentication key is NULL.\n");
        return TRISK_INVALID_PARAMETER;
    }
    if (engine != TRISK_ENGINE_CORE) {
        qd_printf("This engine is not supported.\n");
        return TRISK_INVALID_PARAMETER;
    }
    if (outSize < 20) {
        qd_printf("Out buffer size must be bigger than 20(bytes) or same in Quandril.\n");
        return TRISK_INVALID_PARAMETER;
    }
    if (ownPrivate20 == nullptr) {
        qd_printf("Generated random number is NULL.\n");
        return TRISK_INVALID_PARAMETER;
    }
    if (container->DH_computeSecret == nullptr ||
        container->DH_computeSecret(container, ownPrivate20, peerPublic40, out) != 0) {
        qd_printf("Velm_generateDHKey is failed.\n");
        return TRISK_FUNCTION_FAILED;
    }
    return TRISK_OK;
}
