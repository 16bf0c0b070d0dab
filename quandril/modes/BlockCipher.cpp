#include "quandril/modes/BlockCipher.h"

#include "quandril/block/aes/Aes.h"
#include "quandril/block/des/Des.h"
#include "quandril/block/tdes/Tdes.h"
#include "quandril/container/SecretWipe.h"
#include "quandril/modes/Modes.h"

#include <cstring>

namespace {

bool validMode(uint32_t mode) {
    return (mode >= QD_MODE_ECB_ENCRYPT && mode <= QD_MODE_CTR_ENCRYPT) ||
           (mode >= QD_MODE_ECB_DECRYPT && mode <= QD_MODE_CTR_DECRYPT);
}

bool validPadding(uint32_t padding) {
    return padding == 0 || (padding >= QD_PAD_PKCS7 && padding <= QD_PAD_NONE);
}

bool decrypting(uint32_t mode) {
    return mode >= QD_MODE_ECB_DECRYPT;
}

bool usesDecryptionSchedule(uint32_t mode) {
    return mode == QD_MODE_ECB_DECRYPT || mode == QD_MODE_CBC_DECRYPT;
}

template <class Context>
Context* contextOf(QC* c) {
    if (c == nullptr || c->contextBox == nullptr) {
        return nullptr;
    }
    return static_cast<Context*>(*c->contextBox);
}

// Cipher code of the block functions: the container id.
template <class Context>
int transform(uint32_t code, Context* ctx, uint8_t* out, const uint8_t* in) {
    switch (ctx->mode) {
    case QD_MODE_ECB_ENCRYPT:
        return mode_ecbEncrypt(code, out, in, ctx->roundKeys);
    case QD_MODE_CBC_ENCRYPT:
        return mode_cbcEncrypt(code, out, in, ctx->roundKeys, ctx->chain);
    case QD_MODE_CFB_ENCRYPT:
        return mode_cfbEncrypt(code, out, in, ctx->roundKeys, ctx->chain);
    case QD_MODE_OFB_ENCRYPT:
    case QD_MODE_OFB_DECRYPT:
        return mode_ofb(code, out, in, ctx->roundKeys, ctx->chain);
    case QD_MODE_CTR_ENCRYPT:
    case QD_MODE_CTR_DECRYPT: {
        int status = mode_ctr(code, out, in, ctx->roundKeys, ctx->chain, ctx->ctrCounter);
        ctx->ctrCounter += 1;
        return status;
    }
    case QD_MODE_ECB_DECRYPT:
        return mode_ecbDecrypt(code, out, in, ctx->roundKeys);
    case QD_MODE_CBC_DECRYPT:
        return mode_cbcDecrypt(code, out, in, ctx->roundKeys, ctx->chain);
    case QD_MODE_CFB_DECRYPT:
        return mode_cfbDecrypt(code, out, in, ctx->roundKeys, ctx->chain);
    default:
        return QD_ERR_INVALID_ARGUMENT;
    }
}

// Whole blocks straight from in to out; CBC decryption takes them several at a time.
template <class Context>
int transformBlocks(uint32_t code, Context* ctx, uint8_t* out, const uint8_t* in, uint32_t count) {
    constexpr uint32_t B = Context::blockBytes;
    if (ctx->mode == QD_MODE_CBC_DECRYPT) {
        return mode_cbcDecryptBlocks(code, out, in, count, ctx->roundKeys, ctx->chain);
    }
    for (uint32_t i = 0; i < count; ++i) {
        int status = transform(code, ctx, out + i * B, in + i * B);
        if (status != QD_OK) {
            return status;
        }
    }
    return QD_OK;
}

// Where out lies against the input of an update that writes `produced` bytes after p buffered.
enum class Overlap {
    none,   // apart, or out at least p bytes behind in: each block is read before its place is written
    close,  // out less than p bytes behind in, or at most B - p ahead: one block read ahead is enough
    tooFar, // out further ahead: it would overwrite input not yet read
};

// Distances, not end addresses: no sum can wrap.
Overlap overlapOf(const uint8_t* in, uint32_t n, const uint8_t* out, uint32_t produced, uint32_t p,
                  uint32_t B) {
    uintptr_t i = reinterpret_cast<uintptr_t>(in);
    uintptr_t o = reinterpret_cast<uintptr_t>(out);
    if (o <= i) {
        uintptr_t behind = i - o;
        return behind >= produced || behind >= p ? Overlap::none : Overlap::close;
    }
    uintptr_t ahead = o - i;
    if (ahead >= n) {
        return Overlap::none;
    }
    return ahead <= B - p ? Overlap::close : Overlap::tooFar;
}

// The bytes that n more input bytes behind p buffered ones turn into output; false when the
// input would not fit a 32-bit length, so neither could the count the caller is told.
template <uint32_t B>
bool outputOf(uint32_t p, uint32_t n, uint32_t* produced) {
    if (n > UINT32_MAX - p) {
        return false;
    }
    *produced = (p + n) / B * B;
    return true;
}

// The update of an output close to its input: every block goes through a local copy, read one
// block ahead of the output it writes, and the bytes left over are kept before anything is written.
template <class Context>
int updateReadingAhead(uint32_t code, Context* ctx, const uint8_t* in, uint32_t n, uint8_t* out) {
    constexpr uint32_t B = Context::blockBytes;
    uint32_t p = ctx->buffered;
    uint32_t blocks = (p + n) / B;
    uint32_t rest = (p + n) % B;
    uint8_t current[B];
    uint8_t next[B];
    uint8_t left[B];
    memcpy(left, in + n - rest, rest);
    memcpy(current, ctx->partial, p);
    memcpy(current + p, in, B - p);
    uint32_t offset = B - p;
    for (uint32_t k = 0;; ++k) {
        bool more = k + 1 < blocks;
        if (more) {
            memcpy(next, in + offset, B);
            offset += B;
        }
        int status = transform(code, ctx, out + k * B, current);
        if (status != QD_OK) {
            return status;
        }
        if (!more) {
            break;
        }
        memcpy(current, next, B);
    }
    memcpy(ctx->partial, left, rest);
    ctx->buffered = rest;
    return QD_OK;
}

// The update of a ready context; a refusal comes before anything is written or changed.
template <class Context>
int updateReady(uint32_t code, Context* ctx, const uint8_t* in, uint32_t n, uint8_t* out,
                uint32_t* outLength) {
    constexpr uint32_t B = Context::blockBytes;
    uint32_t p = ctx->buffered;
    uint32_t produced = 0;
    if (!outputOf<B>(p, n, &produced)) {
        return QD_ERR_INVALID_ARGUMENT;
    }
    if (produced == 0) {
        if (n > 0) {
            memcpy(ctx->partial + p, in, n);
        }
        ctx->buffered = p + n;
        return QD_OK;
    }
    switch (overlapOf(in, n, out, produced, p, B)) {
    case Overlap::tooFar:
        return QD_ERR_INVALID_ARGUMENT;
    case Overlap::close: {
        int status = updateReadingAhead(code, ctx, in, n, out);
        if (status == QD_OK) {
            *outLength = produced;
        }
        return status;
    }
    case Overlap::none:
        break;
    }
    uint32_t written = 0;
    uint32_t offset = 0;
    if (p > 0) {
        memcpy(ctx->partial + p, in, B - p);
        int status = transform(code, ctx, out, ctx->partial);
        if (status != QD_OK) {
            return status;
        }
        written = B;
        offset = B - p;
    }
    uint32_t blocks = (n - offset) / B;
    int status = transformBlocks(code, ctx, out + written, in + offset, blocks);
    if (status != QD_OK) {
        return status;
    }
    written += blocks * B;
    offset += blocks * B;
    uint32_t rest = n - offset;
    if (rest > 0) {
        memcpy(ctx->partial, in + offset, rest);
    }
    ctx->buffered = rest;
    *outLength = written;
    return QD_OK;
}

template <class Context>
int update(QC* c, QIn in, uint32_t n, QOut out, QLen outLength) {
    if (outLength != nullptr) {
        *outLength = 0;
    }
    Context* ctx = contextOf<Context>(c);
    if (ctx == nullptr || (n > 0 && (in == nullptr || out == nullptr))) {
        return QD_ERR_NULL_ARGUMENT;
    }
    // Before an init the bytes would be lost at the init; after a final they would start no message.
    if (!ctx->ready) {
        return QD_ERR_INVALID_ARGUMENT;
    }
    uint32_t written = 0;
    int status = updateReady(c->algorithmId, ctx, in, n, out, &written);
    if (status == QD_OK && outLength != nullptr) {
        *outLength = written;
    }
    return status;
}

template <class Context>
int finalEncrypt(QC* c, Context* ctx, QIn in, uint32_t n, QOut out, QLen outLength) {
    constexpr uint32_t B = Context::blockBytes;
    if (out == nullptr || (n > 0 && in == nullptr)) {
        return QD_ERR_NULL_ARGUMENT;
    }
    // Everything that can refuse the final does so before the input's whole blocks are
    // encrypted: the caller may still complete a part block and call the final again.
    // Without padding a trailing part block cannot be encrypted.
    bool padded = ctx->padding != QD_PAD_NONE;
    uint32_t produced = 0;
    if (!outputOf<B>(ctx->buffered, n, &produced) ||
        (padded ? produced > UINT32_MAX - B : (ctx->buffered + n) % B != 0)) {
        return QD_ERR_INVALID_ARGUMENT;
    }
    uint32_t written = 0;
    if (n > 0) {
        int status = updateReady(c->algorithmId, ctx, in, n, out, &written);
        if (status != QD_OK) {
            return status;
        }
    }
    if (!padded) {
        ctx->ready = 0;
        if (outLength != nullptr) {
            *outLength = written;
        }
        return QD_OK;
    }
    uint32_t p = ctx->buffered;
    switch (ctx->padding) {
    case 0:
    case QD_PAD_PKCS7:
        memset(ctx->partial + p, int(B - p), B - p);
        break;
    case QD_PAD_COUNT_MINUS_ONE:
        memset(ctx->partial + p, int(B - p - 1), B - p);
        break;
    case QD_PAD_ZERO:
        memset(ctx->partial + p, 0, B - p);
        break;
    }
    int status = transform(c->algorithmId, ctx, out + written, ctx->partial);
    ctx->buffered = 0;
    ctx->ready = 0;
    if (status != QD_OK) {
        return status;
    }
    if (outLength != nullptr) {
        *outLength = written + B;
    }
    return QD_OK;
}

template <class Context>
int finalDecrypt(QC* c, Context* ctx, QIn in, uint32_t n, QOut out, QLen outLength) {
    constexpr uint32_t B = Context::blockBytes;
    if (n == 0 && ctx->padding == QD_PAD_NONE) {
        ctx->buffered = 0;
        ctx->ready = 0;
        return QD_OK;
    }
    uint32_t p = ctx->buffered;
    if (n != B - p) {
        return QD_ERR_INVALID_ARGUMENT;
    }
    if (out == nullptr || (n > 0 && in == nullptr)) {
        return QD_ERR_NULL_ARGUMENT;
    }
    if (n > 0) {
        memcpy(ctx->partial + p, in, n);
    }
    ctx->buffered = 0;
    ctx->ready = 0;
    int status = transform(c->algorithmId, ctx, out, ctx->partial);
    if (status != QD_OK) {
        return status;
    }
    uint32_t d = out[B - 1];
    uint32_t length;
    switch (ctx->padding) {
    case 0:
    case QD_PAD_PKCS7:
        if (d < 1 || d > B) {
            return QD_ERR_INVALID_ARGUMENT;
        }
        for (uint32_t i = B - d; i < B; ++i) {
            if (out[i] != d) {
                return QD_ERR_INVALID_ARGUMENT;
            }
        }
        length = B - d;
        break;
    case QD_PAD_COUNT_MINUS_ONE:
        if (d > B - 1) {
            return QD_ERR_INVALID_ARGUMENT;
        }
        for (uint32_t i = B - d - 1; i < B; ++i) {
            if (out[i] != d) {
                return QD_ERR_INVALID_ARGUMENT;
            }
        }
        length = B - d - 1;
        break;
    case QD_PAD_ZERO:
        length = B;
        while (length > 0 && out[length - 1] == 0) {
            --length;
        }
        break;
    default:
        // The whole block stands in out; the caller counts it itself.
        length = 0;
        break;
    }
    if (outLength != nullptr) {
        *outLength = length;
    }
    return QD_OK;
}

template <class Context>
int final(QC* c, QIn in, uint32_t n, QOut out, QLen outLength) {
    if (outLength != nullptr) {
        *outLength = 0;
    }
    Context* ctx = contextOf<Context>(c);
    if (ctx == nullptr) {
        return QD_ERR_NULL_ARGUMENT;
    }
    if (!ctx->ready) {
        return QD_ERR_INVALID_ARGUMENT;
    }
    if (decrypting(ctx->mode)) {
        return finalDecrypt(c, ctx, in, n, out, outLength);
    }
    return finalEncrypt(c, ctx, in, n, out, outLength);
}

// The last step of a successful init.
template <class Context>
void startMessage(Context* ctx, QIn iv) {
    if (iv != nullptr) {
        memcpy(ctx->chain, iv, Context::blockBytes);
    } else {
        memset(ctx->chain, 0, Context::blockBytes);
    }
    ctx->buffered = 0;
    ctx->ready = 1;
}

template <int KeyBits>
int aesRaw(QOut out, QIn in, QIn rawKey, bool encrypt) {
    uint32_t roundKeys[60];
    if (encrypt) {
        int rounds = aes_encryptKeySetup(roundKeys, rawKey, KeyBits);
        aes_encryptBlock(roundKeys, rounds, in, out);
    } else {
        int rounds = aes_decryptKeySetup(roundKeys, rawKey, KeyBits);
        aes_decryptBlock(roundKeys, rounds, in, out);
    }
    qd_wipeSecret(roundKeys, sizeof roundKeys);
    return QD_OK;
}

} // namespace

int aesCipher_init(QC* c, uint32_t mode, uint32_t padding, QIn key, uint32_t keyLength, QIn iv) {
    AesCipherContext* ctx = contextOf<AesCipherContext>(c);
    if (ctx == nullptr || key == nullptr) {
        return QD_ERR_NULL_ARGUMENT;
    }
    if (!validMode(mode)) {
        return QD_ERR_INVALID_ARGUMENT;
    }
    uint32_t code = c->algorithmId;
    uint32_t wanted = code == QD_ALG_AES128 ? 16 : code == QD_ALG_AES192 ? 24 : 32;
    if (keyLength != wanted) {
        return QD_ERR_INVALID_ARGUMENT;
    }
    if (!validPadding(padding)) {
        return QD_ERR_INVALID_ARGUMENT;
    }
    ctx->mode = mode;
    ctx->padding = padding;
    int status = usesDecryptionSchedule(mode) ? cipher_decryptKeySchedule(code, key, ctx->roundKeys)
                                              : cipher_encryptKeySchedule(code, key, ctx->roundKeys);
    if (status != QD_OK) {
        return status;
    }
    startMessage(ctx, iv);
    // The first CTR block uses the initial value unchanged.
    ctx->ctrCounter = (uint32_t(ctx->chain[12]) << 24) | (uint32_t(ctx->chain[13]) << 16) |
                      (uint32_t(ctx->chain[14]) << 8) | uint32_t(ctx->chain[15]);
    return QD_OK;
}

int aesCipher_update(QC* c, QIn in, uint32_t inLength, QOut out, QLen outLength) {
    return update<AesCipherContext>(c, in, inLength, out, outLength);
}

int aesCipher_final(QC* c, QIn in, uint32_t inLength, QOut out, QLen outLength) {
    return final<AesCipherContext>(c, in, inLength, out, outLength);
}

int aes128_encryptBlockRaw(QOut out, QIn in, QIn rawKey) {
    return aesRaw<128>(out, in, rawKey, true);
}
int aes128_decryptBlockRaw(QOut out, QIn in, QIn rawKey) {
    return aesRaw<128>(out, in, rawKey, false);
}
int aes192_encryptBlockRaw(QOut out, QIn in, QIn rawKey) {
    return aesRaw<192>(out, in, rawKey, true);
}
int aes192_decryptBlockRaw(QOut out, QIn in, QIn rawKey) {
    return aesRaw<192>(out, in, rawKey, false);
}
int aes256_encryptBlockRaw(QOut out, QIn in, QIn rawKey) {
    return aesRaw<256>(out, in, rawKey, true);
}
int aes256_decryptBlockRaw(QOut out, QIn in, QIn rawKey) {
    return aesRaw<256>(out, in, rawKey, false);
}

namespace {

template <class Context>
int desFamilyInit(QC* c, uint32_t mode, uint32_t padding, QIn key, uint32_t keyLength, QIn iv, bool triple) {
    Context* ctx = contextOf<Context>(c);
    if (ctx == nullptr || key == nullptr) {
        return QD_ERR_NULL_ARGUMENT;
    }
    bool keyOk = triple ? (keyLength == 16 || keyLength == 24) : keyLength == 8;
    if (!keyOk || !validMode(mode) || !validPadding(padding)) {
        return QD_ERR_INVALID_ARGUMENT;
    }
    ctx->mode = mode;
    ctx->padding = padding;
    uint32_t code = triple ? (keyLength == 16 ? QD_CIPHER_TDES : QD_CIPHER_TDES3) : QD_CIPHER_DES;
    int status = usesDecryptionSchedule(mode) ? cipher_decryptKeySchedule(code, key, ctx->roundKeys)
                                              : cipher_encryptKeySchedule(code, key, ctx->roundKeys);
    if (status != QD_OK) {
        return status;
    }
    // The DES counter blocks run from 0 whatever the initial value holds.
    ctx->ctrCounter = 0;
    startMessage(ctx, iv);
    return QD_OK;
}

} // namespace

int desCipher_init(QC* c, uint32_t mode, uint32_t padding, QIn key, uint32_t keyLength, QIn iv) {
    return desFamilyInit<DesCipherContext>(c, mode, padding, key, keyLength, iv, false);
}

int desCipher_update(QC* c, QIn in, uint32_t inLength, QOut out, QLen outLength) {
    return update<DesCipherContext>(c, in, inLength, out, outLength);
}

int desCipher_final(QC* c, QIn in, uint32_t inLength, QOut out, QLen outLength) {
    return final<DesCipherContext>(c, in, inLength, out, outLength);
}

int des_encryptBlockRaw(QOut out, QIn in, QIn rawKey) {
    uint32_t roundKeys[32];
    des_keySchedule(roundKeys, rawKey, 0, 1);
    des_cryptBlock(roundKeys, in, out);
    qd_wipeSecret(roundKeys, sizeof roundKeys);
    return QD_OK;
}

int des_decryptBlockRaw(QOut out, QIn in, QIn rawKey) {
    uint32_t roundKeys[32];
    des_keySchedule(roundKeys, rawKey, 15, -1);
    des_cryptBlock(roundKeys, in, out);
    qd_wipeSecret(roundKeys, sizeof roundKeys);
    return QD_OK;
}

int tdesCipher_init(QC* c, uint32_t mode, uint32_t padding, QIn key, uint32_t keyLength, QIn iv) {
    return desFamilyInit<TdesCipherContext>(c, mode, padding, key, keyLength, iv, true);
}

int tdesCipher_update(QC* c, QIn in, uint32_t inLength, QOut out, QLen outLength) {
    return update<TdesCipherContext>(c, in, inLength, out, outLength);
}

int tdesCipher_final(QC* c, QIn in, uint32_t inLength, QOut out, QLen outLength) {
    return final<TdesCipherContext>(c, in, inLength, out, outLength);
}

int tdes_encryptBlockRaw(QOut out, QIn in, QIn rawKey) {
    uint32_t roundKeys[96];
    tdes_keySchedule(roundKeys, rawKey, 16, 1);
    tdes_cryptBlock(roundKeys, in, out);
    qd_wipeSecret(roundKeys, sizeof roundKeys);
    return QD_OK;
}

int tdes_decryptBlockRaw(QOut out, QIn in, QIn rawKey) {
    uint32_t roundKeys[96];
    tdes_keySchedule(roundKeys, rawKey, 16, -1);
    tdes_cryptBlock(roundKeys, in, out);
    qd_wipeSecret(roundKeys, sizeof roundKeys);
    return QD_OK;
}
