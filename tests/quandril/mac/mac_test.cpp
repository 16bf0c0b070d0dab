#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstddef>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/crt/Heap.h"
#include "quandril/mac/Cmac.h"
#include "quandril/mac/Hmac.h"
#include "tests/quandril/hash/family_container.h"
#include "tests/quandril/hash/guarded_input.h"
#include "tests/quandril/hash/vector_files.h"
#include "tests/quandril/hash/wiped_blocks.h"

using vectors::hex;
using vectors::unhex;

namespace {

struct HmacRow {
    QuandrilAlgorithmId id;
    const char* name;
    const EVP_MD* (*md)();
    uint32_t tagLength;
    uint32_t blockLength;
};

const HmacRow kHmacs[] = {
    {QD_ALG_HMAC_MD5, "HMAC-MD5", EVP_md5, 16, 64},
    {QD_ALG_HMAC_SHA1, "HMAC-SHA-1", EVP_sha1, 20, 64},
    {QD_ALG_HMAC_SHA256, "HMAC-SHA-256", EVP_sha256, 32, 64},
    {QD_ALG_HMAC_SHA384, "HMAC-SHA-384", EVP_sha384, 48, 128},
    {QD_ALG_HMAC_SHA512, "HMAC-SHA-512", EVP_sha512, 64, 128},
};

const HmacRow& rowOf(QuandrilAlgorithmId id) {
    for (const HmacRow& r : kHmacs)
        if (r.id == id)
            return r;
    return kHmacs[0];
}

std::vector<uint8_t> bytesOf(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

// An empty key still comes as a pointer: a null key is refused.
const uint8_t* keyPointer(const std::vector<uint8_t>& key) {
    static const uint8_t none = 0;
    return key.empty() ? &none : key.data();
}

// The tag through MAC_init, MAC_update in pieces (cycled; none = one update) and MAC_final.
std::string macOf(QuandrilAlgorithmId id, const std::vector<uint8_t>& key, const std::vector<uint8_t>& msg,
                  const std::vector<size_t>& pieces = {}) {
    FamilyContainer c(qd_family_mac, id);
    EXPECT_EQ(QD_OK, c->MAC_init(c.get(), keyPointer(key), uint32_t(key.size())));
    size_t at = 0;
    for (size_t k = 0; at < msg.size(); ++k) {
        size_t n = pieces.empty() ? msg.size() : std::min(pieces[k % pieces.size()], msg.size() - at);
        EXPECT_EQ(QD_OK, c->MAC_update(c.get(), msg.data() + at, uint32_t(n)));
        at += n;
    }
    uint8_t tag[64];
    uint32_t tagLength = 0;
    EXPECT_EQ(QD_OK, c->MAC_final(c.get(), tag, &tagLength));
    return hex(tag, tagLength);
}

std::string computeOf(QuandrilAlgorithmId id, const std::vector<uint8_t>& key,
                      const std::vector<uint8_t>& msg) {
    FamilyContainer c(qd_family_mac, id);
    uint8_t tag[64];
    uint32_t tagLength = 0;
    EXPECT_EQ(QD_OK, c->MAC_compute(c.get(), keyPointer(key), uint32_t(key.size()), msg.data(),
                                    uint32_t(msg.size()), tag, &tagLength));
    return hex(tag, tagLength);
}

std::vector<uint8_t> repeated(uint8_t b, size_t n) {
    return std::vector<uint8_t>(n, b);
}

TEST(QuandrilHmac, RfcExamples) {
    const std::vector<uint8_t> key20 = repeated(0x0b, 20), key16 = repeated(0x0b, 16);
    const std::vector<uint8_t> data50 = repeated(0xdd, 50);
    const std::string larger = "Test Using Larger Than Block-Size Key - Hash Key First";
    const std::string larger4231 = "Test Using Larger Than Block-Size Key - Hash Key First";
    struct Case {
        const char* id;
        QuandrilAlgorithmId alg;
        std::vector<uint8_t> key, msg;
        const char* tag;
    } cases[] = {
        // RFC 2202
        {"2202 md5 1", QD_ALG_HMAC_MD5, key16, bytesOf("Hi There"), "9294727a3638bb1c13f48ef8158bfc9d"},
        {"2202 md5 2", QD_ALG_HMAC_MD5, bytesOf("Jefe"), bytesOf("what do ya want for nothing?"),
         "750c783e6ab0b503eaa86e310a5db738"},
        {"2202 md5 3", QD_ALG_HMAC_MD5, repeated(0xaa, 16), data50, "56be34521d144c88dbb8c733f0e8b3f6"},
        {"2202 md5 6", QD_ALG_HMAC_MD5, repeated(0xaa, 80), bytesOf(larger),
         "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
        {"2202 sha1 1", QD_ALG_HMAC_SHA1, key20, bytesOf("Hi There"),
         "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"2202 sha1 2", QD_ALG_HMAC_SHA1, bytesOf("Jefe"), bytesOf("what do ya want for nothing?"),
         "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {"2202 sha1 6", QD_ALG_HMAC_SHA1, repeated(0xaa, 80), bytesOf(larger),
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        // RFC 4231
        {"4231 sha256 1", QD_ALG_HMAC_SHA256, key20, bytesOf("Hi There"),
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"4231 sha256 2", QD_ALG_HMAC_SHA256, bytesOf("Jefe"), bytesOf("what do ya want for nothing?"),
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"4231 sha256 6", QD_ALG_HMAC_SHA256, repeated(0xaa, 131), bytesOf(larger4231),
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"4231 sha384 1", QD_ALG_HMAC_SHA384, key20, bytesOf("Hi There"),
         "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8b2fa9cb6"},
        {"4231 sha384 6", QD_ALG_HMAC_SHA384, repeated(0xaa, 131), bytesOf(larger4231),
         "4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c60c2ef6ab4030fe8296248df163f44952"},
        {"4231 sha512 1", QD_ALG_HMAC_SHA512, key20, bytesOf("Hi There"),
         "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4"
         "be9d914eeb61f1702e696c203a126854"},
        {"4231 sha512 6", QD_ALG_HMAC_SHA512, repeated(0xaa, 131), bytesOf(larger4231),
         "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e52"
         "95e64f73f63f0aec8b915a985d786598"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.id);
        EXPECT_EQ(k.tag, macOf(k.alg, k.key, k.msg));
        EXPECT_EQ(k.tag, macOf(k.alg, k.key, k.msg, {1, 7}));
        EXPECT_EQ(k.tag, computeOf(k.alg, k.key, k.msg));
    }
}

std::string referenceHmac(const HmacRow& row, const std::vector<uint8_t>& key,
                          const std::vector<uint8_t>& msg) {
    uint8_t out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    HMAC(row.md(), keyPointer(key), int(key.size()), msg.data(), msg.size(), out, &n);
    return hex(out, n);
}

// Keys around the block length: exactly B bytes are used as they are, B + 1 are hashed first.
TEST(QuandrilHmac, KeyLengthsAroundTheBlockMatchLibcrypto) {
    std::mt19937 rng(2104);
    for (const HmacRow& row : kHmacs) {
        const size_t B = row.blockLength;
        for (size_t keyLength :
             {size_t(0), size_t(1), size_t(row.tagLength), B - 1, B, B + 1, 2 * B + 3, size_t(300)}) {
            std::vector<uint8_t> key(keyLength), msg(rng() % 400);
            for (auto& b : key)
                b = uint8_t(rng());
            for (auto& b : msg)
                b = uint8_t(rng());
            SCOPED_TRACE(std::string(row.name) + " key of " + std::to_string(keyLength) + " bytes");
            std::string want = referenceHmac(row, key, msg);
            EXPECT_EQ(want, macOf(row.id, key, msg));
            EXPECT_EQ(want, macOf(row.id, key, msg, {1 + rng() % 130}));
        }
    }
}

TEST(QuandrilHmac, WycheproofVectors) {
    struct File {
        QuandrilAlgorithmId id;
        const char* name;
    } files[] = {{QD_ALG_HMAC_SHA1, "hmac_sha1_test.json"},
                 {QD_ALG_HMAC_SHA256, "hmac_sha256_test.json"},
                 {QD_ALG_HMAC_SHA384, "hmac_sha384_test.json"},
                 {QD_ALG_HMAC_SHA512, "hmac_sha512_test.json"}};
    int checked = 0;
    for (const File& f : files) {
        std::string file = vectors::path(std::string("wycheproof/") + f.name);
        if (file.empty())
            QX_VECTORS_MISSING() << "wycheproof/" << f.name;
        for (auto& t : vectors::readWycheproof(file)) {
            SCOPED_TRACE(std::string(f.name) + " tcId " + std::to_string(t.tcId));
            std::string tag = macOf(f.id, unhex(t.fields["key"]), unhex(t.fields["msg"]));
            bool matches = tag.substr(0, size_t(t.tagSize / 4)) == t.fields["tag"];
            EXPECT_EQ(t.fields["result"] == "valid", matches);
            ++checked;
        }
    }
    EXPECT_GT(checked, 400);
}

TEST(QuandrilHmac, NistVectors) {
    std::string file = vectors::path("nist-cavp/mac/hmactestvectors/HMAC.rsp");
    if (file.empty())
        QX_VECTORS_MISSING() << "nist-cavp/mac/hmactestvectors/HMAC.rsp";
    int checked = 0;
    for (auto& rec : vectors::readRecords(file)) {
        if (!rec.count("Mac"))
            continue;
        QuandrilAlgorithmId id = 0;
        for (const HmacRow& row : kHmacs)
            if (row.id != QD_ALG_HMAC_MD5 && std::to_string(row.tagLength) == rec["[L]"])
                id = row.id;
        if (id == 0)
            continue; // SHA-224 has no container
        SCOPED_TRACE("L " + rec["[L]"] + " Count " + rec["Count"]);
        std::string tag = macOf(id, unhex(rec["Key"]), unhex(rec["Msg"]), {33});
        EXPECT_EQ(rec["Mac"], tag.substr(0, rec["Mac"].size()));
        ++checked;
    }
    EXPECT_GT(checked, 1000);
}

TEST(QuandrilHmac, CallsWithoutInitFailCleanly) {
    const uint8_t key[8] = {1, 2, 3}, data[8] = {4, 5, 6};
    uint8_t tag[64];

    for (const HmacRow& row : kHmacs) {
        SCOPED_TRACE(row.name);
        uint32_t tagLength = 99;
        FamilyContainer c(qd_family_mac, row.id);
        EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, c->MAC_update(c.get(), data, 8));
        EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, c->MAC_final(c.get(), tag, &tagLength));
        EXPECT_EQ(99u, tagLength);
        ASSERT_EQ(QD_OK, c->MAC_init(c.get(), key, 8));
        ASSERT_EQ(QD_OK, c->MAC_final(c.get(), tag, &tagLength));
        EXPECT_EQ(row.tagLength, tagLength);
        // After the final the container needs a new init.
        EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, c->MAC_update(c.get(), data, 8));
        EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, c->MAC_final(c.get(), tag, nullptr));
        // A second init without a final replaces the first one (the leak check runs under ASan).
        ASSERT_EQ(QD_OK, c->MAC_init(c.get(), key, 8));
        ASSERT_EQ(QD_OK, c->MAC_init(c.get(), key, 3));
        ASSERT_EQ(QD_OK, c->MAC_update(c.get(), data, 8));
        ASSERT_EQ(QD_OK, c->MAC_final(c.get(), tag, nullptr));
        EXPECT_EQ(referenceHmac(row, {1, 2, 3}, std::vector<uint8_t>(data, data + 8)),
                  hex(tag, row.tagLength));
    }
}

TEST(QuandrilHmac, NullArguments) {
    const uint8_t key[4] = {1}, data[4] = {2};
    uint8_t tag[64];
    FamilyContainer c(qd_family_mac, QD_ALG_HMAC_SHA256);
    EXPECT_EQ(QD_OK, c->MAC_update(nullptr, nullptr, 0)); // length 0 returns before any check
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, c->MAC_init(c.get(), nullptr, 4));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, c->MAC_init(nullptr, key, 4));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, c->MAC_compute(c.get(), key, 4, data, 4, nullptr, nullptr));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, c->MAC_compute(c.get(), nullptr, 4, data, 4, tag, nullptr));
    ASSERT_EQ(QD_OK, c->MAC_init(c.get(), key, 4));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, c->MAC_update(c.get(), nullptr, 4));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, c->MAC_final(c.get(), nullptr, nullptr));
    void* empty = nullptr;
    QuandrilContainer noContext = *c.get();
    noContext.contextBox = &empty;
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, c->MAC_update(&noContext, data, 4));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, c->MAC_final(&noContext, tag, nullptr));
    EXPECT_EQ(QD_OK, c->MAC_final(c.get(), tag, nullptr));

    // An HMAC context reached through a container of another id refuses the init.
    HmacContext foreign{};
    EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, hmac_init(&foreign, QD_ALG_SHA256, key, 4));
}

// Every allocation of the init can fail; each failure leaves nothing behind and the next init works.
TEST(QuandrilHmac, AllocationFailureInInit) {
    const std::vector<uint8_t> key = {9, 9, 9}, msg = {1, 2, 3, 4, 5};
    for (unsigned nth = 1; nth <= 3; ++nth) {
        SCOPED_TRACE(nth);
        FamilyContainer c(qd_family_mac, QD_ALG_HMAC_SHA384);
        qd_failAllocation(nth);
        EXPECT_EQ(QD_ERR_NO_MEMORY, c->MAC_init(c.get(), key.data(), 3));
        qd_failAllocation(0);
        EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, c->MAC_update(c.get(), msg.data(), 5));
        EXPECT_EQ(referenceHmac(rowOf(QD_ALG_HMAC_SHA384), key, msg), macOf(QD_ALG_HMAC_SHA384, key, msg));
    }
}

// Destroying the container between init and final frees the inner hash and the key block;
// the leak check of the sanitizer build holds this.
TEST(QuandrilHmac, DestroyInTheMiddleFreesEverything) {
    const uint8_t key[200] = {7}, data[300] = {8};
    for (const HmacRow& row : kHmacs) {
        QuandrilContainer* c = create_QuandrilContainer(row.id);
        ASSERT_NE(nullptr, c) << row.name;
        ASSERT_EQ(QD_OK, c->MAC_init(c, key, sizeof key));
        ASSERT_EQ(QD_OK, c->MAC_update(c, data, sizeof data));
        destroy_QuandrilContainer(c);

        FamilyContainer f(qd_family_mac, row.id);
        ASSERT_EQ(QD_OK, f->MAC_init(f.get(), key, 5));
    }
}

size_t innerSize(QuandrilAlgorithmId id) {
    return id == QD_ALG_HMAC_MD5      ? sizeof(Md5Context)
           : id == QD_ALG_HMAC_SHA1   ? sizeof(Sha1Context)
           : id == QD_ALG_HMAC_SHA256 ? sizeof(Sha256Context)
                                      : sizeof(Sha512Context);
}

void* innerOf(HmacContext* h) {
    return h->md5      ? static_cast<void*>(h->md5)
           : h->sha1   ? static_cast<void*>(h->sha1)
           : h->sha256 ? static_cast<void*>(h->sha256)
           : h->sha384 ? static_cast<void*>(h->sha384)
                       : static_cast<void*>(h->sha512);
}

// The key block, the inner hash and the context reach the heap again only as 0xCC bytes,
// whether the container is destroyed in the middle of a MAC or the final released them.
TEST(QuandrilHmac, SecretsAreWipedBeforeTheyAreFreed) {
    const uint8_t key[20] = {0x42, 0x43}, data[10] = {1};
    uint8_t tag[64];
    for (const HmacRow& row : kHmacs) {
        SCOPED_TRACE(row.name);
        WipedBlocks watch;
        QuandrilContainer* c = create_QuandrilContainer(row.id);
        ASSERT_NE(nullptr, c);
        ASSERT_EQ(QD_OK, c->MAC_init(c, key, sizeof key));
        ASSERT_EQ(QD_OK, c->MAC_update(c, data, sizeof data));
        HmacContext* h = static_cast<HmacContext*>(*c->contextBox);
        void* keyBlock = h->keyBlock;
        void* inner = innerOf(h);
        watch.watch(h, sizeof(HmacContext));
        watch.watch(keyBlock, row.blockLength);
        watch.watch(inner, innerSize(row.id));
        destroy_QuandrilContainer(c);
        EXPECT_TRUE(watch.wiped(h));
        EXPECT_TRUE(watch.wiped(keyBlock));
        EXPECT_TRUE(watch.wiped(inner));

        FamilyContainer f(qd_family_mac, row.id);
        ASSERT_EQ(QD_OK, f->MAC_init(f.get(), key, sizeof key));
        h = static_cast<HmacContext*>(f.context());
        keyBlock = h->keyBlock;
        inner = innerOf(h);
        watch.watch(keyBlock, row.blockLength);
        watch.watch(inner, innerSize(row.id));
        ASSERT_EQ(QD_OK, f->MAC_final(f.get(), tag, nullptr));
        EXPECT_TRUE(watch.wiped(keyBlock));
        EXPECT_TRUE(watch.wiped(inner));
    }
}

// --- AES-128 CMAC ---

const char* kRfc4493Key = "2b7e151628aed2a6abf7158809cf4f3c";
const char* kRfc4493Msg = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                          "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";

TEST(QuandrilCmac, Rfc4493Examples) {
    struct Case {
        size_t length;
        const char* tag;
    } cases[] = {{0, "bb1d6929e95937287fa37d129b756746"},
                 {16, "070a16b46b4d4144f79bdd9dd04a287c"},
                 {40, "dfa66747de9ae63030ca32611497c827"},
                 {64, "51f0bebf7e3b9d92fc49741779363cfe"}};
    const std::vector<uint8_t> key = unhex(kRfc4493Key), full = unhex(kRfc4493Msg);
    const std::vector<std::vector<size_t>> cuts = {{}, {1}, {15}, {16}, {17}, {1, 15, 16, 17}};
    for (const Case& k : cases) {
        std::vector<uint8_t> msg(full.begin(), full.begin() + long(k.length));
        for (size_t cut = 0; cut < cuts.size(); ++cut) {
            SCOPED_TRACE("length " + std::to_string(k.length) + " cut " + std::to_string(cut));
            EXPECT_EQ(k.tag, macOf(QD_ALG_CMAC_AES128, key, msg, cuts[cut]));
        }
        EXPECT_EQ(k.tag, computeOf(QD_ALG_CMAC_AES128, key, msg));
    }
}

TEST(QuandrilCmac, SubkeysOfRfc4493) {
    CmacContext ctx{};
    std::vector<uint8_t> key = unhex(kRfc4493Key);
    ASSERT_EQ(QD_OK, cmac_init(&ctx, key.data(), 16));
    EXPECT_EQ("fbeed618357133667c85e08f7236a8de", hex(ctx.K1, 16));
    EXPECT_EQ("f7ddac306ae266ccf90bc11ee46d513b", hex(ctx.K2, 16));
}

TEST(QuandrilCmac, WycheproofAndNistVectors) {
    std::string wyche = vectors::path("wycheproof/aes_cmac_test.json");
    std::string nist = vectors::path("nist-cavp/mac/cmactestvectors/CMACGenAES128.rsp");
    if (wyche.empty() || nist.empty())
        QX_VECTORS_MISSING() << (wyche.empty() ? "wycheproof/aes_cmac_test.json"
                                               : "nist-cavp/mac/cmactestvectors/CMACGenAES128.rsp");
    int checked = 0;
    for (auto& t : vectors::readWycheproof(wyche)) {
        if (t.keySize != 128)
            continue;
        SCOPED_TRACE("tcId " + std::to_string(t.tcId));
        std::string tag = macOf(QD_ALG_CMAC_AES128, unhex(t.fields["key"]), unhex(t.fields["msg"]), {13});
        EXPECT_EQ(t.fields["result"] == "valid", tag.substr(0, size_t(t.tagSize / 4)) == t.fields["tag"]);
        ++checked;
    }
    for (auto& rec : vectors::readRecords(nist)) {
        if (!rec.count("Mac"))
            continue;
        std::vector<uint8_t> msg = unhex(rec["Msg"]);
        msg.resize(std::stoul(rec["Mlen"]));
        SCOPED_TRACE("CMACGenAES128 Count " + rec["Count"]);
        std::string tag = macOf(QD_ALG_CMAC_AES128, unhex(rec["Key"]), msg, {16, 5});
        EXPECT_EQ(rec["Mac"], tag.substr(0, rec["Mac"].size()));
        ++checked;
    }
    EXPECT_GT(checked, 100);
}

TEST(QuandrilCmac, RandomMessagesMatchLibcrypto) {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "CMAC", nullptr);
    ASSERT_NE(nullptr, mac);
    std::mt19937 rng(4493);
    for (int round = 0; round < 50; ++round) {
        std::vector<uint8_t> key(16), msg(rng() % 300);
        for (auto& b : key)
            b = uint8_t(rng());
        for (auto& b : msg)
            b = uint8_t(rng());
        EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
        char cipher[] = "AES-128-CBC";
        OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, cipher, 0),
                               OSSL_PARAM_END};
        ASSERT_EQ(1, EVP_MAC_init(ctx, key.data(), key.size(), params));
        ASSERT_EQ(1, EVP_MAC_update(ctx, msg.data(), msg.size()));
        uint8_t want[16];
        size_t n = 0;
        ASSERT_EQ(1, EVP_MAC_final(ctx, want, &n, sizeof want));
        EVP_MAC_CTX_free(ctx);
        EXPECT_EQ(hex(want, 16), macOf(QD_ALG_CMAC_AES128, key, msg, {1 + rng() % 40})) << "round " << round;
    }
    EVP_MAC_free(mac);
}

TEST(QuandrilCmac, RoundKeysAreWipedBeforeTheyAreFreed) {
    const uint8_t key[16] = {0x99};
    WipedBlocks watch;
    QuandrilContainer* c = create_QuandrilContainer(QD_ALG_CMAC_AES128);
    ASSERT_NE(nullptr, c);
    ASSERT_EQ(QD_OK, c->MAC_init(c, key, 16));
    ASSERT_EQ(QD_OK, c->MAC_update(c, key, 5));
    void* context = *c->contextBox;
    watch.watch(context, sizeof(CmacContext));
    destroy_QuandrilContainer(c);
    EXPECT_TRUE(watch.wiped(context));
}

// Before an init the round keys are all zero, and after a final the chain is spent: either way
// a tag would be no MAC of the key. Both are refused until the next init, as for HMAC.
TEST(QuandrilCmac, CallsOutOfOrderFailCleanly) {
    const std::vector<uint8_t> key = unhex(kRfc4493Key), msg = unhex(kRfc4493Msg);
    const char* tag40 = "dfa66747de9ae63030ca32611497c827";
    uint8_t tag[16];
    FamilyContainer c(qd_family_mac, QD_ALG_CMAC_AES128);
    auto refused = [&](const char* when) {
        SCOPED_TRACE(when);
        std::memset(tag, 0xee, sizeof tag);
        uint32_t tagLength = 99;
        EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, c->MAC_update(c.get(), msg.data(), 8));
        EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, c->MAC_final(c.get(), tag, &tagLength));
        EXPECT_EQ(hex(std::vector<uint8_t>(16, 0xee)), hex(tag, 16));
        EXPECT_EQ(99u, tagLength);
        EXPECT_EQ(QD_OK, c->MAC_update(c.get(), msg.data(), 0)); // length 0 returns before any check
    };
    refused("before the first init");
    EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, c->MAC_init(c.get(), key.data(), 24));
    refused("after a refused init");

    ASSERT_EQ(QD_OK, c->MAC_init(c.get(), key.data(), 16));
    ASSERT_EQ(QD_OK, c->MAC_update(c.get(), msg.data(), 40));
    ASSERT_EQ(QD_OK, c->MAC_final(c.get(), tag, nullptr));
    EXPECT_EQ(tag40, hex(tag, 16));
    refused("after a final");

    // A new init makes the container usable again, and the one-shot call leaves it spent too.
    ASSERT_EQ(QD_OK, c->MAC_init(c.get(), key.data(), 16));
    ASSERT_EQ(QD_OK, c->MAC_update(c.get(), msg.data(), 17));
    ASSERT_EQ(QD_OK, c->MAC_update(c.get(), msg.data() + 17, 23));
    ASSERT_EQ(QD_OK, c->MAC_final(c.get(), tag, nullptr));
    EXPECT_EQ(tag40, hex(tag, 16));
    uint32_t tagLength = 0;
    ASSERT_EQ(QD_OK, c->MAC_compute(c.get(), key.data(), 16, msg.data(), 40, tag, &tagLength));
    EXPECT_EQ(tag40, hex(tag, 16));
    EXPECT_EQ(16u, tagLength);
    refused("after a compute");
}

TEST(QuandrilCmac, Errors) {
    uint8_t key[24] = {}, tag[16];
    FamilyContainer c(qd_family_mac, QD_ALG_CMAC_AES128);
    EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, c->MAC_init(c.get(), key, 24));
    EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, c->MAC_compute(c.get(), key, 15, key, 4, tag, nullptr));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, c->MAC_init(c.get(), nullptr, 16));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, c->MAC_init(nullptr, key, 16));
    EXPECT_EQ(QD_OK, c->MAC_update(nullptr, nullptr, 0));
    ASSERT_EQ(QD_OK, c->MAC_init(c.get(), key, 16));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, c->MAC_update(c.get(), nullptr, 3));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, c->MAC_final(c.get(), nullptr, nullptr));
    uint32_t tagLength = 0;
    EXPECT_EQ(QD_OK, c->MAC_final(c.get(), tag, &tagLength));
    EXPECT_EQ(16u, tagLength);
}

} // namespace

namespace {

// The context fields behind M, and the copy they must still match at the guard page.
const uint8_t* tailOfWrap;
uint8_t savedTail[sizeof(CmacContext)];
const size_t tailLength = sizeof(CmacContext) - offsetof(CmacContext, count);

const char* tailIntact() {
    return std::memcmp(tailOfWrap, savedTail, tailLength) == 0 ? nullptr : "the update wrote past M\n";
}

// One byte buffered, then an update of 2^32 - 1 bytes: count + length wraps 32 bits. A sound
// update completes M with 15 bytes and folds the rest block by block, so that its blocks end
// exactly at the guard page and nothing behind M has changed when it gets there.
[[noreturn]] void updateIntoGuard() {
    uint8_t* input = guarded::mapInput(0xa5);
    FamilyContainer c(qd_family_mac, QD_ALG_CMAC_AES128);
    const std::vector<uint8_t> key = unhex(kRfc4493Key);
    if (c->MAC_init(c.get(), key.data(), 16) != QD_OK || c->MAC_update(c.get(), input, 1) != QD_OK)
        guarded::leave(12, "init or first update failed\n");
    tailOfWrap = static_cast<const uint8_t*>(c.context()) + offsetof(CmacContext, count);
    std::memcpy(savedTail, tailOfWrap, tailLength);
    guarded::runUntilGuard(tailIntact, [&] { c->MAC_update(c.get(), input + 1, 0xffffffffu); });
}

// The run needs two pages, so it checks the same in the 32- and 64-bit builds.
TEST(QuandrilCmacDeathTest, LengthThatWouldWrapIsFoldedBlockByBlock) {
    EXPECT_EXIT(updateIntoGuard(), ::testing::ExitedWithCode(0), "");
}

} // namespace
