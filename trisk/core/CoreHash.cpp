#include "trisk/core/CoreHash.h"

#include "trisk/core/CoreBlockCipher.h"

#include "platform/crt/Stdout.h"

TRISK_RV core_hashInit(TriskHashFamily family, TRISK_CONTAINER_HOLDER* holder) {
    QuandrilContainer* container =
        create_QuandrilContainer(family == TRISK_HASH_MD5 ? QD_ALG_MD5 : QD_ALG_SHA1);
    if (container == nullptr)
        return TRISK_FUNCTION_FAILED;
    holder->container = container;
    int status = container->HASH_init(container);
    if (status != QD_OK) {
        if (family == TRISK_HASH_MD5)
            qd_printf("QUANDRIL MD5 Init fail!! check error code[%d]\n", status);
        else
            qd_printf("QUANDRIL SHA1 Init fail!! check error code[%d]\n", status);
        return TRISK_FUNCTION_FAILED;
    }
    return TRISK_OK;
}

TRISK_RV core_hashUpdate(TriskHashFamily family, QuandrilContainer* container, const uint8_t* data,
                         uint32_t length) {
    if (container == nullptr)
        return TRISK_FUNCTION_FAILED;
    int status = container->HASH_update(container, data, length);
    if (status != QD_OK) {
        if (family == TRISK_HASH_MD5)
            qd_printf("QUANDRIL MD5 Update fail!! check error code[%d]\n", status);
        else
            qd_printf("QUANDRIL SHA1 Update fail!! check error code[%d]\n", status);
        return TRISK_FUNCTION_FAILED;
    }
    return TRISK_OK;
}

TRISK_RV core_hashFinal(TriskHashFamily family, TRISK_CONTAINER_HOLDER* holder, uint8_t* digest,
                        uint32_t* length) {
    QuandrilContainer* container = holder->container;
    if (container == nullptr)
        return TRISK_FUNCTION_FAILED;
    int status = container->HASH_final(container, digest);
    *length = family == TRISK_HASH_MD5 ? 16 : 20;
    if (status != QD_OK) {
        if (family == TRISK_HASH_MD5)
            qd_printf("QUANDRIL MD5 Final fail!! check error code[%d]\n", status);
        else
            qd_printf("QUANDRIL SHA1 Final fail!! check error code[%d]\n", status);
        return TRISK_FUNCTION_FAILED;
    }
    return core_releaseContainer(holder);
}
