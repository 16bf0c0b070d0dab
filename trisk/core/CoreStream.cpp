#include "trisk/core/CoreStream.h"

#include "trisk/core/CoreBlockCipher.h"

#include "platform/crt/Heap.h"
#include "platform/crt/Stdout.h"
#include "quandril/block/aria/Aria.h"
#include "quandril/container/SecretWipe.h"

#include <cstring>

namespace {

constexpr uint32_t ariaRoundKeyBytes = 272;

} // namespace

TRISK_RV core_rc4Init(TRISK_OP_PARAMS*, TRISK_CONTAINER_HOLDER* holder, const uint8_t* key,
                      uint32_t keyLength) {
    QuandrilContainer* container = create_QuandrilContainer(QD_ALG_RC4);
    if (container == nullptr)
        return TRISK_FUNCTION_FAILED;
    holder->container = container;
    int status = container->CIPHER_init(container, 0, 0, key, keyLength, nullptr);
    if (status != QD_OK) {
        qd_printf("QUANDRIL RC4 Init fail!! check error code[%d]\n", status);
        return TRISK_FUNCTION_FAILED;
    }
    return TRISK_OK;
}

TRISK_RV core_rc4Run(TRISK_OP_PARAMS*, QuandrilContainer* container, const uint8_t* in, uint32_t inLength,
                     uint8_t* out, uint32_t* outLen) {
    if (container == nullptr)
        return TRISK_FUNCTION_FAILED;
    uint32_t count = 0;
    int status = container->CIPHER_update(container, in, inLength, out, &count);
    *outLen = count;
    if (status != QD_OK) {
        qd_printf("QUANDRIL RC4 Update fail!! check error code[%d]\n", status);
        return TRISK_FUNCTION_FAILED;
    }
    return TRISK_OK;
}

TRISK_RV core_rc4Final(TRISK_CONTAINER_HOLDER* holder) {
    return core_releaseContainer(holder);
}

TRISK_RV core_ariaInit(TRISK_OP_PARAMS*, TRISK_AUX_BLOCK* aux, const uint8_t* key, uint32_t keyLength,
                       uint32_t direction) {
    if (direction != TRISK_DIRECTION_ENCRYPT && direction != TRISK_DIRECTION_DECRYPT)
        return TRISK_OK;
    if (aux == nullptr)
        return TRISK_FUNCTION_FAILED;
    core_ariaFinal(aux);
    auto* roundKeys = static_cast<uint32_t*>(qd_malloc(ariaRoundKeyBytes));
    if (roundKeys == nullptr)
        return TRISK_FUNCTION_FAILED;
    memset(roundKeys, 0, ariaRoundKeyBytes);
    aux->roundKeys = roundKeys;
    int bits = int(keyLength * 8);
    int rounds = direction == TRISK_DIRECTION_ENCRYPT ? aria_encryptKeySetup(key, roundKeys, bits)
                                                      : aria_decryptKeySetup(key, roundKeys, bits);
    // A key length the cipher has no schedule for would run zero rounds: the text in the clear.
    if (rounds == 0)
        return TRISK_FUNCTION_FAILED;
    aux->rounds = uint32_t(rounds);
    return TRISK_OK;
}

TRISK_RV core_ariaRun(TRISK_OP_PARAMS*, TRISK_AUX_BLOCK* aux, const uint8_t* in, uint32_t inLength,
                      uint8_t* out, uint32_t* outLen, uint32_t direction) {
    if (direction != TRISK_DIRECTION_ENCRYPT && direction != TRISK_DIRECTION_DECRYPT)
        return TRISK_OK;
    if (aux == nullptr || aux->roundKeys == nullptr || aux->rounds == 0)
        return TRISK_FUNCTION_FAILED;
    int rounds = int(aux->rounds);
    // Blocks that reach past the input read zeros (the text's terminator and beyond) instead of
    // whatever follows the caller's buffer.
    uint32_t blocks;
    if (direction == TRISK_DIRECTION_ENCRYPT)
        blocks = inLength / 16 + 1;
    else
        blocks = inLength < 16 ? 1 : inLength / 16;
    for (uint32_t i = 0; i < blocks; ++i) {
        uint32_t offset = i * 16;
        uint8_t block[16] = {};
        if (offset < inLength)
            memcpy(block, in + offset, inLength - offset < 16 ? inLength - offset : 16);
        aria_crypt(block, rounds, aux->roundKeys, out + offset);
    }
    uint32_t written = blocks * 16;
    if (direction == TRISK_DIRECTION_ENCRYPT) {
        *outLen = written;
    } else {
        uint32_t end = 0;
        while (end < written && out[end] != 0)
            ++end;
        *outLen = end;
    }
    return TRISK_OK;
}

TRISK_RV core_ariaFinal(TRISK_AUX_BLOCK* aux) {
    if (aux != nullptr && aux->roundKeys != nullptr) {
        qd_wipeSecret(aux->roundKeys, ariaRoundKeyBytes);
        qd_free(aux->roundKeys);
        aux->roundKeys = nullptr;
        aux->rounds = 0;
    }
    return TRISK_OK;
}
