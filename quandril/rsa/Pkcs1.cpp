#include "quandril/rsa/Pkcs1.h"

#include <cstring>

#include "quandril/container/QuandrilContainer.h"
#include "quandril/container/SecretWipe.h"
#include "quandril/hash/Sha1.h"
#include "quandril/random/OsSeed.h"

namespace {

constexpr uint32_t hLen = QD_RSA_HASH_LENGTH;
constexpr uint32_t kSaltLength = 20;
// A source that keeps answering zero bytes is broken; give up instead of spinning.
constexpr int kMaxPaddingDraws = 16;

const uint8_t kSha1DigestInfo[15] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E,
                                     0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};

void sha1(const uint8_t* data, uint32_t length, uint8_t digest[20]) {
    Sha1Context ctx;
    sha1_init(&ctx);
    sha1_update(&ctx, data, length);
    sha1_final(&ctx, digest);
}

// SHA-1 of the empty label.
void emptyLabelHash(uint8_t digest[20]) {
    sha1(nullptr, 0, digest);
}

// Differences OR-ed together, so the comparison takes the same time wherever they lie.
bool sameBytes(const uint8_t* a, const uint8_t* b, uint32_t length) {
    uint8_t diff = 0;
    for (uint32_t i = 0; i < length; ++i)
        diff |= uint8_t(a[i] ^ b[i]);
    return diff == 0;
}

int fillNonZero(uint8_t* ps, uint32_t length) {
    if (length == 0)
        return QD_OK;
    if (qd_osRandom(ps, length) != QD_OK)
        return QD_ERR_FAILED;
    uint8_t spare[512];
    for (int draw = 0; draw < kMaxPaddingDraws; ++draw) {
        uint32_t zeros = 0;
        for (uint32_t i = 0; i < length; ++i)
            zeros += ps[i] == 0;
        if (zeros == 0) {
            qd_wipeSecret(spare, sizeof spare);
            return QD_OK;
        }
        const uint32_t want = zeros < sizeof spare ? zeros + 8 : uint32_t(sizeof spare);
        if (qd_osRandom(spare, want) != QD_OK)
            break;
        uint32_t next = 0;
        for (uint32_t i = 0; i < length && next < want; ++i) {
            if (ps[i] != 0)
                continue;
            while (next < want && spare[next] == 0)
                ++next;
            if (next < want)
                ps[i] = spare[next++];
        }
    }
    qd_wipeSecret(spare, sizeof spare);
    return QD_ERR_FAILED;
}

// Block length and the number of top bits that must be clear, for a modulus of modBits bits.
struct PssShape {
    uint32_t emLength;
    uint32_t clearBits;
};

PssShape pssShape(uint32_t modBits) {
    const uint32_t emBits = modBits - 1;
    const uint32_t emLength = (emBits + 7) / 8;
    return {emLength, 8 * emLength - emBits};
}

void pssHash(const uint8_t hash[20], const uint8_t* salt, uint32_t saltLength, uint8_t out[20]) {
    static const uint8_t zeros[8] = {0};
    Sha1Context ctx;
    sha1_init(&ctx);
    sha1_update(&ctx, zeros, sizeof zeros);
    sha1_update(&ctx, hash, hLen);
    sha1_update(&ctx, salt, saltLength);
    sha1_final(&ctx, out);
}

} // namespace

void pkcs1_mgf1Xor(const uint8_t* seed, uint32_t seedLength, uint8_t* data, uint32_t length) {
    uint8_t digest[20];
    for (uint32_t counter = 0, done = 0; done < length; ++counter) {
        const uint8_t c[4] = {uint8_t(counter >> 24), uint8_t(counter >> 16), uint8_t(counter >> 8),
                              uint8_t(counter)};
        Sha1Context ctx;
        sha1_init(&ctx);
        sha1_update(&ctx, seed, seedLength);
        sha1_update(&ctx, c, 4);
        sha1_final(&ctx, digest);
        for (uint32_t i = 0; i < hLen && done < length; ++i)
            data[done++] ^= digest[i];
    }
    qd_wipeSecret(digest, sizeof digest);
}

int pkcs1_encodeEncryptionBlock(const uint8_t* message, uint32_t length, uint8_t* em, uint32_t k) {
    if (k < 12 || length >= k - 11)
        return QD_ERR_INPUT_TOO_LONG;
    const uint32_t psLength = k - length - 3;
    em[0] = 0x00;
    em[1] = 0x02;
    if (fillNonZero(em + 2, psLength) != QD_OK) {
        std::memset(em, 0, k);
        return QD_ERR_FAILED;
    }
    em[2 + psLength] = 0x00;
    if (length != 0)
        std::memcpy(em + 3 + psLength, message, length);
    return QD_OK;
}

int pkcs1_decodeEncryptionBlock(const uint8_t* em, uint32_t k, uint8_t* out, uint32_t* outLength) {
    if (k < 11 || em[0] != 0x00 || em[1] != 0x02)
        return QD_ERR_INVALID_ARGUMENT;
    uint32_t separator = 2;
    while (separator < k && em[separator] != 0)
        ++separator;
    // The padding string is at least eight bytes, and a separator must follow it.
    if (separator == k || separator < 2 + 8)
        return QD_ERR_INVALID_ARGUMENT;
    const uint32_t length = k - separator - 1;
    if (length != 0)
        std::memcpy(out, em + separator + 1, length);
    *outLength = length;
    return QD_OK;
}

int pkcs1_encodeOaep(const uint8_t* message, uint32_t length, uint8_t* em, uint32_t k) {
    if (k < 2 * hLen + 3 || length >= k - 2 * hLen - 2)
        return QD_ERR_INPUT_TOO_LONG;
    uint8_t* seed = em + 1;
    uint8_t* db = em + 1 + hLen;
    const uint32_t dbLength = k - hLen - 1;
    em[0] = 0x00;
    if (qd_osRandom(seed, hLen) != QD_OK) {
        std::memset(em, 0, k);
        return QD_ERR_FAILED;
    }
    emptyLabelHash(db);
    std::memset(db + hLen, 0, dbLength - hLen - length - 1);
    db[dbLength - length - 1] = 0x01;
    if (length != 0)
        std::memcpy(db + dbLength - length, message, length);
    pkcs1_mgf1Xor(seed, hLen, db, dbLength);
    pkcs1_mgf1Xor(db, dbLength, seed, hLen);
    return QD_OK;
}

int pkcs1_decodeOaep(const uint8_t* em, uint32_t k, uint8_t* out, uint32_t* outLength) {
    if (k < 2 * hLen + 2)
        return QD_ERR_INVALID_ARGUMENT;
    uint8_t block[512];
    if (k > sizeof block)
        return QD_ERR_INVALID_ARGUMENT;
    std::memcpy(block, em, k);
    uint8_t* seed = block + 1;
    uint8_t* db = block + 1 + hLen;
    const uint32_t dbLength = k - hLen - 1;
    pkcs1_mgf1Xor(db, dbLength, seed, hLen);
    pkcs1_mgf1Xor(seed, hLen, db, dbLength);
    uint8_t lHash[20];
    emptyLabelHash(lHash);
    // Every check runs before one verdict, so a failure does not tell which check it was.
    bool good = block[0] == 0x00;
    good = sameBytes(db, lHash, hLen) && good;
    uint32_t i = hLen;
    while (i < dbLength && db[i] == 0)
        ++i;
    good = i < dbLength && db[i] == 0x01 && good;
    int status = QD_ERR_INVALID_ARGUMENT;
    if (good) {
        const uint32_t length = dbLength - i - 1;
        if (length != 0)
            std::memcpy(out, db + i + 1, length);
        *outLength = length;
        status = QD_OK;
    }
    qd_wipeSecret(block, sizeof block);
    return status;
}

int pkcs1_encodeSignatureBlock(const uint8_t hash[20], uint8_t* em, uint32_t k) {
    const uint32_t tLength = sizeof kSha1DigestInfo + hLen;
    if (k < tLength + 11)
        return QD_ERR_INPUT_TOO_LONG;
    em[0] = 0x00;
    em[1] = 0x01;
    std::memset(em + 2, 0xFF, k - tLength - 3);
    em[k - tLength - 1] = 0x00;
    std::memcpy(em + k - tLength, kSha1DigestInfo, sizeof kSha1DigestInfo);
    std::memcpy(em + k - hLen, hash, hLen);
    return QD_OK;
}

int pkcs1_encodePss(const uint8_t hash[20], uint8_t* em, uint32_t modBits) {
    const PssShape shape = pssShape(modBits);
    if (modBits < 8 * (hLen + kSaltLength + 2) + 1)
        return QD_ERR_INPUT_TOO_LONG;
    const uint32_t dbLength = shape.emLength - hLen - 1;
    uint8_t salt[kSaltLength];
    if (qd_osRandom(salt, kSaltLength) != QD_OK)
        return QD_ERR_FAILED;
    uint8_t* h = em + dbLength;
    pssHash(hash, salt, kSaltLength, h);
    std::memset(em, 0, dbLength - kSaltLength - 1);
    em[dbLength - kSaltLength - 1] = 0x01;
    std::memcpy(em + dbLength - kSaltLength, salt, kSaltLength);
    pkcs1_mgf1Xor(h, hLen, em, dbLength);
    em[0] &= uint8_t(0xFF >> shape.clearBits);
    em[shape.emLength - 1] = 0xBC;
    qd_wipeSecret(salt, sizeof salt);
    return QD_OK;
}

int pkcs1_verifyPss(const uint8_t hash[20], const uint8_t* em, uint32_t modBits) {
    const PssShape shape = pssShape(modBits);
    if (shape.emLength < hLen + 2 || shape.emLength > 512)
        return QD_ERR_VERIFY_FAILED;
    if (em[shape.emLength - 1] != 0xBC || (em[0] & uint8_t(0xFF00 >> shape.clearBits)) != 0)
        return QD_ERR_VERIFY_FAILED;
    const uint32_t dbLength = shape.emLength - hLen - 1;
    uint8_t db[512];
    std::memcpy(db, em, dbLength);
    const uint8_t* h = em + dbLength;
    pkcs1_mgf1Xor(h, hLen, db, dbLength);
    db[0] &= uint8_t(0xFF >> shape.clearBits);
    uint32_t i = 0;
    while (i < dbLength && db[i] == 0)
        ++i;
    int status = QD_ERR_VERIFY_FAILED;
    if (i < dbLength && db[i] == 0x01) {
        uint8_t expected[20];
        pssHash(hash, db + i + 1, dbLength - i - 1, expected);
        if (sameBytes(expected, h, hLen))
            status = QD_OK;
    }
    return status;
}
