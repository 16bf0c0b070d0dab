// RSA containers against OpenSSL: key generation, the four encodings both ways, limits and mends.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "platform/crt/Heap.h"
#include "platform/crt/Rand.h"
#include "quandril/random/OsSeed.h"
#include "quandril/rsa/RsaContext.h"
#include "tests/quandril/rsa/RsaTestKit.h"

using namespace rsakit;

namespace {

const Padding kV15{RSA_PKCS1_PADDING, 0};
const Padding kOaep{RSA_PKCS1_OAEP_PADDING, 0};
Padding pss(int saltLength) {
    return {RSA_PKCS1_PSS_PADDING, saltLength};
}

// OpenSSL keys made once per bit size (e = 65537).
const Key& opensslKeyOf(unsigned bits) {
    static std::map<unsigned, Key> keys;
    auto it = keys.find(bits);
    if (it == keys.end())
        it = keys.emplace(bits, opensslGenerate(bits)).first;
    return it->second;
}

QuandrilAlgorithmId containerFor(unsigned bits) {
    const unsigned bytes = (bits + 7) / 8;
    return bytes == 64 ? 1057 : bytes == 128 ? 1054 : bytes == 256 ? 1055 : 1056;
}

Bytes counting(size_t length, uint8_t first = 1) {
    Bytes b(length);
    for (size_t i = 0; i < length; ++i)
        b[i] = uint8_t(first + i);
    return b;
}

unsigned bitLength(const Bytes& v) {
    size_t i = 0;
    while (i < v.size() && v[i] == 0)
        ++i;
    if (i == v.size())
        return 0;
    unsigned bits = unsigned(8 * (v.size() - i));
    for (uint8_t top = v[i]; (top & 0x80) == 0; top = uint8_t(top << 1))
        --bits;
    return bits;
}

// Runs a generated key through OpenSSL: OAEP from OpenSSL to us, v1.5 from us to OpenSSL, and
// our PSS signature verified by OpenSSL.
void expectWorkingKey(QuandrilAlgorithmId id, const Key& key) {
    const uint32_t k = modulusBytes(id);
    Pkey pkey = opensslKey(key);
    ASSERT_TRUE(pkey) << "OpenSSL refused the key";
    const Bytes message = counting(20, 0x40);

    Rsa rsa(id);
    ASSERT_EQ(QD_OK, rsa.setKey(QD_RSA_PAD_OAEP, key));
    Bytes got;
    ASSERT_EQ(QD_OK, rsa.decrypt(opensslEncrypt(pkey.get(), kOaep, message), got));
    EXPECT_EQ(message, got);

    ASSERT_EQ(QD_OK, rsa.setKey(QD_RSA_PAD_V15_ENCRYPT, key));
    Bytes ct;
    ASSERT_EQ(QD_OK, rsa.encrypt(message, ct));
    ASSERT_TRUE(opensslDecrypt(pkey.get(), kV15, leftPad(ct, k), got));
    EXPECT_EQ(message, got);

    ASSERT_EQ(QD_OK, rsa.setKey(QD_RSA_PAD_PSS, key));
    const Bytes hash = sha1(message);
    Bytes sig;
    ASSERT_EQ(QD_OK, rsa.sign(hash, sig));
    EXPECT_TRUE(opensslVerify(pkey.get(), pss(20), hash, leftPad(sig, k)));
}

TEST(quandril_rsa_KeyGeneration, GeneratedKeysWorkWithOpenssl) {
    for (QuandrilAlgorithmId id : {1057u, 1054u, 1055u}) {
        SCOPED_TRACE(id);
        const uint32_t k = modulusBytes(id);
        Rsa rsa(id);
        Key key{Bytes(k, 0xEE), Bytes(k, 0xEE), Bytes(k, 0xEE)};
        uint32_t nLength = 0, eLength = 0, dLength = 0;
        ASSERT_EQ(QD_OK, rsa->RSA_genKeypair(rsa.get(), QD_RSA_PAD_OAEP, key.n.data(), &nLength, key.e.data(),
                                             &eLength, key.d.data(), &dLength));
        EXPECT_EQ(k, nLength);
        EXPECT_EQ(k, eLength);
        EXPECT_EQ(k, dLength);
        // Two primes of exactly 4k bits: the top bit of n is not forced.
        const unsigned nBits = bitLength(key.n);
        EXPECT_TRUE(nBits == 8 * k || nBits == 8 * k - 1) << nBits;
        EXPECT_EQ(1, key.e.back() & 1);
        EXPECT_EQ(0, key.e[0]) << "e has at most 8k - 8 bits";
        // The container keeps the key it made.
        Bytes ct;
        ASSERT_EQ(QD_OK, rsa.encrypt(counting(7), ct));
        Bytes pt;
        ASSERT_EQ(QD_OK, rsa.decrypt(ct, pt));
        EXPECT_EQ(counting(7), pt);
        expectWorkingKey(id, key);
    }
}

TEST(quandril_rsa_KeyGeneration, Slow3072BitKeyWorks) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "3072-bit key generation is too slow under the sanitizers";
#endif
    Rsa rsa(1056);
    Key key{Bytes(384), Bytes(384), Bytes(384)};
    uint32_t nLength = 0, eLength = 0, dLength = 0;
    ASSERT_EQ(QD_OK, rsa->RSA_genKeypair(rsa.get(), QD_RSA_PAD_PSS, key.n.data(), &nLength, key.e.data(),
                                         &eLength, key.d.data(), &dLength));
    EXPECT_EQ(384u, nLength);
    expectWorkingKey(1056, key);
}

TEST(quandril_rsa_KeyGeneration, GivenExponentIsKeptOrRefused) {
    const Bytes f4 = {0x01, 0x00, 0x01};
    for (QuandrilAlgorithmId id : {1057u, 1054u}) {
        SCOPED_TRACE(id);
        const uint32_t k = modulusBytes(id);
        Rsa rsa(id);
        Key key{Bytes(k), f4, Bytes(k)};
        uint32_t nLength = 0, dLength = 0;
        ASSERT_EQ(QD_OK, rsa->RSA_genKeypairWithE(rsa.get(), QD_RSA_PAD_V15_SIGN, f4.data(), 3, key.n.data(),
                                                  &nLength, key.d.data(), &dLength));
        EXPECT_EQ(k, nLength);
        EXPECT_EQ(k, dLength);
        expectWorkingKey(id, key);
    }
    // Exponents that no key can have are refused at once instead of drawing primes forever.
    struct Case {
        const char* what;
        Bytes e;
    };
    const Case bad[] = {{"even", {0x01, 0x00, 0x00}},
                        {"one", {0x01}},
                        {"zero", {0x00, 0x00}},
                        {"empty", {}},
                        {"too long", Bytes(64, 0xFF)}};
    for (const Case& c : bad) {
        SCOPED_TRACE(c.what);
        Rsa rsa(1057);
        Bytes n(64), d(64);
        const uint8_t none = 0;
        EXPECT_EQ(QD_ERR_INVALID_ARGUMENT,
                  rsa->RSA_genKeypairWithE(rsa.get(), QD_RSA_PAD_V15_SIGN, c.e.empty() ? &none : c.e.data(),
                                           uint32_t(c.e.size()), n.data(), nullptr, d.data(), nullptr));
    }
}

// Keys of OpenSSL for each container size, and two sizes whose blocks are shorter than k.
const unsigned kKeyBits[] = {512, 1017, 1023, 1024, 2048, 3072};

TEST(quandril_rsa_Signatures, V15SignatureIsByteEqualToOpenssl) {
    const Bytes messages[] = {{}, {'a', 'b', 'c'}, counting(1000)};
    for (unsigned bits : kKeyBits) {
        const Key& key = opensslKeyOf(bits);
        Pkey pkey = opensslKey(key);
        const QuandrilAlgorithmId id = containerFor(bits);
        const uint32_t k = modulusBytes(id);
        Rsa rsa(id);
        ASSERT_EQ(QD_OK, rsa.setKey(QD_RSA_PAD_V15_SIGN, key));
        for (const Bytes& message : messages) {
            SCOPED_TRACE(::testing::Message() << bits << " bits, message of " << message.size());
            const Bytes hash = sha1(message);
            Bytes ours;
            ASSERT_EQ(QD_OK, rsa.sign(hash, ours));
            const Bytes theirs = opensslSign(pkey.get(), kV15, hash);
            EXPECT_EQ(theirs, leftPad(ours, k));
            int result;
            EXPECT_EQ(QD_OK, rsa.verify(hash, theirs, result));
            EXPECT_EQ(QD_OK, result);
            Bytes other = hash;
            other[19] ^= 1;
            EXPECT_EQ(QD_OK, rsa.verify(other, theirs, result));
            EXPECT_EQ(QD_ERR_VERIFY_FAILED, result);
        }
    }
}

// Blocks that hold the right DigestInfo and hash but are not the one v1.5 block of that hash,
// signed with the raw private operation: a check that reads only up to the hash takes some of them.
TEST(quandril_rsa_Signatures, V15CheckComparesTheWholeBlock) {
    const Key& key = opensslKeyOf(1024);
    const uint32_t k = 128;
    const Bytes hash = sha1({'m'});
    const Bytes prefix = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E,
                          0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};
    auto block = [&](uint8_t type, size_t ffRun, const Bytes& digestInfo, const Bytes& tail) {
        Bytes em = {0x00, type};
        em.insert(em.end(), ffRun, 0xFF);
        em.push_back(0x00);
        em.insert(em.end(), digestInfo.begin(), digestInfo.end());
        em.insert(em.end(), hash.begin(), hash.end());
        em.insert(em.end(), tail.begin(), tail.end());
        return em;
    };
    Bytes otherOid = prefix;
    otherOid[9] ^= 0x01;
    struct Case {
        const char* what;
        Bytes em;
        int result;
    };
    const Case cases[] = {
        {"the block itself", block(0x01, k - 38, prefix, {}), QD_OK},
        {"garbage after the hash", block(0x01, k - 38 - 8, prefix, Bytes(8, 0x5A)), QD_ERR_VERIFY_FAILED},
        {"one 0xFF and the rest after the hash", block(0x01, 1, prefix, Bytes(k - 39, 0x00)),
         QD_ERR_VERIFY_FAILED},
        {"another hash id", block(0x01, k - 38, otherOid, {}), QD_ERR_VERIFY_FAILED},
        {"block type 2", block(0x02, k - 38, prefix, {}), QD_ERR_VERIFY_FAILED},
    };
    Rsa raw(1054), v15(1054);
    ASSERT_EQ(QD_OK, raw.setKey(QD_RSA_PAD_RAW, key));
    ASSERT_EQ(QD_OK, v15.setKey(QD_RSA_PAD_V15_SIGN, key));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(k, c.em.size());
        Bytes sig;
        ASSERT_EQ(QD_OK, raw.sign(c.em, sig));
        int result;
        EXPECT_EQ(QD_OK, v15.verify(hash, sig, result));
        EXPECT_EQ(c.result, result);
    }
}

TEST(quandril_rsa_Signatures, PssBothWaysWithOpenssl) {
    const Bytes hash = sha1(counting(33));
    for (unsigned bits : kKeyBits) {
        SCOPED_TRACE(::testing::Message() << bits << " bits");
        const Key& key = opensslKeyOf(bits);
        Pkey pkey = opensslKey(key);
        const QuandrilAlgorithmId id = containerFor(bits);
        const uint32_t k = modulusBytes(id);
        Rsa rsa(id);
        ASSERT_EQ(QD_OK, rsa.setKey(QD_RSA_PAD_PSS, key));
        Bytes first, second;
        ASSERT_EQ(QD_OK, rsa.sign(hash, first));
        ASSERT_EQ(QD_OK, rsa.sign(hash, second));
        EXPECT_NE(first, second) << "the salt is drawn afresh";
        EXPECT_TRUE(opensslVerify(pkey.get(), pss(20), hash, leftPad(first, k)));
        EXPECT_TRUE(opensslVerify(pkey.get(), pss(20), hash, leftPad(second, k)));
        // Any salt length verifies, as long as the block is sound.
        for (int saltLength : {20, 0, 32}) {
            SCOPED_TRACE(saltLength);
            const Bytes theirs = opensslSign(pkey.get(), pss(saltLength), hash);
            ASSERT_FALSE(theirs.empty());
            int result;
            EXPECT_EQ(QD_OK, rsa.verify(hash, theirs, result));
            EXPECT_EQ(QD_OK, result);
            Bytes tampered = theirs;
            tampered[k / 2] ^= 0x10;
            EXPECT_EQ(QD_OK, rsa.verify(hash, tampered, result));
            EXPECT_EQ(QD_ERR_VERIFY_FAILED, result);
        }
    }
}

TEST(quandril_rsa_Encryption, BothWaysWithOpensslKeepingLeadingZeros) {
    struct Scheme {
        uint32_t padding;
        Padding openssl;
        uint32_t overhead; // our longest message is k - overhead bytes
    };
    const Scheme schemes[] = {{QD_RSA_PAD_V15_ENCRYPT, kV15, 12}, {QD_RSA_PAD_OAEP, kOaep, 43}};
    for (unsigned bits : {512u, 1024u, 2048u, 3072u}) {
        const Key& key = opensslKeyOf(bits);
        Pkey pkey = opensslKey(key);
        const QuandrilAlgorithmId id = containerFor(bits);
        const uint32_t k = modulusBytes(id);
        for (const Scheme& scheme : schemes) {
            Rsa rsa(id);
            ASSERT_EQ(QD_OK, rsa.setKey(scheme.padding, key));
            const Bytes messages[] = {{}, {0x00}, {0x00, 0x00, 0x01, 0x02}, counting(k - scheme.overhead, 0)};
            for (const Bytes& message : messages) {
                SCOPED_TRACE(::testing::Message() << bits << " bits, padding " << scheme.padding
                                                  << ", message of " << message.size());
                Bytes ct, got;
                ASSERT_EQ(QD_OK, rsa.encrypt(message, ct));
                ASSERT_TRUE(opensslDecrypt(pkey.get(), scheme.openssl, leftPad(ct, k), got));
                EXPECT_EQ(message, got);
                ASSERT_EQ(QD_OK, rsa.decrypt(opensslEncrypt(pkey.get(), scheme.openssl, message), got));
                EXPECT_EQ(message, got);
            }
        }
        // OpenSSL's v1.5 takes one byte more than our encoder does; we still decrypt it.
        Rsa rsa(id);
        ASSERT_EQ(QD_OK, rsa.setKey(QD_RSA_PAD_V15_ENCRYPT, key));
        const Bytes longest = counting(k - 11);
        Bytes got;
        ASSERT_EQ(QD_OK, rsa.decrypt(opensslEncrypt(pkey.get(), kV15, longest), got));
        EXPECT_EQ(longest, got);
    }
}

TEST(quandril_rsa_Limits, LengthsPaddingIdsAndNullArguments) {
    const Key& key = opensslKeyOf(1024);
    struct Case {
        const char* what;
        uint32_t padding;
        char op; // e encrypt, d decrypt, s sign, v verify
        size_t length;
        int status;
    };
    const Case cases[] = {
        {"v1.5 longest message", QD_RSA_PAD_V15_ENCRYPT, 'e', 116, QD_OK},
        {"v1.5 one byte more", QD_RSA_PAD_V15_ENCRYPT, 'e', 117, QD_ERR_INPUT_TOO_LONG},
        {"OAEP longest message", QD_RSA_PAD_OAEP, 'e', 85, QD_OK},
        {"OAEP one byte more", QD_RSA_PAD_OAEP, 'e', 86, QD_ERR_INPUT_TOO_LONG},
        {"raw input above k", QD_RSA_PAD_RAW, 'e', 129, QD_ERR_INPUT_TOO_LONG},
        {"raw input not below n", QD_RSA_PAD_RAW, 'e', 128, QD_ERR_INPUT_TOO_LONG},
        {"ciphertext above k", QD_RSA_PAD_OAEP, 'd', 129, QD_ERR_INPUT_TOO_LONG},
        {"ciphertext not below n", QD_RSA_PAD_V15_ENCRYPT, 'd', 128, QD_ERR_INPUT_TOO_LONG},
        {"hash above k", QD_RSA_PAD_RAW, 's', 129, QD_ERR_INPUT_TOO_LONG},
        {"v1.5 signature of 19 hash bytes", QD_RSA_PAD_V15_SIGN, 's', 19, QD_ERR_INVALID_ARGUMENT},
        {"PSS signature of 21 hash bytes", QD_RSA_PAD_PSS, 's', 21, QD_ERR_INVALID_ARGUMENT},
        {"PSS check of 19 hash bytes", QD_RSA_PAD_PSS, 'v', 19, QD_ERR_INVALID_ARGUMENT},
        {"signature padding for encryption", QD_RSA_PAD_V15_SIGN, 'e', 10, QD_ERR_INVALID_ARGUMENT},
        {"encryption padding for decryption of a signature", QD_RSA_PAD_PSS, 'd', 10,
         QD_ERR_INVALID_ARGUMENT},
        {"encryption padding for signing", QD_RSA_PAD_OAEP, 's', 20, QD_ERR_INVALID_ARGUMENT},
        {"unknown padding id", 1134, 'v', 20, QD_ERR_INVALID_ARGUMENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rsa rsa(1054);
        ASSERT_EQ(QD_OK, rsa.setKey(c.padding, key));
        const Bytes in(c.length, 0xFF);
        Bytes out;
        int result;
        const int status = c.op == 'e'   ? rsa.encrypt(in, out)
                           : c.op == 'd' ? rsa.decrypt(in, out)
                           : c.op == 's' ? rsa.sign(in, out)
                                         : rsa.verify(in, Bytes(128, 1), result);
        EXPECT_EQ(c.status, status);
    }

    Rsa rsa(1054);
    ASSERT_EQ(QD_OK, rsa.setKey(QD_RSA_PAD_V15_ENCRYPT, key));
    uint8_t buffer[128];
    uint32_t length = 0;
    int result = 0;
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, rsa->ASYM_encrypt(rsa.get(), nullptr, 5, buffer, &length));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, rsa->ASYM_encrypt(rsa.get(), buffer, 5, nullptr, &length));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, rsa->ASYM_decrypt(nullptr, buffer, 5, buffer, &length));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, rsa->SIG_sign(rsa.get(), buffer, 20, nullptr, &length));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, rsa->SIG_verify(rsa.get(), buffer, 20, buffer, 128, nullptr));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT,
              rsa->RSA_setKey(rsa.get(), QD_RSA_PAD_RAW, nullptr, 128, nullptr, 0, nullptr, 0));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, rsa->RSA_genKeypair(nullptr, QD_RSA_PAD_RAW, nullptr, nullptr, nullptr,
                                                        nullptr, nullptr, nullptr));
    (void)result;
}

TEST(quandril_rsa_SetKey, KeysThatDoNotFitTheContainerAreRefused) {
    const Key& key = opensslKeyOf(1024);
    Bytes even = key.n;
    even.back() &= 0xFE;
    Bytes leadingZeros(4, 0);
    leadingZeros.insert(leadingZeros.end(), key.n.begin(), key.n.end());
    struct Case {
        const char* what;
        Key key;
        int status;
    };
    const Case cases[] = {
        {"n with leading zero bytes", {leadingZeros, key.e, key.d}, QD_OK},
        {"n of the 512-bit size", {opensslKeyOf(512).n, key.e, key.d}, QD_ERR_INVALID_ARGUMENT},
        {"n of the 2048-bit size", {opensslKeyOf(2048).n, key.e, key.d}, QD_ERR_INVALID_ARGUMENT},
        {"even n", {even, key.e, key.d}, QD_ERR_INVALID_ARGUMENT},
        {"d longer than n", {key.n, key.e, Bytes(129, 0x7F)}, QD_ERR_INVALID_ARGUMENT},
        {"e longer than n", {key.n, Bytes(130, 0x01), key.d}, QD_ERR_INVALID_ARGUMENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rsa rsa(1054);
        EXPECT_EQ(c.status, rsa.setKey(QD_RSA_PAD_OAEP, c.key));
        Bytes ct;
        // A refused key leaves nothing to compute with.
        EXPECT_EQ(c.status == QD_OK ? QD_OK : QD_ERR_INVALID_ARGUMENT, rsa.encrypt(counting(3), ct));
    }
    // Without d nothing can be decrypted or signed; without e nothing verified.
    Rsa rsa(1054);
    ASSERT_EQ(QD_OK, rsa.setKey(QD_RSA_PAD_RAW, {key.n, key.e, {}}));
    Bytes out;
    EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, rsa.decrypt(counting(5), out));
    EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, rsa.sign(counting(5), out));
    Rsa noE(1054);
    ASSERT_EQ(QD_OK, noE.setKey(QD_RSA_PAD_RAW, {key.n, {}, key.d}));
    int result;
    EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, noE.verify(counting(5), counting(5), result));
}

TEST(quandril_rsa_Outputs, ResultsCarryOnlyTheirSignificantBytes) {
    const Key& key = opensslKeyOf(1024);
    Rsa rsa(1054);
    ASSERT_EQ(QD_OK, rsa.setKey(QD_RSA_PAD_RAW, key));
    Bytes out;
    // 1 is its own power under any exponent.
    ASSERT_EQ(QD_OK, rsa.sign({0x00, 0x01}, out));
    EXPECT_EQ(Bytes{0x01}, out);
    ASSERT_EQ(QD_OK, rsa.encrypt({0x01}, out));
    EXPECT_EQ(Bytes{0x01}, out);
    ASSERT_EQ(QD_OK, rsa.decrypt({0x00}, out));
    EXPECT_TRUE(out.empty());
    int result;
    EXPECT_EQ(QD_OK, rsa.verify({0x01}, {0x01}, result));
    EXPECT_EQ(QD_OK, result);
    EXPECT_EQ(QD_OK, rsa.verify({0x02}, {0x01}, result));
    EXPECT_EQ(QD_ERR_VERIFY_FAILED, result);
}

// The raw block under a v1.5 ciphertext, read back with the private key.
Bytes encryptionBlockOf(const Key& key, QuandrilAlgorithmId id, const Bytes& message, int& status) {
    Rsa rsa(id);
    rsa.setKey(QD_RSA_PAD_V15_ENCRYPT, key);
    Bytes ct, em;
    status = rsa.encrypt(message, ct);
    if (status != QD_OK)
        return {};
    rsa.setKey(QD_RSA_PAD_RAW, key);
    rsa.decrypt(ct, em);
    return leftPad(em, modulusBytes(id));
}

// The system source as a script: zero bytes first, to make the encoder draw again.
int zeroHeavySource(uint8_t* out, uint32_t length) {
    static uint32_t calls = 0;
    for (uint32_t i = 0; i < length; ++i)
        out[i] = (calls + i) % 3 == 0 ? 0 : uint8_t(calls * 7 + i);
    ++calls;
    return QD_OK;
}
int zeroSource(uint8_t* out, uint32_t length) {
    std::fill(out, out + length, 0);
    return QD_OK;
}
int failingSource(uint8_t*, uint32_t) {
    return QD_ERR_FAILED;
}

struct OsSourceGuard {
    explicit OsSourceGuard(QdOsRandomSource source) { qd_setOsRandomSource(source); }
    ~OsSourceGuard() { qd_setOsRandomSource(nullptr); }
};

TEST(quandril_rsa_Encodings, V15PaddingHasNoZeroByteWhateverTheSourceGives) {
    for (unsigned bits : {1024u, 2048u}) {
        const QuandrilAlgorithmId id = containerFor(bits);
        const uint32_t k = modulusBytes(id);
        for (size_t length : {size_t(0), size_t(10), size_t(k - 12)}) {
            SCOPED_TRACE(::testing::Message() << bits << " bits, message of " << length);
            const Bytes message = counting(length, 0);
            int status;
            Bytes em;
            {
                OsSourceGuard guard(zeroHeavySource);
                em = encryptionBlockOf(opensslKeyOf(bits), id, message, status);
            }
            ASSERT_EQ(QD_OK, status);
            ASSERT_EQ(k, em.size());
            EXPECT_EQ(0x00, em[0]);
            EXPECT_EQ(0x02, em[1]);
            const size_t psLength = k - length - 3;
            for (size_t j = 2; j < 2 + psLength; ++j)
                EXPECT_NE(0, em[j]) << "padding byte " << j;
            EXPECT_EQ(0x00, em[2 + psLength]);
            EXPECT_EQ(message, Bytes(em.begin() + 3 + psLength, em.end()));
        }
    }
}

TEST(quandril_rsa_Encodings, BrokenSystemSourceFailsTheOperation) {
    const Key& key = opensslKeyOf(1024);
    for (QdOsRandomSource source : {failingSource, zeroSource}) {
        OsSourceGuard guard(source);
        for (uint32_t padding : {QD_RSA_PAD_V15_ENCRYPT, QD_RSA_PAD_OAEP, QD_RSA_PAD_PSS}) {
            SCOPED_TRACE(padding);
            Rsa rsa(1054);
            ASSERT_EQ(QD_OK, rsa.setKey(padding, key));
            Bytes out;
            const int status =
                padding == QD_RSA_PAD_PSS ? rsa.sign(sha1({}), out) : rsa.encrypt(counting(9), out);
            // All-zero bytes still make a sound OAEP seed or PSS salt; only v1.5 padding needs non-zero ones.
            if (source == zeroSource && padding != QD_RSA_PAD_V15_ENCRYPT)
                EXPECT_EQ(QD_OK, status);
            else
                EXPECT_EQ(QD_ERR_FAILED, status);
        }
        Rsa rsa(1057);
        Bytes n(64), e(64), d(64);
        if (source == failingSource) {
            EXPECT_EQ(QD_ERR_FAILED, rsa->RSA_genKeypair(rsa.get(), QD_RSA_PAD_OAEP, n.data(), nullptr,
                                                         e.data(), nullptr, d.data(), nullptr));
        }
    }
}

TEST(quandril_rsa_Encodings, SharedGeneratorIsLeftAlone) {
    const Key& key = opensslKeyOf(1024);
    qd_srand(4242);
    const int expected[3] = {qd_rand(), qd_rand(), qd_rand()};
    qd_srand(4242);
    for (uint32_t padding : {QD_RSA_PAD_V15_ENCRYPT, QD_RSA_PAD_OAEP, QD_RSA_PAD_PSS, QD_RSA_PAD_V15_SIGN}) {
        Rsa rsa(1054);
        ASSERT_EQ(QD_OK, rsa.setKey(padding, key));
        Bytes out, back;
        if (padding == QD_RSA_PAD_PSS || padding == QD_RSA_PAD_V15_SIGN) {
            ASSERT_EQ(QD_OK, rsa.sign(sha1({}), out));
            int result;
            ASSERT_EQ(QD_OK, rsa.verify(sha1({}), out, result));
            EXPECT_EQ(QD_OK, result);
        } else {
            ASSERT_EQ(QD_OK, rsa.encrypt(counting(9), out));
            ASSERT_EQ(QD_OK, rsa.decrypt(out, back));
        }
    }
    for (int value : expected)
        EXPECT_EQ(value, qd_rand());
}

TEST(quandril_rsa_Encodings, PssBlockFollowsTheModulusBitLength) {
    // A 1017-bit modulus leaves a 127-byte block: every signature starts with a zero byte.
    const Key& key = opensslKeyOf(1017);
    Rsa rsa(1054);
    ASSERT_EQ(QD_OK, rsa.setKey(QD_RSA_PAD_PSS, key));
    Bytes sig;
    ASSERT_EQ(QD_OK, rsa.sign(sha1(counting(3)), sig));
    Rsa raw(1054);
    ASSERT_EQ(QD_OK, raw.setKey(QD_RSA_PAD_RAW, key));
    Bytes em;
    ASSERT_EQ(QD_OK, raw.encrypt(sig, em));
    em = leftPad(em, 128);
    EXPECT_EQ(0x00, em[0]);
    EXPECT_EQ(0xBC, em[127]);
}

// Contexts reach the heap again only after every byte became 0xCC.
const void* watched = nullptr;
size_t watchedBytes = 0;
bool watchedWiped = false;
void lookAtFreedBlock(const void* block) {
    if (block != watched)
        return;
    const uint8_t* p = static_cast<const uint8_t*>(block);
    watchedWiped = true;
    for (size_t i = 0; i < watchedBytes; ++i)
        watchedWiped = watchedWiped && p[i] == 0xCC;
}

TEST(quandril_rsa_Memory, ContextIsWipedBeforeRelease) {
    const Key& key = opensslKeyOf(512);
    QuandrilContainer* c = create_QuandrilContainer(1057);
    ASSERT_NE(nullptr, c);
    ASSERT_EQ(QD_OK, c->RSA_setKey(c, QD_RSA_PAD_RAW, key.n.data(), 64, key.e.data(), uint32_t(key.e.size()),
                                   key.d.data(), uint32_t(key.d.size())));
    watched = *c->contextBox;
    watchedBytes = sizeof(RsaContext) + 3 * BigNum_blockSize(RsaContext_wordsFor(64));
    watchedWiped = false;
    qd_setFreeObserver(lookAtFreedBlock);
    destroy_QuandrilContainer(c);
    qd_setFreeObserver(nullptr);
    EXPECT_TRUE(watchedWiped);
}

TEST(quandril_rsa_Memory, AllocationFailuresAreReported) {
    const Key& key = opensslKeyOf(512);
    {
        Rsa rsa(1057);
        ASSERT_EQ(QD_OK, rsa.setKey(QD_RSA_PAD_RAW, key));
        Bytes out;
        qd_failAllocation(1);
        EXPECT_EQ(QD_ERR_NO_MEMORY, rsa.encrypt(counting(4), out));
        qd_failAllocation(1);
        EXPECT_EQ(QD_ERR_NO_MEMORY, rsa.sign(counting(4), out));
        qd_failAllocation(0);
    }
    // A container whose context could not be made answers -3002 from every slot.
    qd_failAllocation(3);
    Rsa rsa(1057);
    qd_failAllocation(0);
    ASSERT_NE(nullptr, rsa.get());
    EXPECT_EQ(nullptr, *rsa->contextBox);
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, rsa.setKey(QD_RSA_PAD_OAEP, key));
    Bytes out;
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, rsa.encrypt(counting(4), out));
}

} // namespace
