// Block-cipher containers: modes, paddings and call patterns against published vectors and libcrypto.
#include "quandril/container/QuandrilContainer.h"
#include "quandril/modes/Modes.h"
#include "tests/quandril/block/support/AesPaths.h"
#include "tests/quandril/block/support/CipherTestData.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

using namespace cipher_test;

namespace {

struct ContainerDeleter {
    void operator()(QuandrilContainer* c) const { destroy_QuandrilContainer(c); }
};
typedef std::unique_ptr<QuandrilContainer, ContainerDeleter> Container;

Container make(QuandrilAlgorithmId id) {
    Container c(create_QuandrilContainer(id));
    EXPECT_NE(nullptr, c.get()) << id;
    return c;
}

uint32_t blockOf(QuandrilAlgorithmId id) {
    return id == QD_ALG_DES || id == QD_ALG_TDES ? 8 : 16;
}

// One whole message through init, one update and one final; returns the status of the first failure.
int runWhole(QuandrilAlgorithmId id, uint32_t mode, uint32_t padding, const Bytes& key, const Bytes* iv,
             const Bytes& in, Bytes& out) {
    Container c = make(id);
    int status =
        c->CIPHER_init(c.get(), mode, padding, key.data(), uint32_t(key.size()), iv ? iv->data() : nullptr);
    if (status != QD_OK) {
        return status;
    }
    out.assign(in.size() + 2 * blockOf(id), 0);
    uint32_t first = 0;
    status = c->CIPHER_update(c.get(), in.data(), uint32_t(in.size()), out.data(), &first);
    if (status != QD_OK) {
        return status;
    }
    uint32_t second = 0;
    status = c->CIPHER_final(c.get(), nullptr, 0, out.data() + first, &second);
    out.resize(first + second);
    return status;
}

const char* const sp800Plain = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                               "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
const char* const sp800Keys[3] = {"2b7e151628aed2a6abf7158809cf4f3c",
                                  "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
                                  "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4"};
const QuandrilAlgorithmId aesIds[3] = {QD_ALG_AES128, QD_ALG_AES192, QD_ALG_AES256};

struct Sp800Case {
    const char* name;
    uint32_t encrypt;
    uint32_t decrypt;
    const char* iv;
    const char* ciphertext[3];
};

const Sp800Case sp800[] = {
    {"ECB",
     QD_MODE_ECB_ENCRYPT,
     QD_MODE_ECB_DECRYPT,
     nullptr,
     {"3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf43b1cd7f598ece23881b00e3ed0306887b0c78"
      "5e27e8ad3f8223207104725dd4",
      "bd334f1d6e45f25ff712a214571fa5cc974104846d0ad3ad7734ecb3ecee4eefef7afd2270e2e60adce0ba2face6444e9a4b41"
      "ba738d6c72fb16691603c18e0e",
      "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870b6ed21b99ca6f4f9f153e7b1beafed1d23304b"
      "7a39f9f3ff067d8d8f9e24ecc7"}},
    {"CBC",
     QD_MODE_CBC_ENCRYPT,
     QD_MODE_CBC_DECRYPT,
     "000102030405060708090a0b0c0d0e0f",
     {"7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b273bed6b8e3c1743b7116e69e222295163ff1ca"
      "a1681fac09120eca307586e1a7",
      "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a571b242012fb7ae07fa9baac3df102e008b0e2"
      "7988598881d920a9e64f5615cd",
      "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d39f23369a9d9bacfa530e26304231461b2eb05"
      "e2c39be9fcda6c19078c6a9d1b"}},
    {"CFB128",
     QD_MODE_CFB_ENCRYPT,
     QD_MODE_CFB_DECRYPT,
     "000102030405060708090a0b0c0d0e0f",
     {"3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b26751f67a3cbb140b1808cf187a4f4dfc04b05"
      "357c5d1c0eeac4c66f9ff7f2e6",
      "cdc80d6fddf18cab34c25909c99a417467ce7f7f81173621961a2b70171d3d7a2e1e8a1dd59b88b1c8e60fed1efac4c9c05f9f"
      "9ca9834fa042ae8fba584b09ff",
      "dc7e84bfda79164b7ecd8486985d386039ffed143b28b1c832113c6331e5407bdf10132415e54b92a13ed0a8267ae2f975a385"
      "741ab9cef82031623d55b1e471"}},
    {"OFB",
     QD_MODE_OFB_ENCRYPT,
     QD_MODE_OFB_DECRYPT,
     "000102030405060708090a0b0c0d0e0f",
     {"3b3fd92eb72dad20333449f8e83cfb4a7789508d16918f03f53c52dac54ed8259740051e9c5fecf64344f7a82260edcc304c65"
      "28f659c77866a510d9c1d6ae5e",
      "cdc80d6fddf18cab34c25909c99a4174fcc28b8d4c63837c09e81700c11004018d9a9aeac0f6596f559c6d4daf59a5f26d9f20"
      "0857ca6c3e9cac524bd9acc92a",
      "dc7e84bfda79164b7ecd8486985d38604febdc6740d20b3ac88f6ad82a4fb08d71ab47a086e86eedf39d1c5bba97c408012614"
      "1d67f37be8538f5a8be740e484"}},
    {"CTR",
     QD_MODE_CTR_ENCRYPT,
     QD_MODE_CTR_DECRYPT,
     "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff",
     {"874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff5ae4df3edbd5d35e5b4f09020db03eab1e031d"
      "da2fbe03d1792170a0f3009cee",
      "1abc932417521ca24f2b0459fe7e6e0b090339ec0aa6faefd5ccc2c6f4ce8e941e36b26bd1ebc670d1bd1d665620abf74f78a7"
      "f6d29809585a97daec58c6b050",
      "601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c52b0930daa23de94ce87017ba2d84988ddfc9c5"
      "8db67aada613c2dd08457941a6"}},
};

// The published vectors and the comparisons with libcrypto run on both AES paths.
class quandril_modes_AesConformance : public AesPathTest {};
QX_AES_EVERY_PATH(quandril_modes_AesConformance);

TEST_P(quandril_modes_AesConformance, Sp800_38aEveryModeAndKeySize) {
    const Bytes plain = hex(sp800Plain);
    for (const Sp800Case& m : sp800) {
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(std::string(m.name) + " key " + std::to_string(k));
            Bytes key = hex(sp800Keys[k]);
            Bytes iv = m.iv ? hex(m.iv) : Bytes();
            const Bytes* ivp = m.iv ? &iv : nullptr;
            Bytes out;
            ASSERT_EQ(QD_OK, runWhole(aesIds[k], m.encrypt, QD_PAD_NONE, key, ivp, plain, out));
            EXPECT_EQ(m.ciphertext[k], toHex(out));
            Bytes cipher = hex(m.ciphertext[k]);
            ASSERT_EQ(QD_OK, runWhole(aesIds[k], m.decrypt, QD_PAD_NONE, key, ivp, cipher, out));
            EXPECT_EQ(sp800Plain, toHex(out));

            // In place, and in pieces of 5, 7, 4, 16, 32 bytes.
            Container c = make(aesIds[k]);
            ASSERT_EQ(QD_OK, c->CIPHER_init(c.get(), m.decrypt, QD_PAD_NONE, key.data(), uint32_t(key.size()),
                                            ivp ? ivp->data() : nullptr));
            Bytes buffer = cipher;
            uint32_t got = 0;
            ASSERT_EQ(QD_OK, c->CIPHER_update(c.get(), buffer.data(), 64, buffer.data(), &got));
            EXPECT_EQ(64u, got);
            EXPECT_EQ(sp800Plain, toHex(buffer));

            ASSERT_EQ(QD_OK, c->CIPHER_init(c.get(), m.encrypt, QD_PAD_NONE, key.data(), uint32_t(key.size()),
                                            ivp ? ivp->data() : nullptr));
            Bytes pieces(80, 0);
            const uint32_t sizes[] = {5, 7, 4, 16, 32};
            const uint32_t expected[] = {0, 0, 16, 16, 32};
            uint32_t offset = 0;
            uint32_t produced = 0;
            for (int i = 0; i < 5; ++i) {
                ASSERT_EQ(QD_OK, c->CIPHER_update(c.get(), plain.data() + offset, sizes[i],
                                                  pieces.data() + produced, &got));
                EXPECT_EQ(expected[i], got) << "piece " << i;
                offset += sizes[i];
                produced += got;
            }
            ASSERT_EQ(QD_OK, c->CIPHER_final(c.get(), nullptr, 0, pieces.data() + produced, &got));
            EXPECT_EQ(0u, got);
            pieces.resize(produced);
            EXPECT_EQ(m.ciphertext[k], toHex(pieces));
        }
    }
}

// NIST CAVP AES files: every record through the container, no padding.
TEST_P(quandril_modes_AesConformance, CavpAesFiles) {
    struct ModeFiles {
        const char* prefix;
        uint32_t encrypt;
        uint32_t decrypt;
    };
    const ModeFiles modes[] = {{"ECB", QD_MODE_ECB_ENCRYPT, QD_MODE_ECB_DECRYPT},
                               {"CBC", QD_MODE_CBC_ENCRYPT, QD_MODE_CBC_DECRYPT},
                               {"CFB128", QD_MODE_CFB_ENCRYPT, QD_MODE_CFB_DECRYPT},
                               {"OFB", QD_MODE_OFB_ENCRYPT, QD_MODE_OFB_DECRYPT}};
    const char* kinds[] = {"GFSbox", "KeySbox", "VarKey", "VarTxt"};
    const char* sizes[] = {"128", "192", "256"};
    int checked = 0;
    for (const ModeFiles& m : modes) {
        for (int s = 0; s < 3; ++s) {
            std::vector<std::string> files;
            for (const char* kind : kinds) {
                files.push_back(std::string("nist-cavp/aes/KAT_AES/") + m.prefix + kind + sizes[s] + ".rsp");
            }
            if (std::string(m.prefix) == "ECB" || std::string(m.prefix) == "CBC") {
                files.push_back(std::string("nist-cavp/aes/aesmmt/") + m.prefix + "MMT" + sizes[s] + ".rsp");
            }
            for (const std::string& file : files) {
                std::string path = vectorPath(file);
                if (path.empty()) {
                    QX_VECTORS_MISSING() << file;
                }
                for (const auto& r : readRecords(path)) {
                    if (!r.has("KEY") || !r.has("PLAINTEXT") || !r.has("CIPHERTEXT")) {
                        continue;
                    }
                    SCOPED_TRACE(file + " line " + std::to_string(r.line));
                    Bytes key = hex(r.get("KEY"));
                    Bytes iv = hex(r.get("IV"));
                    bool encrypt = r.section == "ENCRYPT";
                    Bytes in = hex(encrypt ? r.get("PLAINTEXT") : r.get("CIPHERTEXT"));
                    Bytes want = hex(encrypt ? r.get("CIPHERTEXT") : r.get("PLAINTEXT"));
                    Bytes out;
                    ASSERT_EQ(QD_OK, runWhole(aesIds[s], encrypt ? m.encrypt : m.decrypt, QD_PAD_NONE, key,
                                              r.has("IV") ? &iv : nullptr, in, out));
                    EXPECT_EQ(toHex(want), toHex(out));
                    ++checked;
                }
            }
        }
    }
    EXPECT_GT(checked, 5000);
}

// libcrypto as the reference for PKCS#7 CBC encryption.
class quandril_modes_OpenSslReference : public AesPathTest {
protected:
    static void SetUpTestSuite() {
        legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        base = OSSL_PROVIDER_load(nullptr, "default");
    }
    static void TearDownTestSuite() {
        if (legacy != nullptr) {
            OSSL_PROVIDER_unload(legacy);
        }
        if (base != nullptr) {
            OSSL_PROVIDER_unload(base);
        }
        legacy = base = nullptr;
    }

    static Bytes encrypt(const char* cipherName, const Bytes& key, const Bytes& iv, const Bytes& plain) {
        EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, cipherName, nullptr);
        if (cipher == nullptr) {
            return Bytes();
        }
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        Bytes out(plain.size() + 16);
        int a = 0;
        int b = 0;
        EVP_EncryptInit_ex(ctx, cipher, nullptr, key.data(), iv.data());
        EVP_EncryptUpdate(ctx, out.data(), &a, plain.data(), int(plain.size()));
        EVP_EncryptFinal_ex(ctx, out.data() + a, &b);
        out.resize(size_t(a + b));
        EVP_CIPHER_CTX_free(ctx);
        EVP_CIPHER_free(cipher);
        return out;
    }

    static OSSL_PROVIDER* legacy;
    static OSSL_PROVIDER* base;
};

OSSL_PROVIDER* quandril_modes_OpenSslReference::legacy = nullptr;
OSSL_PROVIDER* quandril_modes_OpenSslReference::base = nullptr;
QX_AES_EVERY_PATH(quandril_modes_OpenSslReference);

TEST_P(quandril_modes_OpenSslReference, Pkcs7TableOverLengthsZeroToHundred) {
    struct Algorithm {
        QuandrilAlgorithmId id;
        const char* openssl;
        uint32_t keyBytes;
    };
    const Algorithm algorithms[] = {{QD_ALG_AES128, "AES-128-CBC", 16}, {QD_ALG_AES192, "AES-192-CBC", 24},
                                    {QD_ALG_AES256, "AES-256-CBC", 32}, {QD_ALG_TDES, "DES-EDE-CBC", 16},
                                    {QD_ALG_TDES, "DES-EDE3-CBC", 24},  {QD_ALG_DES, "DES-CBC", 8}};
    for (const Algorithm& a : algorithms) {
        Bytes key(a.keyBytes);
        for (uint32_t i = 0; i < a.keyBytes; ++i) {
            key[i] = uint8_t(0x31 + 7 * i);
        }
        Bytes iv(16);
        for (uint32_t i = 0; i < 16; ++i) {
            iv[i] = uint8_t(0xA0 + i);
        }
        if (encrypt(a.openssl, key, iv, Bytes(3, 1)).empty()) {
            ADD_FAILURE() << a.openssl << " not available in libcrypto (legacy provider?)";
            continue;
        }
        for (uint32_t length = 0; length <= 100; ++length) {
            SCOPED_TRACE(std::string(a.openssl) + " length " + std::to_string(length));
            Bytes plain(length);
            for (uint32_t i = 0; i < length; ++i) {
                plain[i] = uint8_t(i * 13 + length);
            }
            Bytes want = encrypt(a.openssl, key, iv, plain);
            for (uint32_t padding : {0u, uint32_t(QD_PAD_PKCS7)}) {
                Bytes out;
                ASSERT_EQ(QD_OK, runWhole(a.id, QD_MODE_CBC_ENCRYPT, padding, key, &iv, plain, out));
                EXPECT_EQ(toHex(want), toHex(out));
            }
            // Back through the decrypting container: update over all but the last block, final over it.
            uint32_t b = blockOf(a.id);
            Container c = make(a.id);
            ASSERT_EQ(QD_OK, c->CIPHER_init(c.get(), QD_MODE_CBC_DECRYPT, QD_PAD_PKCS7, key.data(),
                                            a.keyBytes, iv.data()));
            Bytes back(want.size() + b);
            uint32_t first = 0;
            uint32_t second = 0;
            uint32_t head = uint32_t(want.size()) - b;
            ASSERT_EQ(QD_OK, c->CIPHER_update(c.get(), want.data(), head, back.data(), &first));
            ASSERT_EQ(QD_OK, c->CIPHER_final(c.get(), want.data() + head, b, back.data() + first, &second));
            back.resize(first + second);
            EXPECT_EQ(toHex(plain), toHex(back));
        }
    }
}

// The scan road: AES-256, CBC decryption, PKCS padding; update over n-16 bytes, final over the last 16.
TEST_P(quandril_modes_OpenSslReference, ScanRoadPattern) {
    Bytes key(32);
    Bytes iv(16);
    for (int i = 0; i < 32; ++i) {
        key[size_t(i)] = uint8_t(255 - i * 3);
    }
    for (int i = 0; i < 16; ++i) {
        iv[size_t(i)] = uint8_t(i * 17);
    }
    for (uint32_t length : {0u, 1u, 15u, 16u, 20u, 31u, 32u, 1000u, 4095u, 16384u}) {
        SCOPED_TRACE(length);
        Bytes plain(length);
        for (uint32_t i = 0; i < length; ++i) {
            plain[i] = uint8_t(i ^ (i >> 8));
        }
        Bytes cipher = encrypt("AES-256-CBC", key, iv, plain);
        uint32_t n = uint32_t(cipher.size());
        Container c = make(QD_ALG_AES256);
        ASSERT_EQ(QD_OK,
                  c->CIPHER_init(c.get(), QD_MODE_CBC_DECRYPT, QD_PAD_PKCS7, key.data(), 32, iv.data()));
        Bytes out(n + 16);
        uint32_t first = 0;
        uint32_t second = 0;
        ASSERT_EQ(QD_OK, c->CIPHER_update(c.get(), cipher.data(), n - 16, out.data(), &first));
        EXPECT_EQ(n - 16, first);
        ASSERT_EQ(QD_OK, c->CIPHER_final(c.get(), cipher.data() + n - 16, 16, out.data() + first, &second));
        EXPECT_EQ(16 - (n - length), second);
        out.resize(first + second);
        EXPECT_EQ(toHex(plain), toHex(out));
    }
}

// CBC decryption runs several blocks at a time: every count of blocks around the pipeline's
// widths, whole or in pieces, into its own buffer, in place, or trailing its input in one buffer.
TEST_P(quandril_modes_OpenSslReference, CbcDecryptionOfManyLengthsInPiecesAndInPlace) {
    struct Algorithm {
        QuandrilAlgorithmId id;
        const char* openssl;
        uint32_t keyBytes;
    };
    const Algorithm algorithms[] = {{QD_ALG_AES128, "AES-128-CBC", 16},
                                    {QD_ALG_AES192, "AES-192-CBC", 24},
                                    {QD_ALG_AES256, "AES-256-CBC", 32}};
    const std::vector<std::vector<uint32_t>> pieceSets = {
        {}, {16, 32, 128, 16 * 9}, {1, 15, 17, 100, 129, 255}};
    enum Place { apart, sameBuffer, trailing };
    for (const Algorithm& a : algorithms) {
        Bytes key(a.keyBytes);
        for (uint32_t i = 0; i < a.keyBytes; ++i) {
            key[i] = uint8_t(0x91 ^ (i * 37));
        }
        Bytes iv(16);
        for (uint32_t i = 0; i < 16; ++i) {
            iv[i] = uint8_t(i * 9 + 4);
        }
        for (uint32_t blocks :
             {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 15u, 16u, 17u, 23u, 64u, 1000u}) {
            Bytes plain(blocks * 16);
            for (size_t i = 0; i < plain.size(); ++i) {
                plain[i] = uint8_t(i * 7 + blocks + (i >> 8));
            }
            Bytes cipher = encrypt(a.openssl, key, iv, plain);
            ASSERT_EQ(plain.size() + 16, cipher.size());
            cipher.resize(plain.size());
            for (size_t set = 0; set < pieceSets.size(); ++set) {
                for (Place place : {apart, sameBuffer, trailing}) {
                    const std::vector<uint32_t>& pieces = pieceSets[set];
                    bool wholeBlocks = set < 2;
                    if (place == sameBuffer && !wholeBlocks) {
                        continue; // with bytes buffered, out = in would lie ahead of the input's blocks
                    }
                    SCOPED_TRACE(std::string(a.openssl) + " blocks " + std::to_string(blocks) + " pieces " +
                                 std::to_string(set) + " place " + std::to_string(int(place)));
                    Container c = make(a.id);
                    ASSERT_EQ(QD_OK, c->CIPHER_init(c.get(), QD_MODE_CBC_DECRYPT, QD_PAD_NONE, key.data(),
                                                    a.keyBytes, iv.data()));
                    Bytes work = cipher;
                    Bytes out(cipher.size() + 16, 0);
                    uint32_t offset = 0;
                    uint32_t produced = 0;
                    for (size_t k = 0; offset < work.size(); ++k) {
                        uint32_t piece = pieces.empty() ? uint32_t(work.size()) : pieces[k % pieces.size()];
                        piece = std::min(piece, uint32_t(work.size()) - offset);
                        uint8_t* target = place == apart        ? out.data() + produced
                                          : place == sameBuffer ? work.data() + offset
                                                                : work.data() + produced;
                        uint32_t got = 0;
                        ASSERT_EQ(QD_OK,
                                  c->CIPHER_update(c.get(), work.data() + offset, piece, target, &got));
                        offset += piece;
                        produced += got;
                    }
                    ASSERT_EQ(work.size(), produced);
                    const Bytes& result = place == apart ? Bytes(out.begin(), out.begin() + produced) : work;
                    EXPECT_EQ(toHex(plain), toHex(result));
                }
            }
        }
    }
}

TEST_P(quandril_modes_OpenSslReference, RoadExampleTwentyBytes) {
    // 20 bytes of plaintext: update gives 16, final 4, and the final's block ends in twelve bytes of 12.
    Bytes key = hex(sp800Keys[2]);
    Bytes iv = hex("000102030405060708090a0b0c0d0e0f");
    Bytes plain = hex("000102030405060708090a0b0c0d0e0f10111213");
    Bytes cipher = encrypt("AES-256-CBC", key, iv, plain);
    ASSERT_EQ(32u, cipher.size());
    Container c = make(QD_ALG_AES256);
    ASSERT_EQ(QD_OK, c->CIPHER_init(c.get(), QD_MODE_CBC_DECRYPT, QD_PAD_PKCS7, key.data(), 32, iv.data()));
    uint8_t out[32];
    uint32_t got = 0;
    ASSERT_EQ(QD_OK, c->CIPHER_update(c.get(), cipher.data(), 16, out, &got));
    EXPECT_EQ(16u, got);
    ASSERT_EQ(QD_OK, c->CIPHER_final(c.get(), cipher.data() + 16, 16, out + 16, &got));
    EXPECT_EQ(4u, got);
    EXPECT_EQ("101112130c0c0c0c0c0c0c0c0c0c0c0c", toHex(out + 16, 16));
}

// The whole final block for 32 bytes of input under each padding.
TEST(quandril_modes_CipherContainer, PadBlockOfAlignedInput) {
    struct Case {
        uint32_t padding;
        uint8_t value;
        uint32_t outBytes;
    };
    const Case cases[] = {{0, 16, 48},
                          {QD_PAD_PKCS7, 16, 48},
                          {QD_PAD_COUNT_MINUS_ONE, 15, 48},
                          {QD_PAD_ZERO, 0, 48},
                          {QD_PAD_NONE, 0, 32}};
    Bytes key = hex(sp800Keys[0]);
    Bytes plain(32, 0x5A);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.padding);
        Bytes out;
        ASSERT_EQ(QD_OK, runWhole(QD_ALG_AES128, QD_MODE_ECB_ENCRYPT, k.padding, key, nullptr, plain, out));
        ASSERT_EQ(k.outBytes, out.size());
        if (k.outBytes == 48) {
            Container c = make(QD_ALG_AES128);
            uint8_t block[16];
            c->CIPHER_decryptBlock(block, out.data() + 32, key.data());
            EXPECT_EQ(toHex(Bytes(16, k.value)), toHex(block, 16));
        }
    }
}

TEST(quandril_modes_CipherContainer, PaddingsRoundTripAndCheck) {
    Bytes key = hex(sp800Keys[1]);
    Bytes iv = hex("0f0e0d0c0b0a09080706050403020100");
    for (uint32_t padding :
         {0u, uint32_t(QD_PAD_PKCS7), uint32_t(QD_PAD_COUNT_MINUS_ONE), uint32_t(QD_PAD_ZERO)}) {
        for (uint32_t length = 0; length <= 40; ++length) {
            SCOPED_TRACE(std::to_string(padding) + " length " + std::to_string(length));
            Bytes plain(length, 0x77);
            Bytes cipher;
            ASSERT_EQ(QD_OK, runWhole(QD_ALG_AES192, QD_MODE_CBC_ENCRYPT, padding, key, &iv, plain, cipher));
            ASSERT_EQ((length / 16 + 1) * 16, cipher.size());
            Container c = make(QD_ALG_AES192);
            ASSERT_EQ(QD_OK,
                      c->CIPHER_init(c.get(), QD_MODE_CBC_DECRYPT, padding, key.data(), 24, iv.data()));
            Bytes out(cipher.size());
            uint32_t first = 0;
            uint32_t second = 0;
            uint32_t head = uint32_t(cipher.size()) - 16;
            ASSERT_EQ(QD_OK, c->CIPHER_update(c.get(), cipher.data(), head, out.data(), &first));
            ASSERT_EQ(QD_OK, c->CIPHER_final(c.get(), cipher.data() + head, 16, out.data() + first, &second));
            out.resize(first + second);
            EXPECT_EQ(toHex(plain), toHex(out));
        }
    }
}

// Decrypting finals over crafted last blocks: the block is chosen plaintext, encrypted in ECB.
TEST(quandril_modes_CipherContainer, DecryptFinalChecksPadding) {
    struct Case {
        const char* name;
        uint32_t padding;
        const char* lastBlock;
        int status;
        uint32_t length;
    };
    const Case cases[] = {
        {"pkcs last byte 0", QD_PAD_PKCS7, "000102030405060708090a0b0c0d0e00", QD_ERR_INVALID_ARGUMENT, 0},
        {"pkcs last byte 17", QD_PAD_PKCS7, "000102030405060708090a0b0c0d0e11", QD_ERR_INVALID_ARGUMENT, 0},
        {"pkcs uneven pad", QD_PAD_PKCS7, "000102030405060708090a0b0c030203", QD_ERR_INVALID_ARGUMENT, 0},
        {"pkcs whole block", QD_PAD_PKCS7, "10101010101010101010101010101010", QD_OK, 0},
        {"pkcs one", QD_PAD_PKCS7, "000102030405060708090a0b0c0d0e01", QD_OK, 15},
        {"default is pkcs", 0, "000102030405060708090a0b0c0d0e00", QD_ERR_INVALID_ARGUMENT, 0},
        {"minus one zero", QD_PAD_COUNT_MINUS_ONE, "000102030405060708090a0b0c0d0e00", QD_OK, 15},
        {"minus one 16", QD_PAD_COUNT_MINUS_ONE, "000102030405060708090a0b0c0d0e10", QD_ERR_INVALID_ARGUMENT,
         0},
        {"minus one uneven", QD_PAD_COUNT_MINUS_ONE, "000102030405060708090a0b0c0d0102",
         QD_ERR_INVALID_ARGUMENT, 0},
        {"minus one whole", QD_PAD_COUNT_MINUS_ONE, "0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f", QD_OK, 0},
        {"zero trailing", QD_PAD_ZERO, "01020300000000000000000000000000", QD_OK, 3},
        {"zero all zero", QD_PAD_ZERO, "00000000000000000000000000000000", QD_OK, 0},
        {"none counts nothing", QD_PAD_NONE, "000102030405060708090a0b0c0d0e0f", QD_OK, 0},
    };
    Bytes key = hex(sp800Keys[0]);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Bytes plain = hex(k.lastBlock);
        Container c = make(QD_ALG_AES128);
        uint8_t cipher[16];
        c->CIPHER_encryptBlock(cipher, plain.data(), key.data());
        ASSERT_EQ(QD_OK, c->CIPHER_init(c.get(), QD_MODE_ECB_DECRYPT, k.padding, key.data(), 16, nullptr));
        uint8_t out[16] = {0};
        uint32_t got = 99;
        EXPECT_EQ(k.status, c->CIPHER_final(c.get(), cipher, 16, out, &got));
        EXPECT_EQ(k.length, got);
        // The decrypted block stands in out even when its padding is refused.
        EXPECT_EQ(k.lastBlock, toHex(out, 16));
    }
}

TEST(quandril_modes_CipherContainer, DecryptFinalNeedsExactlyOneBlock) {
    Bytes key = hex(sp800Keys[0]);
    Container c = make(QD_ALG_AES128);
    uint8_t in[32] = {0};
    uint8_t out[48];
    uint32_t got = 7;
    ASSERT_EQ(QD_OK, c->CIPHER_init(c.get(), QD_MODE_CBC_DECRYPT, QD_PAD_PKCS7, key.data(), 16, nullptr));
    EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, c->CIPHER_final(c.get(), nullptr, 0, out, &got));
    EXPECT_EQ(0u, got);
    EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, c->CIPHER_final(c.get(), in, 15, out, &got));
    EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, c->CIPHER_final(c.get(), in, 32, out, &got));
    // Buffered bytes count towards the block.
    ASSERT_EQ(QD_OK, c->CIPHER_update(c.get(), in, 10, out, &got));
    EXPECT_EQ(0u, got);
    EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, c->CIPHER_final(c.get(), in, 16, out, &got));
    // Under no padding an empty final produces nothing.
    ASSERT_EQ(QD_OK, c->CIPHER_init(c.get(), QD_MODE_CBC_DECRYPT, QD_PAD_NONE, key.data(), 16, nullptr));
    ASSERT_EQ(QD_OK, c->CIPHER_update(c.get(), in, 10, out, &got));
    EXPECT_EQ(QD_OK, c->CIPHER_final(c.get(), nullptr, 0, out, &got));
    EXPECT_EQ(0u, got);
}

TEST(quandril_modes_CipherContainer, EncryptFinalWithoutPaddingRefusesAPartBlock) {
    Bytes key = hex(sp800Keys[0]);
    Container c = make(QD_ALG_AES128);
    uint8_t in[20] = {0};
    uint8_t out[48];
    uint32_t got = 5;
    ASSERT_EQ(QD_OK, c->CIPHER_init(c.get(), QD_MODE_CBC_ENCRYPT, QD_PAD_NONE, key.data(), 16, nullptr));
    EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, c->CIPHER_final(c.get(), in, 20, out, &got));
    EXPECT_EQ(0u, got);
}

TEST(quandril_modes_CipherContainer, InitRefusesWhatItCannotUse) {
    struct Case {
        QuandrilAlgorithmId id;
        uint32_t mode;
        uint32_t padding;
        uint32_t keyLength;
        int status;
    };
    const Case cases[] = {
        {QD_ALG_AES128, QD_MODE_CBC_ENCRYPT, QD_PAD_PKCS7, 32, QD_ERR_INVALID_ARGUMENT},
        {QD_ALG_AES128, 1116, QD_PAD_PKCS7, 16, QD_ERR_INVALID_ARGUMENT},
        {QD_ALG_AES128, 1110, QD_PAD_PKCS7, 16, QD_ERR_INVALID_ARGUMENT},
        {QD_ALG_AES128, 1126, QD_PAD_PKCS7, 16, QD_ERR_INVALID_ARGUMENT},
        {QD_ALG_AES128, QD_MODE_CBC_ENCRYPT, 1200, 16, QD_ERR_INVALID_ARGUMENT},
        {QD_ALG_AES128, QD_MODE_CBC_ENCRYPT, 1205, 16, QD_ERR_INVALID_ARGUMENT},
        {QD_ALG_AES192, QD_MODE_CBC_ENCRYPT, 0, 16, QD_ERR_INVALID_ARGUMENT},
        {QD_ALG_AES192, QD_MODE_CBC_ENCRYPT, 0, 24, QD_OK},
        {QD_ALG_AES256, QD_MODE_CTR_DECRYPT, QD_PAD_NONE, 32, QD_OK},
        {QD_ALG_AES256, QD_MODE_CTR_DECRYPT, QD_PAD_NONE, 24, QD_ERR_INVALID_ARGUMENT},
        {QD_ALG_DES, QD_MODE_ECB_ENCRYPT, 0, 8, QD_OK},
        {QD_ALG_DES, QD_MODE_ECB_ENCRYPT, 0, 16, QD_ERR_INVALID_ARGUMENT},
        {QD_ALG_DES, QD_MODE_ECB_ENCRYPT, 1203 + 2, 8, QD_ERR_INVALID_ARGUMENT},
        {QD_ALG_TDES, QD_MODE_OFB_ENCRYPT, QD_PAD_NONE, 16, QD_OK},
        {QD_ALG_TDES, QD_MODE_OFB_ENCRYPT, QD_PAD_NONE, 24, QD_OK},
        {QD_ALG_TDES, QD_MODE_OFB_ENCRYPT, QD_PAD_NONE, 8, QD_ERR_INVALID_ARGUMENT},
        {QD_ALG_TDES, 2000, QD_PAD_NONE, 16, QD_ERR_INVALID_ARGUMENT},
    };
    uint8_t key[32] = {1, 2, 3};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.id) + " " + std::to_string(k.mode) + " " + std::to_string(k.padding) +
                     " " + std::to_string(k.keyLength));
        Container c = make(k.id);
        EXPECT_EQ(k.status, c->CIPHER_init(c.get(), k.mode, k.padding, key, k.keyLength, nullptr));
        EXPECT_EQ(QD_ERR_NULL_ARGUMENT,
                  c->CIPHER_init(c.get(), k.mode, k.padding, nullptr, k.keyLength, nullptr));
        EXPECT_EQ(QD_ERR_NULL_ARGUMENT,
                  c->CIPHER_init(nullptr, k.mode, k.padding, key, k.keyLength, nullptr));
    }
}

TEST(quandril_modes_CipherContainer, NullBuffersAreRefused) {
    Bytes key = hex(sp800Keys[0]);
    Container c = make(QD_ALG_AES128);
    ASSERT_EQ(QD_OK, c->CIPHER_init(c.get(), QD_MODE_CBC_ENCRYPT, QD_PAD_PKCS7, key.data(), 16, nullptr));
    uint8_t buffer[32] = {0};
    uint32_t got = 3;
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, c->CIPHER_update(c.get(), nullptr, 16, buffer, &got));
    EXPECT_EQ(0u, got);
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, c->CIPHER_update(c.get(), buffer, 16, nullptr, &got));
    EXPECT_EQ(QD_OK, c->CIPHER_update(c.get(), nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, c->CIPHER_update(nullptr, buffer, 16, buffer, &got));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, c->CIPHER_final(nullptr, buffer, 16, buffer, &got));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, c->CIPHER_final(c.get(), nullptr, 0, nullptr, &got));
}

TEST(quandril_modes_CipherContainer, AesCounterWrapsInItsLastFourBytes) {
    Bytes key = hex(sp800Keys[0]);
    Bytes iv = hex("00112233445566778899aabbffffffff");
    Container c = make(QD_ALG_AES128);
    ASSERT_EQ(QD_OK, c->CIPHER_init(c.get(), QD_MODE_CTR_ENCRYPT, QD_PAD_NONE, key.data(), 16, iv.data()));
    uint8_t zeros[32] = {0};
    uint8_t stream[32];
    uint32_t got = 0;
    ASSERT_EQ(QD_OK, c->CIPHER_update(c.get(), zeros, 32, stream, &got));
    ASSERT_EQ(32u, got);
    uint8_t want[16];
    c->CIPHER_encryptBlock(want, iv.data(), key.data());
    EXPECT_EQ(toHex(want, 16), toHex(stream, 16));
    Bytes next = hex("00112233445566778899aabb00000000");
    c->CIPHER_encryptBlock(want, next.data(), key.data());
    EXPECT_EQ(toHex(want, 16), toHex(stream + 16, 16));
}

TEST(quandril_modes_CipherContainer, DesCounterStartsAtZero) {
    Bytes key = hex("0123456789abcdef");
    Bytes iv = hex("a1a2a3a4a5a6a7a8");
    for (QuandrilAlgorithmId id : {QD_ALG_DES, QD_ALG_TDES}) {
        Bytes k = id == QD_ALG_DES ? key : hex("0123456789abcdeffedcba9876543210");
        Container c = make(id);
        ASSERT_EQ(QD_OK, c->CIPHER_init(c.get(), QD_MODE_CTR_DECRYPT, QD_PAD_NONE, k.data(),
                                        uint32_t(k.size()), iv.data()));
        uint8_t zeros[16] = {0};
        uint8_t stream[16];
        uint32_t got = 0;
        ASSERT_EQ(QD_OK, c->CIPHER_update(c.get(), zeros, 16, stream, &got));
        for (int block = 0; block < 2; ++block) {
            Bytes counter = hex("a1a2a3a4000000000");
            counter.resize(8);
            counter[7] = uint8_t(block);
            uint8_t want[8];
            c->CIPHER_encryptBlock(want, counter.data(), k.data());
            EXPECT_EQ(toHex(want, 8), toHex(stream + 8 * block, 8)) << id << " block " << block;
        }
    }
}

TEST(quandril_modes_CipherContainer, RawBlockSlotsMatchTheContainers) {
    // Triple DES with K1||K2 through the raw slot equals the container's ECB with that key.
    Bytes tkey = hex("0123456789abcdeffedcba9876543210");
    Bytes plain = hex("4e6f772069732074");
    Container t = make(QD_ALG_TDES);
    uint8_t raw[8];
    uint8_t back[8];
    EXPECT_EQ(QD_OK, t->CIPHER_encryptBlock(raw, plain.data(), tkey.data()));
    Bytes ecb;
    ASSERT_EQ(QD_OK, runWhole(QD_ALG_TDES, QD_MODE_ECB_ENCRYPT, QD_PAD_NONE, tkey, nullptr, plain, ecb));
    EXPECT_EQ(toHex(ecb), toHex(raw, 8));
    EXPECT_EQ(QD_OK, t->CIPHER_decryptBlock(back, raw, tkey.data()));
    EXPECT_EQ(toHex(plain), toHex(back, 8));

    const Bytes fipsPlain = hex("00112233445566778899aabbccddeeff");
    const char* fips[3] = {"69c4e0d86a7b0430d8cdb78070b4c55a", "dda97ca4864cdfe06eaf70a0ec0d7191",
                           "8ea2b7ca516745bfeafc49904b496089"};
    Bytes fipsKey = hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    for (int k = 0; k < 3; ++k) {
        Container c = make(aesIds[k]);
        uint8_t out[16];
        EXPECT_EQ(QD_OK, c->CIPHER_encryptBlock(out, fipsPlain.data(), fipsKey.data()));
        EXPECT_EQ(fips[k], toHex(out, 16));
        EXPECT_EQ(QD_OK, c->CIPHER_decryptBlock(out, out, fipsKey.data()));
        EXPECT_EQ(toHex(fipsPlain), toHex(out, 16));
    }
    Container d = make(QD_ALG_DES);
    Bytes dkey = hex("133457799BBCDFF1");
    uint8_t out[8];
    d->CIPHER_encryptBlock(out, hex("0123456789ABCDEF").data(), dkey.data());
    EXPECT_EQ("85e813540f0ab405", toHex(out, 8));
    d->CIPHER_decryptBlock(out, out, dkey.data());
    EXPECT_EQ("0123456789abcdef", toHex(out, 8));
}

TEST(quandril_modes_ModeFunctions, RefuseUnknownCipherCodes) {
    uint32_t rk[96] = {0};
    uint8_t block[16] = {0};
    uint8_t chain[16] = {0};
    uint8_t key[24] = {0};
    for (uint32_t code : {0u, 1040u, 1044u, 1045u, 1049u}) {
        EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, mode_ecbEncrypt(code, block, block, rk)) << code;
        EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, mode_ecbDecrypt(code, block, block, rk)) << code;
        EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, mode_cbcEncrypt(code, block, block, rk, chain)) << code;
        EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, mode_cbcDecrypt(code, block, block, rk, chain)) << code;
        EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, mode_cbcDecryptBlocks(code, block, block, 1, rk, chain)) << code;
        EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, mode_cfbEncrypt(code, block, block, rk, chain)) << code;
        EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, mode_cfbDecrypt(code, block, block, rk, chain)) << code;
        EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, mode_ofb(code, block, block, rk, chain)) << code;
        EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, mode_ctr(code, block, block, rk, chain, 0)) << code;
    }
    EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, cipher_encryptKeySchedule(1045, key, rk));
    EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, cipher_decryptKeySchedule(1049, key, rk));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, cipher_encryptKeySchedule(1041, nullptr, rk));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, cipher_decryptKeySchedule(1041, key, nullptr));
    EXPECT_EQ(QD_OK, cipher_encryptKeySchedule(1044, key, rk));
}

} // namespace

namespace {

// Wycheproof AES-CBC with PKCS#5 padding, through the scan road's call pattern.
class quandril_modes_Wycheproof : public AesPathTest {};
QX_AES_EVERY_PATH(quandril_modes_Wycheproof);

TEST_P(quandril_modes_Wycheproof, AesCbcPkcs5) {
    std::string path = vectorPath("wycheproof/aes_cbc_pkcs5_test.json");
    if (path.empty()) {
        QX_VECTORS_MISSING() << "wycheproof/aes_cbc_pkcs5_test.json";
    }
    int valid = 0;
    int invalid = 0;
    for (const auto& t : wycheproofTests(path)) {
        SCOPED_TRACE("tcId " + t.at("tcId"));
        Bytes key = hex(t.at("key"));
        Bytes iv = hex(t.at("iv"));
        Bytes msg = hex(t.at("msg"));
        Bytes ct = hex(t.at("ct"));
        QuandrilAlgorithmId id = key.size() == 16   ? QD_ALG_AES128
                                 : key.size() == 24 ? QD_ALG_AES192
                                                    : QD_ALG_AES256;
        Container c = make(id);
        ASSERT_EQ(QD_OK, c->CIPHER_init(c.get(), QD_MODE_CBC_DECRYPT, QD_PAD_PKCS7, key.data(),
                                        uint32_t(key.size()), iv.data()));
        Bytes out(ct.size() + 16);
        uint32_t first = 0;
        uint32_t second = 0;
        int status = QD_ERR_INVALID_ARGUMENT;
        if (ct.size() >= 16) {
            uint32_t head = uint32_t(ct.size()) - 16;
            ASSERT_EQ(QD_OK, c->CIPHER_update(c.get(), ct.data(), head, out.data(), &first));
            status = c->CIPHER_final(c.get(), ct.data() + head, 16, out.data() + first, &second);
        } else {
            status = c->CIPHER_final(c.get(), ct.data(), uint32_t(ct.size()), out.data(), &second);
        }
        if (t.at("result") == "valid") {
            ASSERT_EQ(QD_OK, status);
            out.resize(first + second);
            EXPECT_EQ(toHex(msg), toHex(out));
            Bytes again;
            ASSERT_EQ(QD_OK, runWhole(id, QD_MODE_CBC_ENCRYPT, QD_PAD_PKCS7, key, &iv, msg, again));
            EXPECT_EQ(toHex(ct), toHex(again));
            ++valid;
        } else {
            EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, status);
            EXPECT_EQ(0u, second);
            ++invalid;
        }
    }
    EXPECT_EQ(72, valid);
    EXPECT_EQ(144, invalid);
}

} // namespace

namespace {

// Every mode in both directions, for AES-128 and DES, with the key and initial value of each.
struct ModeRow {
    QuandrilAlgorithmId id;
    uint32_t mode;
};

std::vector<ModeRow> everyMode() {
    std::vector<ModeRow> rows;
    for (QuandrilAlgorithmId id : {QD_ALG_AES128, QD_ALG_AES256, QD_ALG_DES, QD_ALG_TDES}) {
        for (uint32_t m = 0; m < 5; ++m) {
            rows.push_back({id, QD_MODE_ECB_ENCRYPT + m});
            rows.push_back({id, QD_MODE_ECB_DECRYPT + m});
        }
    }
    return rows;
}

Bytes keyFor(QuandrilAlgorithmId id) {
    uint32_t length = id == QD_ALG_AES128 ? 16 : id == QD_ALG_AES256 ? 32 : id == QD_ALG_DES ? 8 : 24;
    Bytes key(length);
    for (uint32_t i = 0; i < length; ++i) {
        key[i] = uint8_t(0x5c + 11 * i);
    }
    return key;
}

// A container of the id initialised with keyFor(id) and 16 initial-value bytes of ivByte.
Container initialised(QuandrilAlgorithmId id, uint32_t mode, uint32_t padding, uint8_t ivByte) {
    Bytes key = keyFor(id);
    Bytes iv(16, ivByte);
    Container c = make(id);
    EXPECT_EQ(QD_OK, c->CIPHER_init(c.get(), mode, padding, key.data(), uint32_t(key.size()), iv.data()));
    return c;
}

// What a partial update and then the rest give when out and in are separate buffers.
Bytes separateBuffers(const ModeRow& row, const Bytes& data, uint32_t head) {
    Container c = initialised(row.id, row.mode, QD_PAD_NONE, 0xA5);
    Bytes out(data.size() + 16);
    uint32_t first = 0;
    uint32_t second = 0;
    EXPECT_EQ(QD_OK, c->CIPHER_update(c.get(), data.data(), head, out.data(), &first));
    EXPECT_EQ(QD_OK, c->CIPHER_update(c.get(), data.data() + head, uint32_t(data.size()) - head,
                                      out.data() + first, &second));
    out.resize(first + second);
    return out;
}

// An update whose output overlaps its own input, after a partial update: either the output is
// what separate buffers give or the call is refused; never silently wrong. Out = in must work.
TEST_P(quandril_modes_AesConformance, OverlappingUpdateAfterAPartOneIsRightOrRefused) {
    Bytes data(77);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = uint8_t(i * 29 + 3);
    }
    for (const ModeRow& row : everyMode()) {
        const int B = int(blockOf(row.id));
        for (uint32_t head : {1u, 5u, uint32_t(B) - 1}) {
            Bytes want = separateBuffers(row, data, head);
            for (int shift = -B - 2; shift <= B + 2; ++shift) {
                SCOPED_TRACE(std::to_string(row.id) + " mode " + std::to_string(row.mode) + " head " +
                             std::to_string(head) + " out - in " + std::to_string(shift));
                Bytes key = keyFor(row.id);
                Bytes iv(16, 0xA5);
                Container c = make(row.id);
                ASSERT_EQ(QD_OK, c->CIPHER_init(c.get(), row.mode, QD_PAD_NONE, key.data(),
                                                uint32_t(key.size()), iv.data()));
                Bytes first(16);
                uint32_t got = 0;
                ASSERT_EQ(QD_OK, c->CIPHER_update(c.get(), data.data(), head, first.data(), &got));
                ASSERT_EQ(0u, got);
                Bytes arena(256, 0xEE);
                uint8_t* in = arena.data() + 64;
                uint32_t rest = uint32_t(data.size()) - head;
                memcpy(in, data.data() + head, rest);
                got = 99;
                int status = c->CIPHER_update(c.get(), in, rest, in + shift, &got);
                if (status == QD_ERR_INVALID_ARGUMENT && shift != 0) {
                    EXPECT_EQ(0u, got);
                    continue;
                }
                ASSERT_EQ(QD_OK, status);
                ASSERT_EQ(want.size(), got);
                EXPECT_EQ(toHex(want), toHex(in + shift, got));
            }
        }
    }
}

// After a final, a second final gives -3003 and writes nothing until the next init.
TEST(quandril_modes_CipherContainer, SecondFinalIsRefusedUntilInit) {
    struct Case {
        QuandrilAlgorithmId id;
        uint32_t mode;
        uint32_t padding;
    };
    const Case cases[] = {
        {QD_ALG_AES256, QD_MODE_CBC_ENCRYPT, QD_PAD_PKCS7},
        {QD_ALG_AES128, QD_MODE_ECB_ENCRYPT, 0},
        {QD_ALG_AES128, QD_MODE_CTR_ENCRYPT, QD_PAD_ZERO},
        {QD_ALG_AES192, QD_MODE_OFB_ENCRYPT, QD_PAD_NONE},
        {QD_ALG_DES, QD_MODE_CFB_ENCRYPT, QD_PAD_COUNT_MINUS_ONE},
        {QD_ALG_TDES, QD_MODE_CBC_ENCRYPT, QD_PAD_PKCS7},
        {QD_ALG_AES256, QD_MODE_CBC_DECRYPT, QD_PAD_PKCS7},
        {QD_ALG_AES128, QD_MODE_ECB_DECRYPT, QD_PAD_NONE},
        {QD_ALG_DES, QD_MODE_CTR_DECRYPT, QD_PAD_ZERO},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.id) + " mode " + std::to_string(k.mode) + " padding " +
                     std::to_string(k.padding));
        const uint32_t B = blockOf(k.id);
        Bytes key = keyFor(k.id);
        Bytes iv(16, 0x3C);
        Container c = make(k.id);
        bool decrypt = k.mode >= QD_MODE_ECB_DECRYPT;
        // A message whose last block checks under every padding: PKCS and count-minus-one pads
        // encrypted by the container itself.
        Bytes message;
        if (decrypt) {
            uint32_t encryptMode = k.mode - (QD_MODE_ECB_DECRYPT - QD_MODE_ECB_ENCRYPT);
            uint32_t padding = k.padding == QD_PAD_NONE ? QD_PAD_NONE : k.padding;
            ASSERT_EQ(QD_OK, runWhole(k.id, encryptMode, padding, key, &iv, Bytes(2 * B, 0x41), message));
        }
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(QD_OK, c->CIPHER_init(c.get(), k.mode, k.padding, key.data(), uint32_t(key.size()),
                                            iv.data()));
            Bytes out(64, 0);
            uint32_t got = 0;
            uint32_t produced = 0;
            if (decrypt) {
                uint32_t head = uint32_t(message.size()) - B;
                ASSERT_EQ(QD_OK, c->CIPHER_update(c.get(), message.data(), head, out.data(), &got));
                produced = got;
                ASSERT_EQ(QD_OK,
                          c->CIPHER_final(c.get(), message.data() + head, B, out.data() + produced, &got));
            } else {
                Bytes plain(2 * B, 0x41);
                ASSERT_EQ(QD_OK,
                          c->CIPHER_update(c.get(), plain.data(), uint32_t(plain.size()), out.data(), &got));
                produced = got;
                ASSERT_EQ(QD_OK, c->CIPHER_final(c.get(), nullptr, 0, out.data() + produced, &got));
            }
            Bytes before = out;
            uint8_t more[16];
            memcpy(more, message.empty() ? out.data() : message.data(), B);
            got = 77;
            EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, c->CIPHER_final(c.get(), nullptr, 0, out.data() + 32, &got));
            EXPECT_EQ(0u, got);
            got = 77;
            EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, c->CIPHER_final(c.get(), more, B, out.data() + 32, &got));
            EXPECT_EQ(0u, got);
            EXPECT_EQ(toHex(before), toHex(out));
        }
    }
}

} // namespace

namespace {

// A call that a ready context refuses: an update or a final over `length` bytes.
enum class Call { update, final };

struct RefusedRow {
    const char* name;
    QuandrilAlgorithmId id;
    uint32_t mode;
    uint32_t padding;
    uint32_t head;    // bytes of the update before it
    Call call;        // what is refused
    uint32_t length;  // over how many bytes (a huge length is never read)
    uint32_t closing; // bytes of the final that then ends the message
};

struct Outcome {
    Bytes out;
    uint32_t headLength;
    uint32_t finalLength;
};

// init, update over head bytes, [the refused call], final over the closing bytes.
Outcome runRefused(const RefusedRow& row, const Bytes& data, bool refuse) {
    Container c = initialised(row.id, row.mode, row.padding, 0x6D);
    Outcome o{Bytes(128, 0xEE), 0, 0};
    EXPECT_EQ(QD_OK, c->CIPHER_update(c.get(), data.data(), row.head, o.out.data(), &o.headLength));
    const uint8_t* rest = data.data() + row.head;
    uint8_t* out = o.out.data() + o.headLength;
    if (refuse) {
        Bytes before = o.out;
        uint32_t got = 77;
        int status = row.call == Call::update ? c->CIPHER_update(c.get(), rest, row.length, out, &got)
                                              : c->CIPHER_final(c.get(), rest, row.length, out, &got);
        EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, status);
        EXPECT_EQ(0u, got);
        EXPECT_EQ(toHex(before), toHex(o.out)) << "a refused call wrote";
    }
    EXPECT_EQ(QD_OK, c->CIPHER_final(c.get(), rest, row.closing, out, &o.finalLength));
    return o;
}

// A refused update or final writes nothing and leaves the context as it was: the message then
// ends exactly as it would have without the refused call.
void expectRefusedCallsChangeNothing(const std::vector<RefusedRow>& rows) {
    Bytes data(96);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = uint8_t(i * 37 + 11);
    }
    for (const RefusedRow& row : rows) {
        SCOPED_TRACE(row.name);
        Outcome want = runRefused(row, data, false);
        Outcome got = runRefused(row, data, true);
        EXPECT_EQ(want.headLength, got.headLength);
        EXPECT_EQ(want.finalLength, got.finalLength);
        EXPECT_EQ(toHex(want.out), toHex(got.out));
    }
}

const uint32_t huge = 0xFFFFFFFFu;

// Lengths whose sum with the buffered bytes wraps 32 bits, or whose output with the pad block
// would not fit the reported length, are refused before a byte of input is read (the input
// here is 96 bytes).
TEST(quandril_modes_CipherContainer, LengthThatWouldWrapIsRefusedUnread) {
    expectRefusedCallsChangeNothing({
        {"update after 1", QD_ALG_AES128, QD_MODE_CBC_ENCRYPT, QD_PAD_PKCS7, 1, Call::update, huge, 7},
        {"update after 15", QD_ALG_AES256, QD_MODE_CTR_ENCRYPT, QD_PAD_NONE, 15, Call::update, huge - 14, 17},
        {"update after 1, DES", QD_ALG_DES, QD_MODE_ECB_ENCRYPT, QD_PAD_ZERO, 1, Call::update, huge, 3},
        {"update after 1, decrypting", QD_ALG_AES192, QD_MODE_CBC_DECRYPT, QD_PAD_NONE, 1, Call::update, huge,
         15},
        {"final after 1", QD_ALG_AES128, QD_MODE_CBC_ENCRYPT, QD_PAD_PKCS7, 1, Call::final, huge, 20},
        {"final output with its pad block", QD_ALG_AES128, QD_MODE_ECB_ENCRYPT, QD_PAD_PKCS7, 0, Call::final,
         huge - 15, 5},
        {"final output with its pad block, TDES", QD_ALG_TDES, QD_MODE_CBC_ENCRYPT, QD_PAD_COUNT_MINUS_ONE, 0,
         Call::final, huge - 7, 9},
    });
}

// A refused final has not encrypted the whole blocks of its input: the caller can still
// complete the block and end the message.
TEST(quandril_modes_CipherContainer, RefusedFinalWritesNothingAndChangesNothing) {
    expectRefusedCallsChangeNothing({
        {"part block without padding", QD_ALG_AES128, QD_MODE_CBC_ENCRYPT, QD_PAD_NONE, 0, Call::final, 20,
         32},
        {"part block behind buffered bytes", QD_ALG_AES256, QD_MODE_CTR_ENCRYPT, QD_PAD_NONE, 5, Call::final,
         30, 43},
        {"part block, DES", QD_ALG_DES, QD_MODE_OFB_ENCRYPT, QD_PAD_NONE, 3, Call::final, 10, 13},
        {"part block, TDES", QD_ALG_TDES, QD_MODE_ECB_ENCRYPT, QD_PAD_NONE, 0, Call::final, 17, 24},
        {"decrypting, short of a block", QD_ALG_AES128, QD_MODE_CBC_DECRYPT, QD_PAD_NONE, 10, Call::final, 5,
         6},
        {"decrypting, past a block", QD_ALG_DES, QD_MODE_CFB_DECRYPT, QD_PAD_ZERO, 3, Call::final, 12, 5},
    });
}

// Before any init, and after a final until the next init, updates and finals are refused with
// -3003 and write nothing; the context then works as a fresh one.
TEST(quandril_modes_CipherContainer, UpdateAndFinalNeedAnInitSinceTheLastFinal) {
    struct Case {
        QuandrilAlgorithmId id;
        uint32_t mode;
        uint32_t padding;
    };
    const Case cases[] = {
        {QD_ALG_AES128, QD_MODE_CBC_ENCRYPT, QD_PAD_PKCS7}, {QD_ALG_AES256, QD_MODE_CBC_DECRYPT, QD_PAD_NONE},
        {QD_ALG_AES192, QD_MODE_OFB_ENCRYPT, QD_PAD_ZERO},  {QD_ALG_DES, QD_MODE_CTR_ENCRYPT, QD_PAD_NONE},
        {QD_ALG_TDES, QD_MODE_ECB_DECRYPT, QD_PAD_NONE},
    };
    Bytes data(64);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = uint8_t(i * 13 + 5);
    }
    for (const Case& k : cases) {
        const uint32_t B = blockOf(k.id);
        Bytes key = keyFor(k.id);
        Bytes iv(16, 0x29);
        Container c = make(k.id);
        auto refused = [&](const char* when) {
            SCOPED_TRACE(std::to_string(k.id) + " mode " + std::to_string(k.mode) + " " + when);
            Bytes out(64, 0xEE);
            for (uint32_t length : {0u, 5u, 2 * B}) {
                uint32_t got = 77;
                EXPECT_EQ(QD_ERR_INVALID_ARGUMENT,
                          c->CIPHER_update(c.get(), data.data(), length, out.data(), &got))
                    << length;
                EXPECT_EQ(0u, got);
            }
            uint32_t got = 77;
            EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, c->CIPHER_final(c.get(), data.data(), B, out.data(), &got));
            EXPECT_EQ(0u, got);
            EXPECT_EQ(toHex(Bytes(64, 0xEE)), toHex(out));
        };
        // The message of a fresh container: update over 2B + 3 bytes, final over B - 3.
        auto message = [&](QuandrilContainer* container) {
            EXPECT_EQ(QD_OK, container->CIPHER_init(container, k.mode, k.padding, key.data(),
                                                    uint32_t(key.size()), iv.data()));
            Bytes out(64, 0);
            uint32_t first = 0;
            uint32_t second = 0;
            EXPECT_EQ(QD_OK, container->CIPHER_update(container, data.data(), 2 * B + 3, out.data(), &first));
            EXPECT_EQ(QD_OK, container->CIPHER_final(container, data.data() + 2 * B + 3, B - 3,
                                                     out.data() + first, &second));
            return toHex(out) + " " + std::to_string(first) + " " + std::to_string(second);
        };
        Container fresh = make(k.id);
        const std::string want = message(fresh.get());
        refused("before any init");
        EXPECT_EQ(want, message(c.get()));
        refused("after a final");
        EXPECT_EQ(want, message(c.get()));
    }
}

// A refused init keeps the message under way: mode, padding, schedule and buffered bytes.
TEST(quandril_modes_CipherContainer, RefusedInitLeavesTheMessageAsItWas) {
    struct Case {
        QuandrilAlgorithmId id;
        uint32_t mode;
        uint32_t refusedMode;
        uint32_t refusedPadding;
    };
    const Case cases[] = {
        {QD_ALG_DES, QD_MODE_ECB_DECRYPT, QD_MODE_CBC_ENCRYPT, 1205},
        {QD_ALG_TDES, QD_MODE_CBC_DECRYPT, QD_MODE_CTR_ENCRYPT, 1200},
        {QD_ALG_AES128, QD_MODE_ECB_DECRYPT, QD_MODE_CBC_ENCRYPT, 1205},
    };
    Bytes data(48);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = uint8_t(i * 53 + 1);
    }
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.id) + " mode " + std::to_string(k.mode));
        const uint32_t B = blockOf(k.id);
        Bytes key = keyFor(k.id);
        Bytes otherIv(16, 0x99);
        auto run = [&](bool refuse) {
            Container c = initialised(k.id, k.mode, QD_PAD_NONE, 0x44);
            Bytes out(48, 0);
            uint32_t first = 0;
            uint32_t second = 0;
            EXPECT_EQ(QD_OK, c->CIPHER_update(c.get(), data.data(), 3, out.data(), &first));
            if (refuse) {
                EXPECT_EQ(QD_ERR_INVALID_ARGUMENT,
                          c->CIPHER_init(c.get(), k.refusedMode, k.refusedPadding, key.data(),
                                         uint32_t(key.size()), otherIv.data()));
            }
            EXPECT_EQ(QD_OK,
                      c->CIPHER_update(c.get(), data.data() + 3, 2 * B - 3, out.data() + first, &second));
            return toHex(out) + " " + std::to_string(first + second);
        };
        EXPECT_EQ(run(false), run(true));
    }
}

} // namespace
