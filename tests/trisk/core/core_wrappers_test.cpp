#include "trisk/TriskConstants.h"
#include "trisk/core/CoreAsymmetric.h"
#include "trisk/core/CoreBlockCipher.h"
#include "trisk/core/CoreHash.h"
#include "trisk/core/CoreStream.h"

#include "platform/crt/Stdout.h"
#include "quandril/ec/EcCurveTable.h"
#include "tests/quandril/ec/JsonReader.h"
#include "tests/quandril/support/VectorFolder.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/core_names.h>
#include <openssl/bn.h>
#include <openssl/rsa.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

typedef std::vector<uint8_t> Bytes;

Bytes pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(seed + i * 7);
    return b;
}

Bytes openssl(const EVP_CIPHER* cipher, bool encrypt, const Bytes& key, const uint8_t* iv, const Bytes& in,
              bool pad) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    Bytes out(in.size() + 32);
    int n = 0, m = 0;
    EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), iv, encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, pad ? 1 : 0);
    EVP_CipherUpdate(ctx, out.data(), &n, in.data(), int(in.size()));
    EVP_CipherFinal_ex(ctx, out.data() + n, &m);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(size_t(n + m));
    return out;
}

struct Op {
    TRISK_OP_PARAMS params{};
    TRISK_AUX_BLOCK aux{};
    TRISK_CONTAINER_HOLDER holder{nullptr, &aux};
    Op(uint32_t mode, uint32_t padding) {
        params.symmetricMode = mode;
        params.symmetricPadding = padding;
        params.initialValue = TRISK_FIXED_IV.data();
    }
    ~Op() {
        core_releaseContainer(&holder);
        core_ariaFinal(&aux);
    }
    // init, run, final; the first failure.
    TRISK_RV crypt(TriskBlockFamily f, const Bytes& key, const Bytes& in, Bytes* out, uint32_t direction) {
        out->assign(in.size() + 32, 0);
        uint32_t n = 0;
        TRISK_RV rv = core_blockInit(f, &params, &holder, key.data(), uint32_t(key.size()), direction);
        if (rv == TRISK_OK)
            rv = core_blockRun(f, &params, holder.container, in.data(), uint32_t(in.size()), out->data(), &n,
                               direction);
        if (rv == TRISK_OK)
            rv = core_blockFinal(f, &params, &holder, in.data(), uint32_t(in.size()), out->data(), &n,
                                 direction);
        out->resize(rv == TRISK_OK ? n : 0);
        return rv;
    }
};

TEST(CoreBlockCipherTest, AesAgainstOpenSsl) {
    struct Row {
        size_t keyBytes;
        uint32_t mode, padding;
        size_t length;
        const EVP_CIPHER* cipher;
    } rows[] = {
        {16, TRISK_MODE_CBC, TRISK_PAD_PKCS, 0, EVP_aes_128_cbc()},
        {16, TRISK_MODE_CBC, TRISK_PAD_PKCS, 31, EVP_aes_128_cbc()},
        {24, TRISK_MODE_CBC, TRISK_PAD_DEFAULT, 16, EVP_aes_192_cbc()},
        {32, TRISK_MODE_CBC, TRISK_PAD_PKCS, 1, EVP_aes_256_cbc()},
        {32, TRISK_MODE_CBC, TRISK_PAD_PKCS, 48, EVP_aes_256_cbc()},
        {32, TRISK_MODE_CBC, TRISK_PAD_NONE, 64, EVP_aes_256_cbc()},
        {32, TRISK_MODE_ECB, TRISK_PAD_NONE, 32, EVP_aes_256_ecb()},
        {16, TRISK_MODE_ECB, TRISK_PAD_PKCS, 20, EVP_aes_128_ecb()},
    };
    for (const Row& r : rows) {
        std::string id = std::to_string(r.keyBytes) + "/" + std::to_string(r.mode) + "/" +
                         std::to_string(r.padding) + "/" + std::to_string(r.length);
        Bytes key = pattern(r.keyBytes, 3), plain = pattern(r.length, 9), cipherText, back;
        bool pad = r.padding != TRISK_PAD_NONE;
        {
            Op op(r.mode, r.padding);
            ASSERT_EQ(TRISK_OK, op.crypt(TRISK_BLOCK_AES, key, plain, &cipherText, TRISK_DIRECTION_ENCRYPT))
                << id;
            EXPECT_EQ(nullptr, op.holder.container) << id;
        }
        EXPECT_EQ(openssl(r.cipher, true, key, TRISK_FIXED_IV.data(), plain, pad), cipherText) << id;
        Op op(r.mode, r.padding);
        ASSERT_EQ(TRISK_OK, op.crypt(TRISK_BLOCK_AES, key, cipherText, &back, TRISK_DIRECTION_DECRYPT)) << id;
        EXPECT_EQ(plain, back) << id;
    }
}

Bytes fromHex(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The data-block cipher in both directions over the published AES-CBC-PKCS#5 cases, each with
// its own initial value; every invalid case (bad padding, no padding, bad length) must fail.
TEST(CoreBlockCipherTest, WycheproofAesCbcPkcs5) {
    const std::string path = vectors::path("wycheproof/aes_cbc_pkcs5_test.json");
    std::ifstream file(path);
    if (path.empty())
        QX_VECTORS_MISSING() << "wycheproof/aes_cbc_pkcs5_test.json";
    std::stringstream text;
    text << file.rdbuf();
    JsonValue root;
    ASSERT_TRUE(JsonReader(text.str()).parse(root));
    int valid = 0, invalid = 0;
    for (const JsonValue& group : root["testGroups"].items) {
        for (const JsonValue& t : group["tests"].items) {
            std::string id = "tcId " + std::to_string(int(t["tcId"].number));
            Bytes key = fromHex(t["key"].text), iv = fromHex(t["iv"].text);
            Bytes msg = fromHex(t["msg"].text), ct = fromHex(t["ct"].text), out;
            Op dec(TRISK_MODE_CBC, TRISK_PAD_PKCS);
            dec.params.initialValue = iv.data();
            qd_beginStdoutCapture();
            TRISK_RV rv = dec.crypt(TRISK_BLOCK_AES, key, ct, &out, TRISK_DIRECTION_DECRYPT);
            qd_endStdoutCapture();
            if (t["result"].text == "valid") {
                ++valid;
                EXPECT_EQ(TRISK_OK, rv) << id;
                EXPECT_EQ(msg, out) << id;
                Op enc(TRISK_MODE_CBC, TRISK_PAD_PKCS);
                enc.params.initialValue = iv.data();
                ASSERT_EQ(TRISK_OK, enc.crypt(TRISK_BLOCK_AES, key, msg, &out, TRISK_DIRECTION_ENCRYPT))
                    << id;
                EXPECT_EQ(ct, out) << id;
            } else {
                ++invalid;
                EXPECT_NE(TRISK_OK, rv) << id;
            }
        }
    }
    EXPECT_GT(valid, 0);
    EXPECT_GT(invalid, 0);
}

TEST(CoreBlockCipherTest, StreamModesRoundTrip) {
    for (uint32_t mode : {TRISK_MODE_CFB, TRISK_MODE_OFB, TRISK_MODE_CTR}) {
        for (TriskBlockFamily f : {TRISK_BLOCK_AES, TRISK_BLOCK_DES, TRISK_BLOCK_TDES}) {
            Bytes key = pattern(f == TRISK_BLOCK_AES ? 32 : f == TRISK_BLOCK_DES ? 8 : 16, 1);
            Bytes plain = pattern(40, 5), c, back;
            Op e(mode, TRISK_PAD_PKCS), d(mode, TRISK_PAD_PKCS);
            ASSERT_EQ(TRISK_OK, e.crypt(f, key, plain, &c, TRISK_DIRECTION_ENCRYPT)) << mode << " " << f;
            ASSERT_EQ(TRISK_OK, d.crypt(f, key, c, &back, TRISK_DIRECTION_DECRYPT)) << mode << " " << f;
            EXPECT_EQ(plain, back) << mode << " " << f;
        }
    }
}

TEST(CoreBlockCipherTest, DecryptRunHoldsTheLastBlockBackForTheFinal) {
    Bytes key = pattern(32, 1), plain = pattern(40, 2);
    Bytes c = openssl(EVP_aes_256_cbc(), true, key, TRISK_FIXED_IV.data(), plain, true);
    ASSERT_EQ(48u, c.size());
    Op op(TRISK_MODE_CBC, TRISK_PAD_PKCS);
    Bytes out(64);
    uint32_t n = 99;
    ASSERT_EQ(TRISK_OK, core_blockInit(TRISK_BLOCK_AES, &op.params, &op.holder, key.data(), 32, 2));
    ASSERT_EQ(TRISK_OK, core_blockRun(TRISK_BLOCK_AES, &op.params, op.holder.container, c.data(), 48,
                                      out.data(), &n, 2));
    EXPECT_EQ(32u, n);
    // The final adds only the unpadded count of the last block.
    ASSERT_EQ(TRISK_OK,
              core_blockFinal(TRISK_BLOCK_AES, &op.params, &op.holder, c.data(), 48, out.data(), &n, 2));
    EXPECT_EQ(40u, n);
    EXPECT_EQ(plain, Bytes(out.begin(), out.begin() + 40));

    Op shortOp(TRISK_MODE_CBC, TRISK_PAD_PKCS);
    ASSERT_EQ(TRISK_OK, core_blockInit(TRISK_BLOCK_AES, &shortOp.params, &shortOp.holder, key.data(), 32, 2));
    qd_beginStdoutCapture();
    EXPECT_EQ(TRISK_FUNCTION_FAILED, core_blockRun(TRISK_BLOCK_AES, &shortOp.params, shortOp.holder.container,
                                                   c.data(), 8, out.data(), &n, 2));
    EXPECT_EQ("", qd_endStdoutCapture());
}

TEST(CoreBlockCipherTest, UnpaddedDecryptFinalCountsTheBlockTheCoreWrote) {
    Bytes key = pattern(32, 1), plain = pattern(32, 2);
    Bytes c = openssl(EVP_aes_256_cbc(), true, key, TRISK_FIXED_IV.data(), plain, false);
    Op op(TRISK_MODE_CBC, TRISK_PAD_NONE);
    Bytes out;
    ASSERT_EQ(TRISK_OK, op.crypt(TRISK_BLOCK_AES, key, c, &out, TRISK_DIRECTION_DECRYPT));
    EXPECT_EQ(plain, out);
}

TEST(CoreBlockCipherTest, PrintedLinesOfEachFamily) {
    struct Row {
        TriskBlockFamily family;
        size_t keyBytes;
        uint32_t direction;
        const char* step; // "len" misaligned run, "init" null key, "final" bad padding
        TRISK_RV rv;
        const char* line;
    } rows[] = {
        {TRISK_BLOCK_AES, 32, 1, "len", 7, "Invalid input length. Check Padding. \n "},
        {TRISK_BLOCK_DES, 8, 1, "len", 7, "Invalid input length. Check Padding. \n"},
        {TRISK_BLOCK_TDES, 16, 2, "len", 7, "Invalid input length. Check Padding.\n "},
        {TRISK_BLOCK_AES, 32, 1, "init", 5, "QUANDRIL AES Encrypt Init fail!! check error code[-3002]\n"},
        {TRISK_BLOCK_AES, 16, 2, "init", 5, "QUANDRIL AES Decrypt Init fail!! check error code[-3002]\n"},
        {TRISK_BLOCK_DES, 8, 1, "init", 5, "QUANDRIL DES Encrypt Init fail!! check error code[fffff446]\n"},
        {TRISK_BLOCK_DES, 8, 2, "init", 5, "QUANDRIL DES Decrypt Init fail!! check error code[-3002]\n"},
        {TRISK_BLOCK_TDES, 16, 1, "init", 5, "QUANDRIL TDES Encrypt Init fail!! check error code[-3002]\n"},
        {TRISK_BLOCK_AES, 32, 2, "final", 5, "QUANDRIL AES Decrypt Final fail!! check error code[-3003]\n"},
        {TRISK_BLOCK_DES, 8, 2, "final", 5, "QUANDRIL DES Decrypt Final fail!! check error code[fffff445]\n"},
        {TRISK_BLOCK_TDES, 16, 2, "final", 5, "QUANDRIL TDES Decrypt Final fail!! check error code[-3003]\n"},
    };
    for (const Row& r : rows) {
        std::string id = std::to_string(r.family) + " " + r.step + " " + std::to_string(r.direction);
        std::string step = r.step;
        Op op(TRISK_MODE_CBC, step == "len" ? TRISK_PAD_NONE : TRISK_PAD_PKCS);
        Bytes key = pattern(r.keyBytes, 4);
        // A block of zeros decrypts to a last byte that is no valid padding for this key.
        Bytes in(step == "len" ? 20 : 16, 0);
        Bytes out(64);
        uint32_t n = 0;
        qd_beginStdoutCapture();
        TRISK_RV rv = core_blockInit(r.family, &op.params, &op.holder, step == "init" ? nullptr : key.data(),
                                     uint32_t(key.size()), r.direction);
        if (rv == TRISK_OK)
            rv = core_blockRun(r.family, &op.params, op.holder.container, in.data(), uint32_t(in.size()),
                               out.data(), &n, r.direction);
        if (rv == TRISK_OK)
            rv = core_blockFinal(r.family, &op.params, &op.holder, in.data(), uint32_t(in.size()), out.data(),
                                 &n, r.direction);
        std::string printed = qd_endStdoutCapture();
        EXPECT_EQ(r.rv, rv) << id;
        EXPECT_EQ(r.line, printed) << id;
        if (step == "final") {
            EXPECT_NE(nullptr, op.holder.container) << id << ": a failed final leaves the container";
        }
    }
}

TEST(CoreBlockCipherTest, UnlistedModeAnswers10AfterTheContainerIsMade) {
    Op op(0x6000, TRISK_PAD_PKCS);
    Bytes key = pattern(8, 1);
    EXPECT_EQ(TRISK_MODE_INVALID, core_blockInit(TRISK_BLOCK_DES, &op.params, &op.holder, key.data(), 8, 1));
    EXPECT_NE(nullptr, op.holder.container);
}

TEST(CoreBlockCipherTest, OtherDirectionRunsNoSlot) {
    Op op(TRISK_MODE_CBC, TRISK_PAD_PKCS);
    Bytes key = pattern(16, 1), in(16), out(32);
    uint32_t n = 7;
    EXPECT_EQ(TRISK_OK, core_blockInit(TRISK_BLOCK_AES, &op.params, &op.holder, key.data(), 16, 0));
    EXPECT_EQ(nullptr, op.holder.container);
    EXPECT_EQ(TRISK_OK, core_blockInit(TRISK_BLOCK_AES, &op.params, &op.holder, key.data(), 16, 1));
    EXPECT_EQ(TRISK_OK, core_blockRun(TRISK_BLOCK_AES, &op.params, op.holder.container, in.data(), 16,
                                      out.data(), &n, 3));
    EXPECT_EQ(7u, n);
    EXPECT_EQ(TRISK_OK,
              core_blockFinal(TRISK_BLOCK_AES, &op.params, &op.holder, in.data(), 16, out.data(), &n, 3));
    EXPECT_EQ(nullptr, op.holder.container);
}

TEST(CoreAriaTest, EncryptCoversTheTerminatorAndDecryptStopsAtIt) {
    const EVP_CIPHER* ecb = EVP_CIPHER_fetch(nullptr, "ARIA-128-ECB", nullptr);
    if (ecb == nullptr)
        GTEST_SKIP() << "OpenSSL has no ARIA-128-ECB here";
    Bytes key = pattern(16, 8), text = pattern(16, 1);
    TRISK_OP_PARAMS params{};
    TRISK_AUX_BLOCK enc{}, dec{};
    Bytes out(48, 0xEE), back(48, 0xEE);
    uint32_t n = 0, m = 0;
    ASSERT_EQ(TRISK_OK, core_ariaInit(&params, &enc, key.data(), 16, 1));
    EXPECT_EQ(12u, enc.rounds);
    ASSERT_EQ(TRISK_OK, core_ariaRun(&params, &enc, text.data(), 16, out.data(), &n, 1));
    EXPECT_EQ(32u, n);
    Bytes expected = openssl(ecb, true, key, nullptr, text, false);
    expected = Bytes(expected.begin(), expected.begin() + 16);
    Bytes zeros = openssl(ecb, true, key, nullptr, Bytes(16, 0), false);
    expected.insert(expected.end(), zeros.begin(), zeros.begin() + 16);
    EXPECT_EQ(expected, Bytes(out.begin(), out.begin() + 32));
    EXPECT_EQ(0xEE, out[32]);
    ASSERT_EQ(TRISK_OK, core_ariaInit(&params, &dec, key.data(), 16, 2));
    ASSERT_EQ(TRISK_OK, core_ariaRun(&params, &dec, out.data(), 32, back.data(), &m, 2));
    EXPECT_EQ(16u, m);
    EXPECT_EQ(text, Bytes(back.begin(), back.begin() + 16));
    EXPECT_EQ(TRISK_OK, core_ariaFinal(&enc));
    EXPECT_EQ(nullptr, enc.roundKeys);
    core_ariaFinal(&dec);
    EVP_CIPHER_free(const_cast<EVP_CIPHER*>(ecb));
}

TEST(CoreAriaTest, KeyLengthWithoutASchedule) {
    TRISK_OP_PARAMS params{};
    TRISK_AUX_BLOCK aux{};
    Bytes key = pattern(20, 1);
    EXPECT_EQ(TRISK_FUNCTION_FAILED, core_ariaInit(&params, &aux, key.data(), 20, 1));
    core_ariaFinal(&aux);
}

TEST(CoreHashTest, DigestsAgainstOpenSsl) {
    Bytes msg = pattern(100, 3);
    struct Row {
        TriskHashFamily family;
        const EVP_MD* md;
        uint32_t length;
    } rows[] = {{TRISK_HASH_MD5, EVP_md5(), 16}, {TRISK_HASH_SHA1, EVP_sha1(), 20}};
    for (const Row& r : rows) {
        TRISK_CONTAINER_HOLDER holder{nullptr, nullptr};
        Bytes out(20, 0);
        uint32_t n = 0;
        ASSERT_EQ(TRISK_OK, core_hashInit(r.family, &holder));
        ASSERT_EQ(TRISK_OK, core_hashUpdate(r.family, holder.container, msg.data(), 60));
        ASSERT_EQ(TRISK_OK, core_hashUpdate(r.family, holder.container, msg.data() + 60, 40));
        ASSERT_EQ(TRISK_OK, core_hashFinal(r.family, &holder, out.data(), &n));
        EXPECT_EQ(r.length, n);
        EXPECT_EQ(nullptr, holder.container);
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int mdLen = 0;
        EVP_Digest(msg.data(), msg.size(), md, &mdLen, r.md, nullptr);
        EXPECT_EQ(Bytes(md, md + mdLen), Bytes(out.begin(), out.begin() + n)) << r.length;
    }
}

TEST(CoreHashTest, PrintedLinesOfFailedSlots) {
    struct Row {
        TriskHashFamily family;
        bool failUpdate; // else the final
        const char* line;
    } rows[] = {
        {TRISK_HASH_MD5, true, "QUANDRIL MD5 Update fail!! check error code[-3002]\n"},
        {TRISK_HASH_SHA1, true, "QUANDRIL SHA1 Update fail!! check error code[-3002]\n"},
        {TRISK_HASH_MD5, false, "QUANDRIL MD5 Final fail!! check error code[-3002]\n"},
        {TRISK_HASH_SHA1, false, "QUANDRIL SHA1 Final fail!! check error code[-3002]\n"},
    };
    for (const Row& r : rows) {
        TRISK_CONTAINER_HOLDER holder{nullptr, nullptr};
        ASSERT_EQ(TRISK_OK, core_hashInit(r.family, &holder));
        uint32_t n = 0;
        qd_beginStdoutCapture();
        TRISK_RV rv = r.failUpdate ? core_hashUpdate(r.family, holder.container, nullptr, 5)
                                   : core_hashFinal(r.family, &holder, nullptr, &n);
        EXPECT_EQ(r.line, qd_endStdoutCapture());
        EXPECT_EQ(TRISK_FUNCTION_FAILED, rv) << r.line;
        if (!r.failUpdate) {
            // The length is set whatever the status; the container stays for the caller to end.
            EXPECT_EQ(r.family == TRISK_HASH_MD5 ? 16u : 20u, n);
            EXPECT_NE(nullptr, holder.container);
        }
        core_releaseContainer(&holder);
    }
}

TEST(CoreRc4Test, RoundTripAndPrintedLines) {
    TRISK_OP_PARAMS params{};
    TRISK_CONTAINER_HOLDER a{nullptr, nullptr}, b{nullptr, nullptr}, c{nullptr, nullptr};
    Bytes key = pattern(12, 3), text = pattern(30, 1), out(30), back(30);
    uint32_t n = 0;
    ASSERT_EQ(TRISK_OK, core_rc4Init(&params, &a, key.data(), 12));
    ASSERT_EQ(TRISK_OK, core_rc4Run(&params, a.container, text.data(), 30, out.data(), &n));
    EXPECT_EQ(30u, n);
    ASSERT_EQ(TRISK_OK, core_rc4Init(&params, &b, key.data(), 12));
    ASSERT_EQ(TRISK_OK, core_rc4Run(&params, b.container, out.data(), 30, back.data(), &n));
    EXPECT_EQ(text, back);
    EXPECT_EQ(TRISK_OK, core_rc4Final(&a));
    EXPECT_EQ(nullptr, a.container);
    qd_beginStdoutCapture();
    EXPECT_EQ(TRISK_FUNCTION_FAILED, core_rc4Init(&params, &c, key.data(), 0));
    EXPECT_EQ(TRISK_FUNCTION_FAILED, core_rc4Run(&params, b.container, nullptr, 4, back.data(), &n));
    std::string printed = qd_endStdoutCapture();
    EXPECT_EQ(0u, printed.find("QUANDRIL RC4 Init fail!! check error code[-30")) << printed;
    EXPECT_NE(std::string::npos, printed.find("]\nQUANDRIL RC4 Update fail!! check error code[-30"))
        << printed;
    core_rc4Final(&b);
    core_rc4Final(&c);
}

// An RSA key from OpenSSL in the layer's record form.
struct OpenSslRsa {
    TRISK_RSA_KEY record{};
    OpenSslRsa() {
        EVP_PKEY* pkey = EVP_RSA_gen(1024);
        BIGNUM *n = nullptr, *e = nullptr, *d = nullptr;
        EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_N, &n);
        EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_E, &e);
        EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_D, &d);
        put(n, &record.n);
        put(e, &record.e);
        put(d, &record.d);
        BN_free(n);
        BN_free(e);
        BN_clear_free(d);
        EVP_PKEY_free(pkey);
    }
    static void put(const BIGNUM* b, TRISK_KEY_NUMBER* out) {
        out->length = uint32_t(BN_bn2bin(b, out->value));
    }
};

TEST(CoreRsaTest, SignVerifyAndTheVerifyLine) {
    OpenSslRsa key;
    TRISK_OP_PARAMS params{};
    TRISK_CONTAINER_HOLDER sign{nullptr, nullptr}, verify{nullptr, nullptr};
    Bytes hash = pattern(20, 4), sig(128, 0);
    uint32_t sigLen = 0;
    ASSERT_EQ(TRISK_OK, core_rsaInit(&params, &sign, 272));
    ASSERT_EQ(TRISK_OK,
              core_rsaSignRun(&params, sign.container, hash.data(), 20, sig.data(), &sigLen, &key.record));
    // The container drops leading zero bytes of its outputs.
    EXPECT_LE(sigLen, 128u);
    EXPECT_GE(sigLen, 120u);
    ASSERT_EQ(TRISK_OK, core_rsaInit(&params, &verify, 272));
    EXPECT_EQ(TRISK_OK,
              core_rsaVerifyRun(&params, verify.container, hash.data(), 20, sig.data(), sigLen, &key.record));
    sig[5] ^= 1;
    qd_beginStdoutCapture();
    EXPECT_EQ(TRISK_FUNCTION_FAILED,
              core_rsaVerifyRun(&params, verify.container, hash.data(), 20, sig.data(), sigLen, &key.record));
    EXPECT_EQ("QUANDRIL RSA Verify fail!! check error code[-3011]\n", qd_endStdoutCapture());
    core_releaseContainer(&sign);
    core_releaseContainer(&verify);
    TRISK_CONTAINER_HOLDER none{nullptr, nullptr};
    EXPECT_EQ(TRISK_FUNCTION_FAILED, core_rsaInit(&params, &none, 240));
}

TEST(CoreRsaTest, EncryptWithThePublicExponentDecryptWithThePrivate) {
    OpenSslRsa key;
    TRISK_OP_PARAMS params{};
    params.asymmetricPadding = TRISK_PAD_OAEP;
    TRISK_CONTAINER_HOLDER enc{nullptr, nullptr}, dec{nullptr, nullptr};
    Bytes msg = pattern(32, 6), c(128, 0), back(128, 0);
    uint32_t cLen = 0, backLen = 0;
    ASSERT_EQ(TRISK_OK, core_rsaInit(&params, &enc, 272));
    ASSERT_EQ(TRISK_OK,
              core_rsaCryptRun(&params, enc.container, msg.data(), 32, c.data(), &cLen, 1, &key.record, 1));
    EXPECT_LE(cLen, 128u);
    EXPECT_GE(cLen, 120u);
    ASSERT_EQ(TRISK_OK, core_rsaInit(&params, &dec, 272));
    ASSERT_EQ(TRISK_OK, core_rsaCryptRun(&params, dec.container, c.data(), cLen, back.data(), &backLen, 2,
                                         &key.record, 2));
    EXPECT_EQ(msg, Bytes(back.begin(), back.begin() + backLen));
    params.asymmetricPadding = TRISK_PAD_PKCS;
    EXPECT_EQ(TRISK_PADDING_INVALID,
              core_rsaCryptRun(&params, enc.container, msg.data(), 32, c.data(), &cLen, 1, &key.record, 1));
    // A length word beyond its field never reaches the container.
    params.asymmetricPadding = TRISK_PAD_OAEP;
    key.record.n.length = 513;
    qd_beginStdoutCapture();
    EXPECT_EQ(TRISK_FUNCTION_FAILED, core_rsaCryptRun(&params, dec.container, c.data(), 128, back.data(),
                                                      &backLen, 2, &key.record, 2));
    EXPECT_EQ("QUANDRIL Decrypt RSA Key Set fail!! check error code[-3003]\n", qd_endStdoutCapture());
    core_releaseContainer(&enc);
    core_releaseContainer(&dec);
}

TEST(CoreEcdsaTest, SignVerifyAndTheirLines) {
    // A key pair of the curve from the container itself.
    QuandrilContainer* gen = create_QuandrilContainer(QD_ALG_ECDSA);
    ASSERT_NE(nullptr, gen);
    const EcCurveParams* curve = EC_findCurve(709);
    ASSERT_NE(nullptr, curve);
    ASSERT_EQ(0, gen->EC_setCurve(gen, 160, curve->p, 20, curve->a, 20, curve->b, 20, curve->gx, 20,
                                  curve->gy, 20, curve->n, 21));
    TRISK_EC_KEY key{};
    key.curve = 709;
    ASSERT_EQ(0, gen->EC_genKeypair(gen, key.d.value, &key.d.length, key.x.value, &key.x.length, key.y.value,
                                    &key.y.length));
    destroy_QuandrilContainer(gen);

    TRISK_OP_PARAMS params{};
    TRISK_CONTAINER_HOLDER h{nullptr, nullptr};
    Bytes hash = pattern(20, 2), sig(64, 0);
    uint32_t sigLen = 0;
    ASSERT_EQ(TRISK_OK, core_ecdsaInit(&params, &h));
    ASSERT_EQ(TRISK_OK, core_ecdsaSignRun(&params, h.container, hash.data(), 20, sig.data(), &sigLen, &key));
    EXPECT_EQ(40u, sigLen);
    EXPECT_EQ(TRISK_OK, core_ecdsaVerifyRun(&params, h.container, hash.data(), 20, sig.data(), sigLen, &key));
    sig[3] ^= 0x40;
    qd_beginStdoutCapture();
    EXPECT_EQ(TRISK_FUNCTION_FAILED,
              core_ecdsaVerifyRun(&params, h.container, hash.data(), 20, sig.data(), sigLen, &key));
    std::string line = qd_endStdoutCapture();
    EXPECT_EQ(0u, line.find("QUANDRIL ECDSA Verify fail!! check error code[")) << line;
    // An ECDH record holds curve 0: no row of the table.
    key.curve = 0;
    qd_beginStdoutCapture();
    EXPECT_EQ(TRISK_FUNCTION_FAILED,
              core_ecdsaSignRun(&params, h.container, hash.data(), 20, sig.data(), &sigLen, &key));
    EXPECT_EQ(TRISK_FUNCTION_FAILED,
              core_ecdsaVerifyRun(&params, h.container, hash.data(), 20, sig.data(), sigLen, &key));
    EXPECT_EQ("Quandril EC_setCurve is failed.\nQuandril EC_setCurve is failed.\n", qd_endStdoutCapture());
    EXPECT_EQ(TRISK_OK, core_releaseContainer(&h));
    EXPECT_EQ(nullptr, h.container);
}

} // namespace
