#include "trisk/core/CoreBlockCipher.h"

#include "platform/crt/Stdout.h"
#include "quandril/modes/Modes.h"

namespace {

struct BlockTexts {
    uint32_t blockBytes;
    const char* encryptInit;
    const char* decryptInit;
    const char* update;
    const char* encryptFinal;
    const char* decryptFinal;
    const char* invalidLength;
};

// The texts are the layer's own, spacing and the DES family's hexadecimal codes included.
const BlockTexts desTexts = {8,
                             "QUANDRIL DES Encrypt Init fail!! check error code[%x]\n",
                             "QUANDRIL DES Decrypt Init fail!! check error code[%d]\n",
                             "QUANDRIL DES Update fail!! check error code[%x]\n",
                             "QUANDRIL DES Encrypt Final fail!! check error code[%x]\n",
                             "QUANDRIL DES Decrypt Final fail!! check error code[%x]\n",
                             "Invalid input length. Check Padding. \n"};
const BlockTexts tdesTexts = {8,
                              "QUANDRIL TDES Encrypt Init fail!! check error code[%d]\n",
                              "QUANDRIL TDES Decrypt Init fail!! check error code[%d]\n",
                              "QUANDRIL TDES Update fail!! check error code[%d]\n",
                              "QUANDRIL TDES Encrypt Final fail!! check error code[%d]\n",
                              "QUANDRIL TDES Decrypt Final fail!! check error code[%d]\n",
                              "Invalid input length. Check Padding.\n "};
const BlockTexts aesTexts = {16,
                             "QUANDRIL AES Encrypt Init fail!! check error code[%d]\n",
                             "QUANDRIL AES Decrypt Init fail!! check error code[%d]\n",
                             "QUANDRIL AES Update fail!! check error code[%d]\n",
                             "QUANDRIL AES Encrypt Final fail!! check error code[%d]\n",
                             "QUANDRIL AES Decrypt Final fail!! check error code[%d]\n",
                             "Invalid input length. Check Padding. \n "};

const BlockTexts& textsOf(TriskBlockFamily family) {
    switch (family) {
    case TRISK_BLOCK_DES:
        return desTexts;
    case TRISK_BLOCK_TDES:
        return tdesTexts;
    default:
        return aesTexts;
    }
}

// The texts take the status with %d or %x; both read it as one int-sized value.
void printStatus(const char* format, int status) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    qd_printf(format, status);
#pragma GCC diagnostic pop
}

uint32_t containerId(TriskBlockFamily family, uint32_t keyLength) {
    switch (family) {
    case TRISK_BLOCK_DES:
        return QD_ALG_DES;
    case TRISK_BLOCK_TDES:
        return QD_ALG_TDES;
    default:
        switch (keyLength) {
        case 16:
            return QD_ALG_AES128;
        case 24:
            return QD_ALG_AES192;
        case 32:
            return QD_ALG_AES256;
        default:
            return 0;
        }
    }
}

// 0 when the mode field names no mode.
uint32_t modeCode(uint32_t mode, uint32_t direction) {
    if (mode < TRISK_MODE_ECB || mode > TRISK_MODE_CTR || mode % 0x1000 != 0)
        return 0;
    uint32_t base = direction == TRISK_DIRECTION_ENCRYPT ? QD_MODE_ECB_ENCRYPT : QD_MODE_ECB_DECRYPT;
    return base + (mode / 0x1000 - 1);
}

uint32_t paddingCode(uint32_t padding) {
    if (padding == TRISK_PAD_NONE)
        return QD_PAD_NONE;
    return padding == TRISK_PAD_PKCS ? uint32_t(QD_PAD_PKCS7) : 0u;
}

bool knownDirection(uint32_t direction) {
    return direction == TRISK_DIRECTION_ENCRYPT || direction == TRISK_DIRECTION_DECRYPT;
}

} // namespace

TRISK_RV core_blockInit(TriskBlockFamily family, TRISK_OP_PARAMS* params, TRISK_CONTAINER_HOLDER* holder,
                        const uint8_t* key, uint32_t keyLength, uint32_t direction) {
    if (!knownDirection(direction))
        return TRISK_OK;
    uint32_t id = containerId(family, keyLength);
    QuandrilContainer* container = id == 0 ? nullptr : create_QuandrilContainer(id);
    if (container == nullptr)
        return TRISK_FUNCTION_FAILED;
    holder->container = container;
    uint32_t mode = modeCode(params->symmetricMode, direction);
    if (mode == 0)
        return TRISK_MODE_INVALID;
    int status = container->CIPHER_init(container, mode, paddingCode(params->symmetricPadding), key,
                                        keyLength, params->initialValue);
    if (status != QD_OK) {
        const BlockTexts& t = textsOf(family);
        printStatus(direction == TRISK_DIRECTION_ENCRYPT ? t.encryptInit : t.decryptInit, status);
        return TRISK_FUNCTION_FAILED;
    }
    return TRISK_OK;
}

TRISK_RV core_blockRun(TriskBlockFamily family, TRISK_OP_PARAMS* params, QuandrilContainer* container,
                       const uint8_t* in, uint32_t inLength, uint8_t* out, uint32_t* outLen,
                       uint32_t direction) {
    if (!knownDirection(direction))
        return TRISK_OK;
    const BlockTexts& t = textsOf(family);
    const uint32_t B = t.blockBytes;
    if (params->symmetricPadding == TRISK_PAD_NONE && inLength % B != 0) {
        qd_printf("%s", t.invalidLength);
        return TRISK_PADDING_INVALID;
    }
    if (container == nullptr)
        return TRISK_FUNCTION_FAILED;
    uint32_t length = inLength;
    if (direction == TRISK_DIRECTION_DECRYPT) {
        // The last block waits for the final, which checks its padding.
        if (inLength < B)
            return TRISK_FUNCTION_FAILED;
        length = inLength - B;
    }
    uint32_t count = 0;
    int status = container->CIPHER_update(container, in, length, out, &count);
    *outLen = count;
    if (status != QD_OK) {
        printStatus(t.update, status);
        return TRISK_FUNCTION_FAILED;
    }
    return TRISK_OK;
}

TRISK_RV core_blockFinal(TriskBlockFamily family, TRISK_OP_PARAMS* params, TRISK_CONTAINER_HOLDER* holder,
                         const uint8_t* in, uint32_t inLength, uint8_t* out, uint32_t* outLen,
                         uint32_t direction) {
    if (!knownDirection(direction))
        return core_releaseContainer(holder);
    const BlockTexts& t = textsOf(family);
    const uint32_t B = t.blockBytes;
    QuandrilContainer* container = holder->container;
    if (container == nullptr)
        return TRISK_FUNCTION_FAILED;
    uint32_t n = 0;
    int status;
    if (direction == TRISK_DIRECTION_ENCRYPT) {
        status = container->CIPHER_final(container, nullptr, 0, out + *outLen, &n);
    } else {
        if (inLength < B)
            return TRISK_FUNCTION_FAILED;
        status = container->CIPHER_final(container, in + inLength - B, B, out + *outLen, &n);
    }
    if (status != QD_OK) {
        printStatus(direction == TRISK_DIRECTION_ENCRYPT ? t.encryptFinal : t.decryptFinal, status);
        return TRISK_FUNCTION_FAILED;
    }
    *outLen += n;
    // Without padding the core writes the last block but does not count it.
    if (direction == TRISK_DIRECTION_DECRYPT && params->symmetricPadding == TRISK_PAD_NONE)
        *outLen += B;
    return core_releaseContainer(holder);
}

TRISK_RV core_releaseContainer(TRISK_CONTAINER_HOLDER* holder) {
    if (holder->container != nullptr) {
        destroy_QuandrilContainer(holder->container);
        holder->container = nullptr;
    }
    return TRISK_OK;
}
