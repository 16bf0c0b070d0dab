#include "quandril/modes/Modes.h"

#include "quandril/block/aes/Aes.h"
#include "quandril/block/des/Des.h"
#include "quandril/block/tdes/Tdes.h"
#include "quandril/container/QuandrilContainer.h"

#include <cstring>

namespace {

// Keeps the input of the mode functions whose output may overwrite it.
uint8_t modeScratch[16];

inline uint32_t blockLength(uint32_t code) {
    return (code == QD_CIPHER_DES || code == QD_CIPHER_TDES) ? 8 : 16;
}

inline bool knownCode(uint32_t code) {
    return code == QD_CIPHER_AES128 || code == QD_CIPHER_AES192 || code == QD_CIPHER_AES256 ||
           code == QD_CIPHER_DES || code == QD_CIPHER_TDES;
}

inline void forward(uint32_t code, const uint32_t* rk, const uint8_t* in, uint8_t* out) {
    switch (code) {
    case QD_CIPHER_AES128:
        aes_encryptBlock(rk, 10, in, out);
        break;
    case QD_CIPHER_AES192:
        aes_encryptBlock(rk, 12, in, out);
        break;
    case QD_CIPHER_AES256:
        aes_encryptBlock(rk, 14, in, out);
        break;
    case QD_CIPHER_DES:
        des_cryptBlock(rk, in, out);
        break;
    default:
        tdes_cryptBlock(rk, in, out);
        break;
    }
}

inline void inverse(uint32_t code, const uint32_t* rk, const uint8_t* in, uint8_t* out) {
    switch (code) {
    case QD_CIPHER_AES128:
        aes_decryptBlock(rk, 10, in, out);
        break;
    case QD_CIPHER_AES192:
        aes_decryptBlock(rk, 12, in, out);
        break;
    case QD_CIPHER_AES256:
        aes_decryptBlock(rk, 14, in, out);
        break;
    default:
        // The DES schedules carry the direction.
        forward(code, rk, in, out);
        break;
    }
}

inline void xorInto(uint8_t* out, const uint8_t* with, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        out[i] ^= with[i];
    }
}

} // namespace

int cipher_encryptKeySchedule(uint32_t code, const uint8_t* key, uint32_t* roundKeys) {
    if (key == nullptr || roundKeys == nullptr) {
        return QD_ERR_NULL_ARGUMENT;
    }
    switch (code) {
    case QD_CIPHER_AES128:
        aes_encryptKeySetup(roundKeys, key, 128);
        return QD_OK;
    case QD_CIPHER_AES192:
        aes_encryptKeySetup(roundKeys, key, 192);
        return QD_OK;
    case QD_CIPHER_AES256:
        aes_encryptKeySetup(roundKeys, key, 256);
        return QD_OK;
    case QD_CIPHER_DES:
        des_keySchedule(roundKeys, key, 0, 1);
        return QD_OK;
    case QD_CIPHER_TDES:
        tdes_keySchedule(roundKeys, key, 16, 1);
        return QD_OK;
    case QD_CIPHER_TDES3:
        tdes_keySchedule(roundKeys, key, 24, 1);
        return QD_OK;
    default:
        return QD_ERR_INVALID_ARGUMENT;
    }
}

int cipher_decryptKeySchedule(uint32_t code, const uint8_t* key, uint32_t* roundKeys) {
    if (key == nullptr || roundKeys == nullptr) {
        return QD_ERR_NULL_ARGUMENT;
    }
    switch (code) {
    case QD_CIPHER_AES128:
        aes_decryptKeySetup(roundKeys, key, 128);
        return QD_OK;
    case QD_CIPHER_AES192:
        aes_decryptKeySetup(roundKeys, key, 192);
        return QD_OK;
    case QD_CIPHER_AES256:
        aes_decryptKeySetup(roundKeys, key, 256);
        return QD_OK;
    case QD_CIPHER_DES:
        des_keySchedule(roundKeys, key, 15, -1);
        return QD_OK;
    case QD_CIPHER_TDES:
        tdes_keySchedule(roundKeys, key, 16, -1);
        return QD_OK;
    case QD_CIPHER_TDES3:
        tdes_keySchedule(roundKeys, key, 24, -1);
        return QD_OK;
    default:
        return QD_ERR_INVALID_ARGUMENT;
    }
}

int mode_ecbEncrypt(uint32_t code, uint8_t* out, const uint8_t* in, const uint32_t* roundKeys) {
    if (!knownCode(code)) {
        return QD_ERR_INVALID_ARGUMENT;
    }
    forward(code, roundKeys, in, out);
    return QD_OK;
}

int mode_ecbDecrypt(uint32_t code, uint8_t* out, const uint8_t* in, const uint32_t* roundKeys) {
    if (!knownCode(code)) {
        return QD_ERR_INVALID_ARGUMENT;
    }
    inverse(code, roundKeys, in, out);
    return QD_OK;
}

int mode_cbcEncrypt(uint32_t code, uint8_t* out, const uint8_t* in, const uint32_t* roundKeys,
                    uint8_t* chain) {
    if (!knownCode(code)) {
        return QD_ERR_INVALID_ARGUMENT;
    }
    uint32_t b = blockLength(code);
    xorInto(chain, in, b);
    forward(code, roundKeys, chain, out);
    memcpy(chain, out, b);
    return QD_OK;
}

int mode_cbcDecrypt(uint32_t code, uint8_t* out, const uint8_t* in, const uint32_t* roundKeys,
                    uint8_t* chain) {
    return mode_cbcDecryptBlocks(code, out, in, 1, roundKeys, chain);
}

int mode_cbcDecryptBlocks(uint32_t code, uint8_t* out, const uint8_t* in, uint32_t count,
                          const uint32_t* roundKeys, uint8_t* chain) {
    switch (code) {
    case QD_CIPHER_AES128:
        aes_cbcDecryptBlocks(roundKeys, 10, in, out, count, chain);
        return QD_OK;
    case QD_CIPHER_AES192:
        aes_cbcDecryptBlocks(roundKeys, 12, in, out, count, chain);
        return QD_OK;
    case QD_CIPHER_AES256:
        aes_cbcDecryptBlocks(roundKeys, 14, in, out, count, chain);
        return QD_OK;
    case QD_CIPHER_DES:
    case QD_CIPHER_TDES:
        break;
    default:
        return QD_ERR_INVALID_ARGUMENT;
    }
    for (uint32_t i = 0; i < count; ++i, in += 8, out += 8) {
        uint8_t saved[8];
        memcpy(saved, in, 8);
        inverse(code, roundKeys, in, out);
        xorInto(out, chain, 8);
        memcpy(chain, saved, 8);
    }
    return QD_OK;
}

int mode_cfbEncrypt(uint32_t code, uint8_t* out, const uint8_t* in, const uint32_t* roundKeys,
                    uint8_t* chain) {
    if (!knownCode(code)) {
        return QD_ERR_INVALID_ARGUMENT;
    }
    uint32_t b = blockLength(code);
    memcpy(modeScratch, in, b);
    forward(code, roundKeys, chain, out);
    xorInto(out, modeScratch, b);
    memcpy(chain, out, b);
    return QD_OK;
}

int mode_cfbDecrypt(uint32_t code, uint8_t* out, const uint8_t* in, const uint32_t* roundKeys,
                    uint8_t* chain) {
    if (!knownCode(code)) {
        return QD_ERR_INVALID_ARGUMENT;
    }
    uint32_t b = blockLength(code);
    memcpy(modeScratch, in, b);
    forward(code, roundKeys, chain, out);
    xorInto(out, modeScratch, b);
    memcpy(chain, modeScratch, b);
    return QD_OK;
}

int mode_ofb(uint32_t code, uint8_t* out, const uint8_t* in, const uint32_t* roundKeys, uint8_t* chain) {
    if (!knownCode(code)) {
        return QD_ERR_INVALID_ARGUMENT;
    }
    uint32_t b = blockLength(code);
    memcpy(modeScratch, in, b);
    forward(code, roundKeys, chain, out);
    memcpy(chain, out, b);
    xorInto(out, modeScratch, b);
    return QD_OK;
}

int mode_ctr(uint32_t code, uint8_t* out, const uint8_t* in, const uint32_t* roundKeys, uint8_t* chain,
             uint32_t counter) {
    if (!knownCode(code)) {
        return QD_ERR_INVALID_ARGUMENT;
    }
    uint32_t b = blockLength(code);
    chain[b - 4] = uint8_t(counter >> 24);
    chain[b - 3] = uint8_t(counter >> 16);
    chain[b - 2] = uint8_t(counter >> 8);
    chain[b - 1] = uint8_t(counter);
    memcpy(modeScratch, in, b);
    forward(code, roundKeys, chain, out);
    xorInto(out, modeScratch, b);
    return QD_OK;
}
