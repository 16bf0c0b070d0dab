#include "trisk/core/CoreAsymmetric.h"

#include "platform/crt/Stdout.h"
#include "quandril/ec/EcCurveTable.h"
#include "quandril/rsa/RsaContext.h"

namespace {

// A record's length word beyond its field would make a slot read past the record.
bool fits(const TRISK_KEY_NUMBER& number) {
    return number.length <= sizeof(number.value);
}
bool fits(const TRISK_EC_FIELD& field) {
    return field.length <= sizeof(field.value);
}

uint32_t rsaContainerId(uint32_t keySizeCode) {
    switch (keySizeCode) {
    case 272:
        return QD_ALG_RSA1024;
    case 288:
        return QD_ALG_RSA2048;
    case 256:
        return QD_ALG_RSA512;
    default:
        return 0;
    }
}

int setCurve(QuandrilContainer* c, uint32_t curveId) {
    const EcCurveParams* row = EC_findCurve(curveId);
    if (row == nullptr)
        return QD_ERR_INVALID_ARGUMENT;
    return c->EC_setCurve(c, 160, row->p, 20, row->a, 20, row->b, 20, row->gx, 20, row->gy, 20, row->n, 21);
}

} // namespace

TRISK_RV core_rsaInit(TRISK_OP_PARAMS*, TRISK_CONTAINER_HOLDER* holder, uint32_t keySizeCode) {
    uint32_t id = rsaContainerId(keySizeCode);
    QuandrilContainer* container = id == 0 ? nullptr : create_QuandrilContainer(id);
    if (container == nullptr)
        return TRISK_FUNCTION_FAILED;
    holder->container = container;
    return TRISK_OK;
}

TRISK_RV core_rsaCryptRun(TRISK_OP_PARAMS* params, QuandrilContainer* container, const uint8_t* in,
                          uint32_t inLength, uint8_t* out, uint32_t* outLen, uint32_t direction,
                          const TRISK_RSA_KEY* key, int32_t encryptType) {
    if (direction != TRISK_DIRECTION_ENCRYPT && direction != TRISK_DIRECTION_DECRYPT)
        return TRISK_OK;
    uint32_t padding;
    if (params->asymmetricPadding == TRISK_PAD_OAEP)
        padding = QD_RSA_PAD_OAEP;
    else if (params->asymmetricPadding == TRISK_PAD_NONE)
        padding = QD_RSA_PAD_RAW;
    else
        return TRISK_PADDING_INVALID;
    if (container == nullptr)
        return TRISK_FUNCTION_FAILED;
    bool encrypt = direction == TRISK_DIRECTION_ENCRYPT;
    int status = QD_ERR_INVALID_ARGUMENT;
    if (fits(key->n) && fits(key->e) && fits(key->d)) {
        if (encryptType == 1)
            status = container->RSA_setKey(container, padding, key->n.value, key->n.length, key->e.value,
                                           key->e.length, nullptr, 0);
        else
            status = container->RSA_setKey(container, padding, key->n.value, key->n.length, nullptr, 0,
                                           key->d.value, key->d.length);
    }
    if (status != QD_OK) {
        if (encrypt)
            qd_printf("QUANDRIL Encrypt RSA Key Set fail!! check error code[%d]\n", status);
        else
            qd_printf("QUANDRIL Decrypt RSA Key Set fail!! check error code[%d]\n", status);
        return TRISK_FUNCTION_FAILED;
    }
    uint32_t count = 0;
    if (encrypt)
        status = container->ASYM_encrypt(container, in, inLength, out, &count);
    else
        status = container->ASYM_decrypt(container, in, inLength, out, &count);
    *outLen = count;
    if (status != QD_OK) {
        if (encrypt)
            qd_printf("QUANDRIL RSA Encrypt fail!! check error code\n");
        else
            qd_printf("QUANDRIL RSA Decrypt fail!! check error code[%d]\n", status);
        return TRISK_FUNCTION_FAILED;
    }
    return TRISK_OK;
}

TRISK_RV core_rsaSignRun(TRISK_OP_PARAMS*, QuandrilContainer* container, const uint8_t* hash,
                         uint32_t hashLength, uint8_t* signature, uint32_t* signatureLen,
                         const TRISK_RSA_KEY* key) {
    if (container == nullptr)
        return TRISK_FUNCTION_FAILED;
    int status = QD_ERR_INVALID_ARGUMENT;
    if (fits(key->n) && fits(key->e) && fits(key->d))
        status = container->RSA_setKey(container, QD_RSA_PAD_PSS, key->n.value, key->n.length, key->e.value,
                                       key->e.length, key->d.value, key->d.length);
    if (status != QD_OK) {
        qd_printf("QUANDRIL Sign RSA Key Set fail!! check error code[%d]\n", status);
        return TRISK_FUNCTION_FAILED;
    }
    uint32_t count = 0;
    status = container->SIG_sign(container, hash, hashLength, signature, &count);
    *signatureLen = count;
    if (status != QD_OK) {
        qd_printf("QUANDRIL RSA Sign fail!! check error code[%d]\n", status);
        return TRISK_FUNCTION_FAILED;
    }
    return TRISK_OK;
}

TRISK_RV core_rsaVerifyRun(TRISK_OP_PARAMS*, QuandrilContainer* container, const uint8_t* hash,
                           uint32_t hashLength, const uint8_t* signature, uint32_t signatureLength,
                           const TRISK_RSA_KEY* key) {
    if (container == nullptr)
        return TRISK_FUNCTION_FAILED;
    int status = QD_ERR_INVALID_ARGUMENT;
    if (fits(key->n) && fits(key->e))
        status = container->RSA_setKey(container, QD_RSA_PAD_PSS, key->n.value, key->n.length, key->e.value,
                                       key->e.length, nullptr, 0);
    if (status != QD_OK) {
        qd_printf("QUANDRIL Verify RSA Key Set fail!! check error code[%d]\n", status);
        return TRISK_FUNCTION_FAILED;
    }
    int result = QD_ERR_VERIFY_FAILED;
    status = container->SIG_verify(container, hash, hashLength, signature, signatureLength, &result);
    if (status != QD_OK || result != QD_OK) {
        qd_printf("QUANDRIL RSA Verify fail!! check error code[%d]\n", status != QD_OK ? status : result);
        return TRISK_FUNCTION_FAILED;
    }
    return TRISK_OK;
}

TRISK_RV core_ecdsaInit(TRISK_OP_PARAMS*, TRISK_CONTAINER_HOLDER* holder) {
    QuandrilContainer* container = create_QuandrilContainer(QD_ALG_ECDSA);
    if (container == nullptr)
        return TRISK_FUNCTION_FAILED;
    holder->container = container;
    return TRISK_OK;
}

TRISK_RV core_ecdsaSignRun(TRISK_OP_PARAMS*, QuandrilContainer* container, const uint8_t* hash,
                           uint32_t hashLength, uint8_t* signature, uint32_t* signatureLen,
                           const TRISK_EC_KEY* key) {
    if (container == nullptr)
        return TRISK_FUNCTION_FAILED;
    // A record without a curve of the table (an ECDH key holds 0) cannot set one.
    if (setCurve(container, key->curve) != QD_OK) {
        qd_printf("Quandril EC_setCurve is failed.\n");
        return TRISK_FUNCTION_FAILED;
    }
    int status = QD_ERR_INVALID_ARGUMENT;
    if (fits(key->d))
        status = container->EC_setKey(container, key->d.value, key->d.length, nullptr, 0, nullptr, 0);
    if (status != QD_OK) {
        qd_printf("QUANDRIL Sign ECDSA Key Set fail!! check error code[%d]\n", status);
        return TRISK_FUNCTION_FAILED;
    }
    uint32_t count = 0;
    status = container->SIG_sign(container, hash, hashLength, signature, &count);
    if (status != QD_OK) {
        qd_printf("QUANDRIL ECDSA Sign fail!! check error code[%d]\n", status);
        return TRISK_FUNCTION_FAILED;
    }
    *signatureLen = count;
    return TRISK_OK;
}

TRISK_RV core_ecdsaVerifyRun(TRISK_OP_PARAMS*, QuandrilContainer* container, const uint8_t* hash,
                             uint32_t hashLength, const uint8_t* signature, uint32_t signatureLength,
                             const TRISK_EC_KEY* key) {
    if (container == nullptr)
        return TRISK_FUNCTION_FAILED;
    if (setCurve(container, key->curve) != QD_OK) {
        qd_printf("Quandril EC_setCurve is failed.\n");
        return TRISK_FUNCTION_FAILED;
    }
    int status = QD_ERR_INVALID_ARGUMENT;
    if (fits(key->x) && fits(key->y))
        status = container->EC_setKey(container, nullptr, 0, key->x.value, key->x.length, key->y.value,
                                      key->y.length);
    if (status != QD_OK) {
        qd_printf("QUANDRIL Verify ECDSA Key Set fail!! check error code[%d]\n", status);
        return TRISK_FUNCTION_FAILED;
    }
    int result = QD_ERR_VERIFY_FAILED;
    status = container->SIG_verify(container, hash, hashLength, signature, signatureLength, &result);
    if (status != QD_OK || result != QD_OK) {
        qd_printf("QUANDRIL ECDSA Verify fail!! check error code[%d]\n", status != QD_OK ? status : result);
        return TRISK_FUNCTION_FAILED;
    }
    return TRISK_OK;
}
