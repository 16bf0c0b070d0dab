#define OPENSSL_SUPPRESS_DEPRECATED
#include "trisk/kmm/KeyWrap.h"

#include "quandril/container/SecretWipe.h"

#include <openssl/aes.h>

#include <cstring>

namespace {

const uint8_t defaultIv[8] = {0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6};

void xorCounter(uint8_t a[8], uint64_t t) {
    for (int i = 7; i >= 0; --i) {
        a[i] ^= uint8_t(t);
        t >>= 8;
    }
}

} // namespace

bool kmm_aesWrap(const aes_key_st* encryptKey, const uint8_t* in, uint32_t inLength, uint8_t* out) {
    if (encryptKey == nullptr || in == nullptr || out == nullptr || inLength == 0 || inLength % 8 != 0)
        return false;
    const uint32_t n = inLength / 8;
    uint8_t a[8];
    uint8_t b[16];
    memcpy(a, defaultIv, 8);
    if (n == 1) {
        // One semiblock is wrapped as a single block, the form other implementations accept.
        memcpy(b, a, 8);
        memcpy(b + 8, in, 8);
        AES_encrypt(b, out, encryptKey);
        qd_wipeSecret(b, sizeof(b));
        return true;
    }
    memmove(out + 8, in, inLength);
    for (uint32_t j = 0; j < 6; ++j) {
        for (uint32_t i = 1; i <= n; ++i) {
            uint8_t* r = out + 8 * i;
            memcpy(b, a, 8);
            memcpy(b + 8, r, 8);
            AES_encrypt(b, b, encryptKey);
            memcpy(a, b, 8);
            xorCounter(a, uint64_t(n) * j + i);
            memcpy(r, b + 8, 8);
        }
    }
    memcpy(out, a, 8);
    qd_wipeSecret(b, sizeof(b));
    return true;
}

bool kmm_aesUnwrap(const aes_key_st* decryptKey, const uint8_t* in, uint32_t inLength, uint8_t* out) {
    if (decryptKey == nullptr || in == nullptr || out == nullptr || inLength < 16 || inLength % 8 != 0)
        return false;
    const uint32_t n = inLength / 8 - 1;
    uint8_t a[8];
    uint8_t b[16];
    memcpy(a, in, 8);
    if (n == 1) {
        AES_decrypt(in, b, decryptKey);
        memcpy(a, b, 8);
        memcpy(out, b + 8, 8);
    } else {
        memmove(out, in + 8, inLength - 8);
    }
    for (uint32_t j = n == 1 ? 0 : 6; j-- > 0;) {
        for (uint32_t i = n; i >= 1; --i) {
            uint8_t* r = out + 8 * (i - 1);
            xorCounter(a, uint64_t(n) * j + i);
            memcpy(b, a, 8);
            memcpy(b + 8, r, 8);
            AES_decrypt(b, b, decryptKey);
            memcpy(a, b, 8);
            memcpy(r, b + 8, 8);
        }
    }
    qd_wipeSecret(b, sizeof(b));
    // Constant-time compare of the integrity block.
    uint8_t diff = 0;
    for (int i = 0; i < 8; ++i)
        diff |= uint8_t(a[i] ^ defaultIv[i]);
    if (diff != 0) {
        memset(out, 0xcc, inLength - 8);
        return false;
    }
    return true;
}
