#include "trisk/TriskApi.h"
#include "trisk/TriskConstants.h"

#include "trisk/dispatch/TriskCipherOps.h"
#include "trisk/dispatch/TriskDigestSignOps.h"
#include "trisk/keys/KeyEntries.h"
#include "trisk/kmm/Kmm.h"
#include "trisk/mapping/TriskMapping.h"
#include "trisk/session/TriskSessions.h"

#include "platform/crt/Stdout.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <string>
#include <vector>

namespace {

typedef std::vector<uint8_t> Bytes;

Bytes pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(seed + i * 13);
    return b;
}

Bytes openssl(const EVP_CIPHER* cipher, bool encrypt, const Bytes& key, const Bytes& in, bool pad) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    Bytes out(in.size() + 32);
    int n = 0, m = 0;
    EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), TRISK_FIXED_IV.data(), encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, pad ? 1 : 0);
    EVP_CipherUpdate(ctx, out.data(), &n, in.data(), int(in.size()));
    EVP_CipherFinal_ex(ctx, out.data() + n, &m);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(size_t(n + m));
    return out;
}

Bytes digest(const EVP_MD* md, const Bytes& in) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(in.data(), in.size(), out, &n, md, nullptr);
    return Bytes(out, out + n);
}

class DispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(TRISK_OK, C_Initialize());
        ASSERT_EQ(TRISK_OK, C_OpenSession(&s));
    }
    void TearDown() override { EXPECT_EQ(TRISK_OK, C_Finalize()); }

    // A symmetric key imported under the cipher mapping given.
    uint32_t cipherKey(uint32_t algorithm, uint32_t mode, uint32_t padding, uint32_t code, uint32_t engine,
                       Bytes key) {
        EXPECT_EQ(TRISK_OK, C_ChangeCryptoMapping(s, 1, algorithm, mode, padding, code, engine));
        EXPECT_EQ(TRISK_OK, C_ChangeEncryptType(s, 0));
        uint32_t id = 0;
        EXPECT_EQ(TRISK_OK, C_UnwrapKey(s, 0, key.data(), uint32_t(key.size()), &id));
        return id;
    }
    uint32_t aes256(const Bytes& key) { return cipherKey(0x10000, 0x2000, 0x2000000, 240, 2, key); }
    int32_t state() { return trisk_findSession(s)->state; }

    uint32_t s = 0;
};

// The scan's road: each data block decrypted as the device's OpenSSL side encrypted it.
TEST_F(DispatchTest, DecryptsWhatOpenSslEncryptedUnderTheFixedInitialValue) {
    Bytes key = pattern(32, 0x42);
    uint32_t k = aes256(key);
    for (size_t length : {0, 1, 15, 16, 17, 31, 32, 33, 47, 48, 63, 100, 1000}) {
        Bytes plain = pattern(length, uint8_t(length));
        Bytes c = openssl(EVP_aes_256_cbc(), true, key, plain, true);
        Bytes out(c.size(), 0xEE);
        uint32_t n = 0;
        ASSERT_EQ(TRISK_OK, C_DecryptInit(s, k)) << length;
        ASSERT_EQ(TRISK_OK, C_Decrypt(s, c.data(), uint32_t(c.size()), out.data(), &n)) << length;
        EXPECT_EQ(length, n);
        EXPECT_EQ(plain, Bytes(out.begin(), out.begin() + n)) << length;
        EXPECT_EQ(TRISK_STATE_DECRYPT_DONE, state()) << length;
    }
}

// Output over the input, as the scan session decrypts its blocks: the same plain text as into
// a buffer of its own, a refused padding the same failure.
TEST_F(DispatchTest, DecryptsInPlace) {
    Bytes key = pattern(32, 0x24);
    uint32_t k = aes256(key);
    for (size_t length : {0, 1, 15, 16, 17, 100, 1000, 65536 - 16, 65536}) {
        Bytes plain = pattern(length, uint8_t(length >> 3));
        Bytes buffer = openssl(EVP_aes_256_cbc(), true, key, plain, true);
        uint32_t n = 0;
        ASSERT_EQ(TRISK_OK, C_DecryptInit(s, k)) << length;
        ASSERT_EQ(TRISK_OK, C_Decrypt(s, buffer.data(), uint32_t(buffer.size()), buffer.data(), &n))
            << length;
        ASSERT_EQ(length, n);
        EXPECT_EQ(plain, Bytes(buffer.begin(), buffer.begin() + n)) << length;
    }
    Bytes plain = pattern(64, 9);
    Bytes unpadded = openssl(EVP_aes_256_cbc(), true, key, plain, false);
    ASSERT_EQ(TRISK_OK, C_DecryptInit(s, k));
    uint32_t n = 0;
    qd_beginStdoutCapture();
    EXPECT_EQ(TRISK_FUNCTION_FAILED, C_Decrypt(s, unpadded.data(), 64, unpadded.data(), &n));
    EXPECT_EQ("QUANDRIL AES Decrypt Final fail!! check error code[-3003]\n", qd_endStdoutCapture());
    EXPECT_EQ(TRISK_STATE_NONE, state());
}

TEST_F(DispatchTest, EncryptsWhatOpenSslDecrypts) {
    Bytes key = pattern(32, 7);
    uint32_t k = aes256(key);
    for (size_t length : {1, 15, 16, 17, 32, 100}) {
        Bytes plain = pattern(length, 3), out(length + 16, 0);
        uint32_t n = 0;
        ASSERT_EQ(TRISK_OK, C_EncryptInit(s, k)) << length;
        ASSERT_EQ(TRISK_OK, C_Encrypt(s, plain.data(), uint32_t(length), out.data(), &n)) << length;
        EXPECT_EQ((length / 16 + 1) * 16, n) << length;
        out.resize(n);
        EXPECT_EQ(openssl(EVP_aes_256_cbc(), true, key, plain, true), out) << length;
        EXPECT_EQ(TRISK_STATE_ENCRYPT_DONE, state());
    }
}

TEST_F(DispatchTest, NewSessionEncryptsWithItsDefaultWord) {
    // AES-128-CBC without padding, no mapping change: the key goes in under the same word.
    Bytes key = pattern(16, 5), plain = pattern(32, 6), out(32);
    uint32_t k = 0, n = 0;
    ASSERT_EQ(TRISK_OK, C_UnwrapKey(s, 0, key.data(), 16, &k));
    ASSERT_EQ(TRISK_OK, C_EncryptInit(s, k));
    ASSERT_EQ(TRISK_OK, C_Encrypt(s, plain.data(), 32, out.data(), &n));
    EXPECT_EQ(openssl(EVP_aes_128_cbc(), true, key, plain, false), out);
}

TEST_F(DispatchTest, KeyOutlivesItsSessionAndAClosedOperationLeavesNothing) {
    Bytes key = pattern(32, 0x11), plain = pattern(20, 1);
    uint32_t k = aes256(key);
    ASSERT_EQ(TRISK_OK, C_DecryptInit(s, k));
    ASSERT_EQ(TRISK_OK, C_CloseSession(s));
    ASSERT_EQ(TRISK_OK, C_OpenSession(&s));
    ASSERT_EQ(TRISK_OK, C_ChangeCryptoMapping(s, 1, 0x10000, 0x2000, 0x2000000, 240, 2));
    Bytes c = openssl(EVP_aes_256_cbc(), true, key, plain, true), out(32);
    uint32_t n = 0;
    ASSERT_EQ(TRISK_OK, C_DecryptInit(s, k));
    ASSERT_EQ(TRISK_OK, C_Decrypt(s, c.data(), uint32_t(c.size()), out.data(), &n));
    EXPECT_EQ(plain, Bytes(out.begin(), out.begin() + n));
}

TEST_F(DispatchTest, OtherWordsAgainstOpenSsl) {
    struct Row {
        const char* id;
        uint32_t mode, padding, code;
        size_t keyBytes, length;
        const EVP_CIPHER* cipher;
    } rows[] = {
        {"AES-128-CBC none", 0x2000, 0x1000000, 192, 16, 48, EVP_aes_128_cbc()},
        {"AES-192-CBC default", 0x2000, 0, 224, 24, 20, EVP_aes_192_cbc()},
        {"AES-256-ECB PKCS", 0x1000, 0x2000000, 240, 32, 33, EVP_aes_256_ecb()},
    };
    for (const Row& r : rows) {
        Bytes key = pattern(r.keyBytes, 1), plain = pattern(r.length, 2);
        uint32_t k = cipherKey(0x10000, r.mode, r.padding, r.code, 2, key);
        bool pad = r.padding != 0x1000000;
        Bytes c(r.length + 16), back(r.length + 16);
        uint32_t n = 0, m = 0;
        ASSERT_EQ(TRISK_OK, C_EncryptInit(s, k)) << r.id;
        ASSERT_EQ(TRISK_OK, C_Encrypt(s, plain.data(), uint32_t(r.length), c.data(), &n)) << r.id;
        c.resize(n);
        EXPECT_EQ(openssl(r.cipher, true, key, plain, pad), c) << r.id;
        ASSERT_EQ(TRISK_OK, C_DecryptInit(s, k)) << r.id;
        ASSERT_EQ(TRISK_OK, C_Decrypt(s, c.data(), n, back.data(), &m)) << r.id;
        EXPECT_EQ(plain, Bytes(back.begin(), back.begin() + m)) << r.id;
    }
}

TEST_F(DispatchTest, DesTripleDesAndRc4RoundTrip) {
    struct Row {
        const char* id;
        uint32_t algorithm, mode, code;
        size_t keyBytes;
    } rows[] = {
        {"DES-CBC", 0x30000, 0x2000, 64, 8},
        {"TDES-CBC", 0x40000, 0x2000, 192, 16},
        {"RC4", 0x50000, 0x1000, 128, 12},
    };
    for (const Row& r : rows) {
        uint32_t k = cipherKey(r.algorithm, r.mode, 0x2000000, r.code, 2, pattern(r.keyBytes, 9));
        Bytes plain = pattern(40, 4), c(64), back(64);
        uint32_t n = 0, m = 0;
        ASSERT_EQ(TRISK_OK, C_EncryptInit(s, k)) << r.id;
        ASSERT_EQ(TRISK_OK, C_Encrypt(s, plain.data(), 40, c.data(), &n)) << r.id;
        EXPECT_NE(plain, Bytes(c.begin(), c.begin() + 40)) << r.id;
        ASSERT_EQ(TRISK_OK, C_DecryptInit(s, k)) << r.id;
        ASSERT_EQ(TRISK_OK, C_Decrypt(s, c.data(), n, back.data(), &m)) << r.id;
        EXPECT_EQ(plain, Bytes(back.begin(), back.begin() + m)) << r.id;
    }
}

TEST_F(DispatchTest, AriaThroughTheLayer) {
    uint32_t k = cipherKey(0x20000, 0x1000, 0, 192, 3, pattern(16, 5));
    Bytes text = pattern(16, 1), c(48), back(48);
    uint32_t n = 0, m = 0;
    ASSERT_EQ(TRISK_OK, C_EncryptInit(s, k));
    ASSERT_EQ(TRISK_OK, C_Encrypt(s, text.data(), 16, c.data(), &n));
    EXPECT_EQ(32u, n);
    ASSERT_EQ(TRISK_OK, C_DecryptInit(s, k));
    ASSERT_EQ(TRISK_OK, C_Decrypt(s, c.data(), n, back.data(), &m));
    EXPECT_EQ(16u, m);
    EXPECT_EQ(text, Bytes(back.begin(), back.begin() + 16));
}

TEST_F(DispatchTest, OperationStatesOfEncryptionAndDecryption) {
    Bytes key = pattern(32, 1);
    uint32_t k = aes256(key);
    Bytes c = openssl(EVP_aes_256_cbc(), true, key, pattern(40, 2), true), out(64);
    uint32_t n = 0;
    EXPECT_EQ(TRISK_OPERATION_NOT_INITIALIZED, C_Decrypt(s, c.data(), 48, out.data(), &n));
    ASSERT_EQ(TRISK_OK, C_DecryptInit(s, k));
    EXPECT_EQ(TRISK_STATE_DECRYPT_INIT, state());
    EXPECT_EQ(TRISK_OPERATION_ACTIVE, C_DecryptInit(s, k));
    EXPECT_EQ(TRISK_OPERATION_ACTIVE, C_EncryptInit(s, k));
    EXPECT_EQ(TRISK_OPERATION_ACTIVE, C_DigestInit(s));
    EXPECT_EQ(TRISK_OPERATION_NOT_INITIALIZED, C_Encrypt(s, c.data(), 48, out.data(), &n));
    // 145 before 416: a wrong state with bad parameters.
    EXPECT_EQ(TRISK_OPERATION_NOT_INITIALIZED, C_Encrypt(s, nullptr, 0, out.data(), &n));
    EXPECT_EQ(TRISK_STATE_DECRYPT_INIT, state());
    // A parameter error in the right state ends the operation.
    EXPECT_EQ(TRISK_INVALID_PARAMETER, C_Decrypt(s, c.data(), 15, out.data(), &n));
    EXPECT_EQ(TRISK_STATE_NONE, state());
    EXPECT_EQ(TRISK_OPERATION_NOT_INITIALIZED, C_Decrypt(s, c.data(), 48, out.data(), &n));
    ASSERT_EQ(TRISK_OK, C_DecryptInit(s, k));
    EXPECT_EQ(TRISK_INVALID_PARAMETER, C_Decrypt(s, c.data(), 48, nullptr, &n));
    ASSERT_EQ(TRISK_OK, C_DecryptInit(s, k));
    EXPECT_EQ(TRISK_OK, C_Decrypt(s, c.data(), 48, out.data(), &n));
    EXPECT_EQ(TRISK_STATE_DECRYPT_DONE, state());
    EXPECT_EQ(TRISK_OK, C_DecryptInit(s, k));
    EXPECT_EQ(TRISK_SESSION_HANDLE_INVALID, C_Decrypt(s + 1, c.data(), 48, out.data(), &n));
}

TEST_F(DispatchTest, FailedDecryptionEndsTheOperationWithItsLine) {
    uint32_t k = aes256(pattern(32, 1));
    Bytes junk(32, 0), out(32);
    uint32_t n = 0;
    ASSERT_EQ(TRISK_OK, C_DecryptInit(s, k));
    qd_beginStdoutCapture();
    EXPECT_EQ(TRISK_FUNCTION_FAILED, C_Decrypt(s, junk.data(), 32, out.data(), &n));
    EXPECT_EQ("QUANDRIL AES Decrypt Final fail!! check error code[-3003]\n", qd_endStdoutCapture());
    EXPECT_EQ(TRISK_STATE_NONE, state());
    EXPECT_EQ(nullptr, trisk_findSession(s)->holder->container);
    EXPECT_EQ(TRISK_OK, C_DecryptInit(s, k));
}

TEST_F(DispatchTest, MultiPartEncryption) {
    Bytes key = pattern(32, 3);
    uint32_t k = aes256(key);
    Bytes a = pattern(32, 1), b = pattern(16, 2), out(64);
    uint32_t n = 0;
    EXPECT_EQ(TRISK_INVALID_PARAMETER, C_EncryptUpdate(s + 9, a.data(), 0, out.data(), &n));
    ASSERT_EQ(TRISK_OK, C_EncryptInit(s, k));
    EXPECT_EQ(TRISK_OPERATION_NOT_INITIALIZED, C_EncryptFinal(s, a.data(), 16, out.data(), &n));
    Bytes all;
    ASSERT_EQ(TRISK_OK, C_EncryptUpdate(s, a.data(), 32, out.data(), &n));
    all.insert(all.end(), out.begin(), out.begin() + n);
    EXPECT_EQ(TRISK_STATE_ENCRYPT_UPDATED, state());
    ASSERT_EQ(TRISK_OK, C_EncryptUpdate(s, b.data(), 16, out.data(), &n));
    all.insert(all.end(), out.begin(), out.begin() + n);
    ASSERT_EQ(TRISK_OK, C_EncryptFinal(s, b.data(), 16, out.data(), &n));
    all.insert(all.end(), out.begin(), out.begin() + n);
    EXPECT_EQ(TRISK_STATE_ENCRYPT_DONE, state());
    Bytes joined = a;
    joined.insert(joined.end(), b.begin(), b.end());
    EXPECT_EQ(openssl(EVP_aes_256_cbc(), true, key, joined, true), all);

    EXPECT_EQ(TRISK_SESSION_HANDLE_INVALID, C_DecryptUpdate(s + 9, nullptr, 0, out.data(), &n));
    ASSERT_EQ(TRISK_OK, C_DecryptInit(s, k));
    // An update refused for its parameters keeps the operation.
    EXPECT_EQ(TRISK_INVALID_PARAMETER, C_DecryptUpdate(s, all.data(), 15, out.data(), &n));
    EXPECT_EQ(TRISK_STATE_DECRYPT_INIT, state());
}

TEST_F(DispatchTest, KeyChecksOfTheInit) {
    // A key shorter than the cipher word's length reaches the entry's length check.
    uint32_t short16 = cipherKey(0x10000, 0x2000, 0x2000000, 192, 2, pattern(16, 1));
    ASSERT_EQ(TRISK_OK, C_ChangeCryptoMapping(s, 1, 0x10000, 0x2000, 0x2000000, 240, 2));
    qd_beginStdoutCapture();
    EXPECT_EQ(TRISK_KEY_INVALID, C_DecryptInit(s, short16));
    EXPECT_EQ("Key Invalid. can't init operation.\n", qd_endStdoutCapture());
    EXPECT_EQ(TRISK_STATE_NONE, state());
    // A key longer than the word's length does not fit the key buffer.
    uint32_t long32 = aes256(pattern(32, 1));
    ASSERT_EQ(TRISK_OK, C_ChangeCryptoMapping(s, 1, 0x10000, 0x2000, 0x2000000, 192, 2));
    EXPECT_EQ(TRISK_KEY_INVALID, C_DecryptInit(s, long32));
    qd_beginStdoutCapture();
    EXPECT_EQ(TRISK_KMM_INVALID, C_EncryptInit(s, 0x12345));
    EXPECT_EQ("Key ID or Algorithm Invaild \n", qd_endStdoutCapture());
    EXPECT_EQ(TRISK_STATE_NONE, state());
    EXPECT_EQ(0x12345u, trisk_findSession(s)->currentKey);
}

TEST_F(DispatchTest, EngineChangedAfterTheInit) {
    uint32_t k = aes256(pattern(32, 1));
    Bytes in(32), out(48);
    uint32_t n = 0;
    ASSERT_EQ(TRISK_OK, C_EncryptInit(s, k));
    ASSERT_EQ(TRISK_OK, C_ChangeCryptoMapping(s, 1, 0x10000, 0x2000, 0x2000000, 240, 0));
    EXPECT_EQ(TRISK_ENGINE_INVALID, C_EncryptUpdate(s, in.data(), 32, out.data(), &n));
    EXPECT_EQ(TRISK_STATE_ENCRYPT_INIT, state());
}

TEST_F(DispatchTest, AsymmetricPathNeedsRsa) {
    ASSERT_EQ(TRISK_OK, C_ChangeCryptoMapping(s, 0, 0x90000, 0, 0, 208, 2));
    ASSERT_EQ(TRISK_OK, C_ChangeEncryptType(s, 1));
    EXPECT_EQ(TRISK_ALGORITHM_INVALID, C_EncryptInit(s, 1));
    EXPECT_EQ(TRISK_ALGORITHM_INVALID, C_DecryptInit(s, 1));
    EXPECT_EQ(TRISK_STATE_NONE, state());
}

// RSA keys come from OpenSSL straight into the key manager, so both sides hold the same pair.
TEST_F(DispatchTest, RsaPathAgainstOpenSslOaep) {
    EVP_PKEY* pkey = EVP_RSA_gen(1024);
    ASSERT_NE(nullptr, pkey);
    TRISK_RSA_KEY record{};
    const char* names[3] = {OSSL_PKEY_PARAM_RSA_N, OSSL_PKEY_PARAM_RSA_E, OSSL_PKEY_PARAM_RSA_D};
    TRISK_KEY_NUMBER* fields[3] = {&record.n, &record.e, &record.d};
    for (int i = 0; i < 3; ++i) {
        BIGNUM* bn = nullptr;
        ASSERT_EQ(1, EVP_PKEY_get_bn_param(pkey, names[i], &bn));
        fields[i]->length = uint32_t(BN_bn2bin(bn, fields[i]->value));
        BN_clear_free(bn);
    }
    record.typeAndFlags = TRISK_CLASS_RSA_PAIR;
    uint32_t k = 0;
    ASSERT_EQ(KMM_OK, KMM_storeKey(s, trisk_keyStore(), TRISK_CLASS_RSA_PAIR, &record, &k));
    ASSERT_EQ(TRISK_OK, C_ChangeCryptoMapping(s, 0, 0x60000, 0, 0x3000000, 272, 2));

    Bytes msg = pattern(32, 9), c(128), back(128);
    uint32_t n = 0;
    ASSERT_EQ(TRISK_OK, C_ChangeEncryptType(s, 1));
    ASSERT_EQ(TRISK_OK, C_EncryptInit(s, k));
    ASSERT_EQ(TRISK_OK, C_Encrypt(s, msg.data(), 32, c.data(), &n));
    // The container drops leading zero bytes of the ciphertext.
    EXPECT_LE(n, 128u);
    EXPECT_GE(n, 120u);
    EXPECT_EQ(TRISK_STATE_ENCRYPT_DONE, state());
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(pkey, nullptr);
    ASSERT_EQ(1, EVP_PKEY_decrypt_init(ctx));
    ASSERT_EQ(1, EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING));
    size_t plainLength = back.size();
    ASSERT_EQ(1, EVP_PKEY_decrypt(ctx, back.data(), &plainLength, c.data(), n));
    EXPECT_EQ(msg, Bytes(back.begin(), back.begin() + plainLength));
    EVP_PKEY_CTX_free(ctx);

    ctx = EVP_PKEY_CTX_new(pkey, nullptr);
    ASSERT_EQ(1, EVP_PKEY_encrypt_init(ctx));
    ASSERT_EQ(1, EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING));
    size_t cipherLength = c.size();
    ASSERT_EQ(1, EVP_PKEY_encrypt(ctx, c.data(), &cipherLength, msg.data(), msg.size()));
    EVP_PKEY_CTX_free(ctx);
    ASSERT_EQ(TRISK_OK, C_ChangeEncryptType(s, 2));
    ASSERT_EQ(TRISK_OK, C_DecryptInit(s, k));
    ASSERT_EQ(TRISK_OK, C_Decrypt(s, c.data(), uint32_t(cipherLength), back.data(), &n));
    EXPECT_EQ(msg, Bytes(back.begin(), back.begin() + n));
    EXPECT_EQ(TRISK_STATE_DECRYPT_DONE, state());
    EVP_PKEY_free(pkey);

    // An RSA step on a key of another family is refused by the key read.
    uint32_t aes = cipherKey(0x10000, 0x2000, 0x2000000, 240, 2, pattern(32, 1));
    ASSERT_EQ(TRISK_OK, C_ChangeEncryptType(s, 1));
    qd_beginStdoutCapture();
    EXPECT_EQ(TRISK_KMM_INVALID, C_EncryptInit(s, aes));
    EXPECT_EQ("Key ID Invaild \n", qd_endStdoutCapture());
}

TEST_F(DispatchTest, DigestsOfBothFamilies) {
    Bytes msg = pattern(150, 8), out(20);
    uint32_t n = 0;
    // The default digest word is SHA-1.
    ASSERT_EQ(TRISK_OK, C_DigestInit(s));
    ASSERT_EQ(TRISK_OK, C_Digest(s, msg.data(), 150, out.data(), &n));
    EXPECT_EQ(20u, n);
    EXPECT_EQ(digest(EVP_sha1(), msg), out);
    EXPECT_EQ(TRISK_STATE_DIGEST_DONE, state());

    ASSERT_EQ(TRISK_OK, C_ChangeCryptoMapping(s, 2, 0xA0000, 0, 0, 0, 2));
    ASSERT_EQ(TRISK_OK, C_DigestInit(s));
    ASSERT_EQ(TRISK_OK, C_DigestUpdate(s, msg.data(), 70));
    EXPECT_EQ(TRISK_STATE_DIGEST_UPDATED, state());
    ASSERT_EQ(TRISK_OK, C_DigestUpdate(s, msg.data() + 70, 80));
    EXPECT_EQ(TRISK_OPERATION_NOT_INITIALIZED, C_Digest(s, msg.data(), 1, out.data(), &n));
    EXPECT_EQ(TRISK_OPERATION_NOT_INITIALIZED, C_DigestUpdateEmpty(s));
    ASSERT_EQ(TRISK_OK, C_DigestFinal(s, out.data(), &n));
    EXPECT_EQ(16u, n);
    EXPECT_EQ(digest(EVP_md5(), msg), Bytes(out.begin(), out.begin() + 16));

    ASSERT_EQ(TRISK_OK, C_DigestInit(s));
    ASSERT_EQ(TRISK_OK, C_DigestUpdateEmpty(s));
    ASSERT_EQ(TRISK_OK, C_DigestFinal(s, out.data(), &n));
    EXPECT_EQ(digest(EVP_md5(), Bytes()), Bytes(out.begin(), out.begin() + 16));
    EXPECT_EQ(TRISK_OPERATION_NOT_INITIALIZED, C_DigestFinal(s, out.data(), &n));
    EXPECT_EQ(TRISK_INVALID_PARAMETER, C_DigestFinal(s + 5, nullptr, &n));
}

TEST_F(DispatchTest, DigestWordWithoutADigestFamily) {
    // Only a digest word can name the family; a changed engine is refused by the entry.
    ASSERT_EQ(TRISK_OK, C_ChangeCryptoMapping(s, 2, 0xB0000, 0, 0, 0, 0));
    EXPECT_EQ(TRISK_ENGINE_INVALID, C_DigestInit(s));
    ASSERT_EQ(TRISK_OK, C_ChangeCryptoMapping(s, 2, 0xC0000, 0, 0, 0, 2));
    EXPECT_EQ(TRISK_ALGORITHM_INVALID, C_DigestInit(s));
    EXPECT_EQ(TRISK_STATE_NONE, state());
}

class SignatureTest : public DispatchTest {
protected:
    void SetUp() override {
        DispatchTest::SetUp();
        ASSERT_EQ(TRISK_OK, C_ChangeCryptoMapping(s, 0, 0x80000, 0, 0, 208, 2));
        ASSERT_EQ(TRISK_OK, C_ChangeCryptoMapping(s, 3, 0x80000, 0, 0, 208, 2));
        ASSERT_EQ(TRISK_OK, C_ChangeCryptoMapping(s, 4, 0x80000, 0, 0, 208, 2));
        ASSERT_EQ(TRISK_OK, C_GenerateKeyPair(s, &key));
    }
    uint32_t key = 0;
};

TEST_F(SignatureTest, EcdsaSignAndVerify) {
    Bytes msg = pattern(77, 1), sig(64, 0);
    uint32_t n = 0;
    ASSERT_EQ(TRISK_OK, C_SignInit(s, key));
    EXPECT_EQ(TRISK_STATE_SIGN_INIT, state());
    ASSERT_EQ(TRISK_OK, C_Sign(s, msg.data(), 77, sig.data(), &n));
    EXPECT_EQ(40u, n);
    EXPECT_EQ(TRISK_STATE_SIGN_DONE, state());
    ASSERT_EQ(TRISK_OK, C_VerifyInit(s, key));
    EXPECT_EQ(TRISK_OK, C_Verify(s, msg.data(), 77, sig.data(), n));
    EXPECT_EQ(TRISK_STATE_VERIFY_DONE, state());

    // Multi-part over the same message gives a signature that verifies too.
    Bytes sig2(64, 0);
    uint32_t n2 = 0;
    ASSERT_EQ(TRISK_OK, C_SignInit(s, key));
    ASSERT_EQ(TRISK_OK, C_SignUpdate(s, msg.data(), 30));
    EXPECT_EQ(TRISK_STATE_SIGN_UPDATED, state());
    ASSERT_EQ(TRISK_OK, C_SignUpdate(s, msg.data() + 30, 47));
    ASSERT_EQ(TRISK_OK, C_SignFinal(s, sig2.data(), &n2));
    ASSERT_EQ(TRISK_OK, C_VerifyInit(s, key));
    ASSERT_EQ(TRISK_OK, C_VerifyUpdate(s, msg.data(), 77));
    EXPECT_EQ(TRISK_STATE_VERIFY_UPDATED, state());
    EXPECT_EQ(TRISK_OK, C_VerifyFinal(s, sig2.data(), n2));
}

TEST_F(SignatureTest, WrongSignatureGivesTheCheckFailure) {
    Bytes msg = pattern(20, 1), sig(64, 0);
    uint32_t n = 0;
    ASSERT_EQ(TRISK_OK, C_SignInit(s, key));
    ASSERT_EQ(TRISK_OK, C_Sign(s, msg.data(), 20, sig.data(), &n));
    sig[10] ^= 0x01;
    ASSERT_EQ(TRISK_OK, C_VerifyInit(s, key));
    ASSERT_EQ(TRISK_OK, C_VerifyUpdate(s, msg.data(), 20));
    qd_beginStdoutCapture();
    EXPECT_EQ(TRISK_FUNCTION_FAILED, C_VerifyFinal(s, sig.data(), n));
    EXPECT_EQ(0u, qd_endStdoutCapture().find("QUANDRIL ECDSA Verify fail!! check error code["));
    EXPECT_EQ(TRISK_STATE_NONE, state());
    EXPECT_EQ(TRISK_OK, C_VerifyInit(s, key));
}

TEST_F(SignatureTest, StatesAndRefusals) {
    Bytes msg = pattern(20, 1), sig(64, 0);
    uint32_t n = 0;
    EXPECT_EQ(TRISK_OPERATION_NOT_INITIALIZED, C_Sign(s, msg.data(), 20, sig.data(), &n));
    EXPECT_EQ(TRISK_OPERATION_NOT_INITIALIZED, C_SignFinal(s, sig.data(), &n));
    EXPECT_EQ(TRISK_INVALID_PARAMETER, C_Sign(s + 3, nullptr, 20, sig.data(), &n));
    ASSERT_EQ(TRISK_OK, C_SignInit(s, key));
    EXPECT_EQ(TRISK_OPERATION_ACTIVE, C_VerifyInit(s, key));
    EXPECT_EQ(TRISK_OPERATION_NOT_INITIALIZED, C_SignFinal(s, sig.data(), &n));
    EXPECT_EQ(TRISK_OPERATION_NOT_INITIALIZED, C_VerifyUpdate(s, msg.data(), 20));
    ASSERT_EQ(TRISK_OK, C_Sign(s, msg.data(), 20, sig.data(), &n));
    // An EC signature over an MD5 digest is refused at the init.
    ASSERT_EQ(TRISK_OK, C_ChangeCryptoMapping(s, 2, 0xA0000, 0, 0, 0, 2));
    EXPECT_EQ(TRISK_ALGORITHM_INVALID, C_SignInit(s, key));
    EXPECT_EQ(TRISK_ALGORITHM_INVALID, C_VerifyInit(s, key));
    EXPECT_EQ(TRISK_STATE_SIGN_DONE, state());
}

} // namespace
