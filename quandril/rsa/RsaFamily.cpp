#include <cstring>

#include "quandril/bignum/Montgomery.h"
#include "quandril/bignum/ScopedBigNum.h"
#include "quandril/container/QuandrilFamily.h"
#include "quandril/container/SecretWipe.h"
#include "quandril/rsa/Pkcs1.h"
#include "quandril/rsa/RsaContext.h"
#include "quandril/rsa/RsaKeyGen.h"

namespace {

constexpr uint32_t kMaxModulusBytes = 384;

using Num = ScopedBigNum;

// A k-byte block that is wiped when it goes out of scope.
struct Block {
    uint8_t bytes[kMaxModulusBytes];
    ~Block() { qd_wipeSecret(bytes, sizeof bytes); }
};

RsaContext* contextOf(QuandrilContainer* c) {
    if (c == nullptr || c->contextBox == nullptr)
        return nullptr;
    return static_cast<RsaContext*>(*c->contextBox);
}

uint32_t significantBytes(const uint8_t* bytes, uint32_t length) {
    uint32_t skip = 0;
    while (skip < length && bytes[skip] == 0)
        ++skip;
    return length - skip;
}

void writeSignificant(const BigNum* v, QOut out, QLen outLength) {
    const uint32_t length = (BigNum_bitLength(v) + 7) / 8;
    BigNum_toBytes(v, length, out);
    if (outLength != nullptr)
        *outLength = length;
}

void writeFixed(const BigNum* v, uint32_t k, QOut out, QLen outLength) {
    if (out != nullptr)
        BigNum_toFixedBytes(v, k, out);
    if (outLength != nullptr)
        *outLength = k;
}

// x^y mod n for a key number y that must have been set.
int exponentiate(const RsaContext* ctx, BigNum* r, const BigNum* x, const BigNum* y) {
    if (BigNum_isZero(ctx->n) || BigNum_isZero(y))
        return QD_ERR_INVALID_ARGUMENT;
    return BigNum_modExp(r, x, y, ctx->n);
}

int setKey(QuandrilContainer* c, uint32_t paddingId, QIn n, uint32_t nLength, QIn e, uint32_t eLength, QIn d,
           uint32_t dLength) {
    RsaContext* ctx = contextOf(c);
    if (ctx == nullptr || n == nullptr)
        return QD_ERR_NULL_ARGUMENT;
    // A modulus of another length or an even one would make every block of this container wrong.
    const bool nFits = significantBytes(n, nLength) == ctx->k && (n[nLength - 1] & 1) != 0;
    const bool eFits = e == nullptr || significantBytes(e, eLength) <= ctx->k;
    const bool dFits = d == nullptr || significantBytes(d, dLength) <= ctx->k;
    if (!nFits || !eFits || !dFits) {
        BigNum_clear(ctx->n);
        return QD_ERR_INVALID_ARGUMENT;
    }
    BigNum_fromBytes(n, nLength, ctx->n);
    if (e != nullptr)
        BigNum_fromBytes(e, eLength, ctx->e);
    if (d != nullptr)
        BigNum_fromBytes(d, dLength, ctx->d);
    ctx->paddingId = paddingId;
    return QD_OK;
}

int genKeypair(QuandrilContainer* c, uint32_t paddingId, QOut n, QLen nLength, QOut e, QLen eLength, QOut d,
               QLen dLength) {
    RsaContext* ctx = contextOf(c);
    if (ctx == nullptr)
        return QD_ERR_NULL_ARGUMENT;
    const int status = RsaContext_generate(ctx, nullptr, 0);
    if (status != QD_OK)
        return status;
    ctx->paddingId = paddingId;
    writeFixed(ctx->n, ctx->k, n, nLength);
    writeFixed(ctx->e, ctx->k, e, eLength);
    writeFixed(ctx->d, ctx->k, d, dLength);
    return QD_OK;
}

int genKeypairWithE(QuandrilContainer* c, uint32_t paddingId, QIn e, uint32_t eLength, QOut n, QLen nLength,
                    QOut d, QLen dLength) {
    RsaContext* ctx = contextOf(c);
    if (ctx == nullptr || e == nullptr)
        return QD_ERR_NULL_ARGUMENT;
    if (significantBytes(e, eLength) > ctx->k)
        return QD_ERR_INVALID_ARGUMENT;
    const int status = RsaContext_generate(ctx, e, eLength);
    if (status != QD_OK)
        return status;
    ctx->paddingId = paddingId;
    writeFixed(ctx->n, ctx->k, n, nLength);
    writeFixed(ctx->d, ctx->k, d, dLength);
    return QD_OK;
}

int asymEncrypt(QuandrilContainer* c, QIn in, uint32_t inLength, QOut out, QLen outLength) {
    RsaContext* ctx = contextOf(c);
    if (ctx == nullptr || (in == nullptr && inLength != 0) || out == nullptr)
        return QD_ERR_NULL_ARGUMENT;
    const uint32_t k = ctx->k;
    if (inLength > k)
        return QD_ERR_INPUT_TOO_LONG;
    const uint32_t words = RsaContext_wordsFor(k);
    Num m(words), r(words);
    if (!m.ok() || !r.ok())
        return QD_ERR_NO_MEMORY;
    Block em;
    int status;
    switch (ctx->paddingId) {
    case QD_RSA_PAD_V15_ENCRYPT:
        status = pkcs1_encodeEncryptionBlock(in, inLength, em.bytes, k);
        break;
    case QD_RSA_PAD_OAEP:
        status = pkcs1_encodeOaep(in, inLength, em.bytes, k);
        break;
    case QD_RSA_PAD_RAW:
        std::memset(em.bytes, 0, k - inLength);
        if (inLength != 0)
            std::memcpy(em.bytes + k - inLength, in, inLength);
        status = QD_OK;
        break;
    default:
        return QD_ERR_INVALID_ARGUMENT;
    }
    if (status == QD_OK)
        status = BigNum_fromBytes(em.bytes, k, m);
    // A raw value at or above n would come back as another number.
    if (status == QD_OK && BigNum_compareMagnitude(m, ctx->n) >= 0)
        status = QD_ERR_INPUT_TOO_LONG;
    if (status == QD_OK)
        status = exponentiate(ctx, r, m, ctx->e);
    if (status == QD_OK)
        writeSignificant(r, out, outLength);
    return status;
}

int asymDecrypt(QuandrilContainer* c, QIn in, uint32_t inLength, QOut out, QLen outLength) {
    RsaContext* ctx = contextOf(c);
    if (ctx == nullptr || (in == nullptr && inLength != 0) || out == nullptr)
        return QD_ERR_NULL_ARGUMENT;
    const uint32_t k = ctx->k;
    if (inLength > k)
        return QD_ERR_INPUT_TOO_LONG;
    const uint32_t padding = ctx->paddingId;
    if (padding != QD_RSA_PAD_V15_ENCRYPT && padding != QD_RSA_PAD_OAEP && padding != QD_RSA_PAD_RAW)
        return QD_ERR_INVALID_ARGUMENT;
    const uint32_t words = RsaContext_wordsFor(k);
    Num cnum(words), m(words);
    if (!cnum.ok() || !m.ok())
        return QD_ERR_NO_MEMORY;
    int status = BigNum_fromBytes(in, inLength, cnum);
    if (status == QD_OK && BigNum_compareMagnitude(cnum, ctx->n) >= 0)
        status = QD_ERR_INPUT_TOO_LONG;
    if (status == QD_OK)
        status = exponentiate(ctx, m, cnum, ctx->d);
    if (status != QD_OK)
        return status;
    if (padding == QD_RSA_PAD_RAW) {
        writeSignificant(m, out, outLength);
        return QD_OK;
    }
    Block em;
    BigNum_toBytes(m, k, em.bytes);
    uint32_t length = 0;
    status = padding == QD_RSA_PAD_V15_ENCRYPT ? pkcs1_decodeEncryptionBlock(em.bytes, k, out, &length)
                                               : pkcs1_decodeOaep(em.bytes, k, out, &length);
    if (status == QD_OK && outLength != nullptr)
        *outLength = length;
    return status;
}

int sigSign(QuandrilContainer* c, QIn hash, uint32_t hashLength, QOut sig, QLen sigLength) {
    RsaContext* ctx = contextOf(c);
    if (ctx == nullptr || (hash == nullptr && hashLength != 0) || sig == nullptr)
        return QD_ERR_NULL_ARGUMENT;
    const uint32_t k = ctx->k;
    if (hashLength > k)
        return QD_ERR_INPUT_TOO_LONG;
    const uint32_t padding = ctx->paddingId;
    if (padding != QD_RSA_PAD_V15_SIGN && padding != QD_RSA_PAD_PSS && padding != QD_RSA_PAD_RAW)
        return QD_ERR_INVALID_ARGUMENT;
    // The encodings take exactly one SHA-1 digest.
    if (padding != QD_RSA_PAD_RAW && (hash == nullptr || hashLength != QD_RSA_HASH_LENGTH))
        return QD_ERR_INVALID_ARGUMENT;
    if (BigNum_isZero(ctx->n))
        return QD_ERR_INVALID_ARGUMENT;
    const uint32_t words = RsaContext_wordsFor(k);
    Num m(words), s(words);
    if (!m.ok() || !s.ok())
        return QD_ERR_NO_MEMORY;
    Block em;
    std::memset(em.bytes, 0, k);
    int status;
    if (padding == QD_RSA_PAD_V15_SIGN) {
        status = pkcs1_encodeSignatureBlock(hash, em.bytes, k);
    } else if (padding == QD_RSA_PAD_PSS) {
        // The block follows the modulus bit length: one byte shorter when it is 8k - 7 bits.
        const uint32_t modBits = BigNum_bitLength(ctx->n);
        const uint32_t emLength = (modBits - 1 + 7) / 8;
        status = pkcs1_encodePss(hash, em.bytes + (k - emLength), modBits);
    } else {
        if (hashLength != 0)
            std::memcpy(em.bytes + k - hashLength, hash, hashLength);
        status = QD_OK;
    }
    if (status == QD_OK)
        status = BigNum_fromBytes(em.bytes, k, m);
    if (status == QD_OK && BigNum_compareMagnitude(m, ctx->n) >= 0)
        status = QD_ERR_INPUT_TOO_LONG;
    if (status == QD_OK)
        status = exponentiate(ctx, s, m, ctx->d);
    if (status == QD_OK)
        writeSignificant(s, sig, sigLength);
    return status;
}

int sigVerify(QuandrilContainer* c, QIn hash, uint32_t hashLength, QIn sig, uint32_t sigLength, int* result) {
    RsaContext* ctx = contextOf(c);
    if (ctx == nullptr || (hash == nullptr && hashLength != 0) || (sig == nullptr && sigLength != 0) ||
        result == nullptr)
        return QD_ERR_NULL_ARGUMENT;
    const uint32_t k = ctx->k;
    if (hashLength > k)
        return QD_ERR_INPUT_TOO_LONG;
    const uint32_t padding = ctx->paddingId;
    if (padding != QD_RSA_PAD_V15_SIGN && padding != QD_RSA_PAD_PSS && padding != QD_RSA_PAD_RAW)
        return QD_ERR_INVALID_ARGUMENT;
    if (padding != QD_RSA_PAD_RAW && (hash == nullptr || hashLength != QD_RSA_HASH_LENGTH))
        return QD_ERR_INVALID_ARGUMENT;
    if (BigNum_isZero(ctx->n) || BigNum_isZero(ctx->e))
        return QD_ERR_INVALID_ARGUMENT;
    *result = QD_ERR_VERIFY_FAILED;
    const uint32_t words = RsaContext_wordsFor(k);
    Num s(words), m(words);
    if (!s.ok() || !m.ok())
        return QD_ERR_NO_MEMORY;
    // A signature longer than the modulus, or a value not below n, is no signature of this key.
    if (sigLength > k)
        return QD_OK;
    int status = BigNum_fromBytes(sig, sigLength, s);
    if (status != QD_OK)
        return status;
    if (BigNum_compareMagnitude(s, ctx->n) >= 0)
        return QD_OK;
    status = exponentiate(ctx, m, s, ctx->e);
    if (status != QD_OK)
        return status;
    Block em;
    BigNum_toBytes(m, k, em.bytes);
    if (padding == QD_RSA_PAD_V15_SIGN) {
        // The whole block is rebuilt and compared, so nothing after the hash can hide.
        Block expected;
        pkcs1_encodeSignatureBlock(hash, expected.bytes, k);
        uint8_t diff = 0;
        for (uint32_t i = 0; i < k; ++i)
            diff |= uint8_t(em.bytes[i] ^ expected.bytes[i]);
        *result = diff == 0 ? QD_OK : QD_ERR_VERIFY_FAILED;
    } else if (padding == QD_RSA_PAD_PSS) {
        const uint32_t modBits = BigNum_bitLength(ctx->n);
        const uint32_t emLength = (modBits - 1 + 7) / 8;
        bool leadingZero = true;
        for (uint32_t i = 0; i < k - emLength; ++i)
            leadingZero = leadingZero && em.bytes[i] == 0;
        *result =
            leadingZero ? pkcs1_verifyPss(hash, em.bytes + (k - emLength), modBits) : QD_ERR_VERIFY_FAILED;
    } else {
        Num h(words);
        if (!h.ok())
            return QD_ERR_NO_MEMORY;
        BigNum_fromBytes(hash, hashLength, h);
        *result = BigNum_compareMagnitude(h, m) == 0 ? QD_OK : QD_ERR_VERIFY_FAILED;
    }
    return QD_OK;
}

uint32_t modulusBytes(QuandrilAlgorithmId id) {
    switch (id) {
    case QD_ALG_RSA2048:
        return 256;
    case QD_ALG_RSA3072:
        return 384;
    case QD_ALG_RSA512:
        return 64;
    default:
        return 128;
    }
}

void* makeContext(QuandrilAlgorithmId id) {
    return RsaContext_new(modulusBytes(id));
}

void fillSlots(QuandrilContainer* c, QuandrilAlgorithmId) {
    c->ASYM_encrypt = asymEncrypt;
    c->ASYM_decrypt = asymDecrypt;
    c->SIG_sign = sigSign;
    c->SIG_verify = sigVerify;
    c->RSA_genKeypair = genKeypair;
    c->RSA_genKeypairWithE = genKeypairWithE;
    c->RSA_setKey = setKey;
}

void releaseContext(QuandrilAlgorithmId, void* context) {
    RsaContext_free(static_cast<RsaContext*>(context));
}

} // namespace

const QuandrilFamily qd_family_rsa = {makeContext, fillSlots, releaseContext};
