#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "quandril/stream/Rc4.h"
#include "quandril/stream/Snow2.h"
#include "tests/quandril/hash/family_container.h"
#include "tests/quandril/hash/vector_files.h"
#include "tests/quandril/hash/wiped_blocks.h"

using vectors::hex;
using vectors::unhex;

namespace {

std::vector<uint8_t> run(FamilyContainer& c, const std::vector<uint8_t>& in,
                         const std::vector<size_t>& pieces = {}) {
    std::vector<uint8_t> out(in.size());
    size_t at = 0;
    for (size_t k = 0; at < in.size() || (k == 0 && in.empty()); ++k) {
        size_t n = pieces.empty() ? in.size() - at : std::min(pieces[k % pieces.size()], in.size() - at);
        uint32_t produced = 0xFFFFFFFF;
        EXPECT_EQ(QD_OK, c->CIPHER_update(c.get(), in.data() + at, uint32_t(n), out.data() + at, &produced));
        EXPECT_EQ(n, produced);
        at += n;
        if (in.empty())
            break;
    }
    return out;
}

std::vector<uint8_t> rc4Keystream(const std::vector<uint8_t>& key, size_t length,
                                  const std::vector<size_t>& pieces = {}) {
    FamilyContainer c(qd_family_stream, QD_ALG_RC4);
    EXPECT_EQ(QD_OK, c->CIPHER_init(c.get(), 0, 0, key.data(), uint32_t(key.size()), nullptr));
    return run(c, std::vector<uint8_t>(length, 0), pieces);
}

TEST(QuandrilRc4, Rfc6229Keystreams) {
    std::string file = vectors::path("other/arc4.txt");
    if (file.empty())
        QX_VECTORS_MISSING() << "other/arc4.txt";
    int checked = 0;
    for (auto& rec : vectors::readRecords(file)) {
        if (!rec.count("KEY"))
            continue;
        std::vector<uint8_t> key = unhex(rec["KEY"]);
        size_t offset = std::stoul(rec["OFFSET"]);
        std::vector<uint8_t> plain = unhex(rec["PLAINTEXT"]);
        SCOPED_TRACE("COUNT " + rec["COUNT"] + " key of " + std::to_string(key.size()) + " bytes");
        std::vector<uint8_t> stream = rc4Keystream(key, offset + plain.size(), {7, 64, 1});
        std::vector<uint8_t> got(plain.size());
        for (size_t i = 0; i < plain.size(); ++i)
            got[i] = uint8_t(plain[i] ^ stream[offset + i]);
        EXPECT_EQ(rec["CIPHERTEXT"], hex(got));
        ++checked;
    }
    EXPECT_EQ(36, checked);
}

TEST(QuandrilRc4, MatchesLibcryptoLegacyProvider) {
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
    EVP_CIPHER* rc4 = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
    if (rc4 == nullptr) {
        if (legacy)
            OSSL_PROVIDER_unload(legacy);
        if (deflt)
            OSSL_PROVIDER_unload(deflt);
        GTEST_SKIP() << "libcrypto's legacy provider (RC4) is not available";
    }
    std::mt19937 rng(6229);
    for (int round = 0; round < 40; ++round) {
        std::vector<uint8_t> key(1 + rng() % 32), msg(rng() % 2000);
        for (auto& b : key)
            b = uint8_t(rng());
        for (auto& b : msg)
            b = uint8_t(rng());
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        ASSERT_EQ(1, EVP_EncryptInit_ex2(ctx, rc4, nullptr, nullptr, nullptr));
        ASSERT_EQ(1, EVP_CIPHER_CTX_set_key_length(ctx, int(key.size())));
        ASSERT_EQ(1, EVP_EncryptInit_ex2(ctx, nullptr, key.data(), nullptr, nullptr));
        std::vector<uint8_t> want(msg.size() + 16);
        int n = 0;
        ASSERT_EQ(1, EVP_EncryptUpdate(ctx, want.data(), &n, msg.data(), int(msg.size())));
        want.resize(size_t(n));
        EVP_CIPHER_CTX_free(ctx);

        FamilyContainer c(qd_family_stream, QD_ALG_RC4);
        ASSERT_EQ(QD_OK, c->CIPHER_init(c.get(), 0, 0, key.data(), uint32_t(key.size()), nullptr));
        EXPECT_EQ(hex(want), hex(run(c, msg, {1 + rng() % 100}))) << "round " << round;
    }
    EVP_CIPHER_free(rc4);
    OSSL_PROVIDER_unload(legacy);
    if (deflt)
        OSSL_PROVIDER_unload(deflt);
}

TEST(QuandrilRc4, PiecesInPlaceAndErrors) {
    std::vector<uint8_t> key = unhex("0102030405");
    std::vector<uint8_t> whole = rc4Keystream(key, 100);
    EXPECT_EQ(hex(whole), hex(rc4Keystream(key, 100, {1, 49, 50})));

    FamilyContainer c(qd_family_stream, QD_ALG_RC4);
    ASSERT_EQ(QD_OK, c->CIPHER_init(c.get(), 0, 0, key.data(), 5, nullptr));
    std::vector<uint8_t> buf(100, 0);
    ASSERT_EQ(QD_OK, c->CIPHER_update(c.get(), buf.data(), 100, buf.data(), nullptr));
    EXPECT_EQ(hex(whole), hex(buf));

    uint8_t longKey[33] = {};
    uint8_t out[4];
    EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, c->CIPHER_init(c.get(), 0, 0, longKey, 33, nullptr));
    EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, c->CIPHER_init(c.get(), 0, 0, longKey, 0, nullptr));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, c->CIPHER_init(c.get(), 0, 0, nullptr, 5, nullptr));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, c->CIPHER_init(nullptr, 0, 0, longKey, 5, nullptr));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, c->CIPHER_update(c.get(), nullptr, 4, out, nullptr));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, c->CIPHER_update(c.get(), out, 4, nullptr, nullptr));
    void* empty = nullptr;
    QuandrilContainer noContext = *c.get();
    noContext.contextBox = &empty;
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, c->CIPHER_update(&noContext, out, 4, out, nullptr));
    EXPECT_EQ(nullptr, c->CIPHER_final);
    EXPECT_EQ(nullptr, c->CIPHER_encryptBlock);
    EXPECT_EQ(nullptr, c->CIPHER_decryptBlock);

    // 16- and 32-byte keys: the masked key index of the schedule is the general k mod L.
    for (size_t len : {16u, 32u}) {
        std::vector<uint8_t> k(len);
        for (size_t i = 0; i < len; ++i)
            k[i] = uint8_t(i * 13 + 1);
        Rc4Context ref;
        rc4_setKey(&ref, k.data(), uint32_t(len));
        std::vector<uint8_t> zero(64, 0), refOut(64);
        rc4_crypt(&ref, zero.data(), 64, refOut.data());
        EXPECT_EQ(hex(refOut), hex(rc4Keystream(k, 64)));
    }
}

// The designers' vectors list the initial value as the words IV0..IV3; its byte form here
// begins with IV3.
std::vector<uint8_t> ivBytes(const std::string& text) {
    std::vector<uint8_t> words = unhex(text), bytes(16);
    for (int w = 0; w < 4; ++w)
        std::memcpy(&bytes[4 * w], &words[4 * (3 - w)], 4);
    return bytes;
}

TEST(QuandrilSnow2, DesignersVectors) {
    std::string file = vectors::path("other/snow2_official_vectors.txt");
    if (file.empty())
        QX_VECTORS_MISSING() << "other/snow2_official_vectors.txt";
    int checked = 0;
    for (auto& rec : vectors::readRecords(file)) {
        if (!rec.count("Key"))
            continue;
        std::vector<uint8_t> key = unhex(rec["Key"]), iv = ivBytes(rec["IV"]);
        std::vector<uint8_t> want = unhex(rec["Keystream"]);
        SCOPED_TRACE("Count " + rec["Count"]);
        ASSERT_EQ(std::stoul(rec["KeySize"]) / 8, key.size());
        FamilyContainer c(qd_family_stream, QD_ALG_SNOW2);
        ASSERT_EQ(QD_OK, c->CIPHER_init(c.get(), 0, 0, key.data(), uint32_t(key.size()), iv.data()));
        std::vector<uint8_t> got = run(c, std::vector<uint8_t>(want.size(), 0), {4});
        EXPECT_EQ(hex(want), hex(got));
        // The same opening of a longer stream made sixteen words at a time.
        FamilyContainer d(qd_family_stream, QD_ALG_SNOW2);
        ASSERT_EQ(QD_OK, d->CIPHER_init(d.get(), 0, 0, key.data(), uint32_t(key.size()), iv.data()));
        std::vector<uint8_t> block = run(d, std::vector<uint8_t>(128, 0));
        EXPECT_EQ(hex(want), hex(block).substr(0, want.size() * 2));
        ++checked;
    }
    EXPECT_EQ(8, checked);
}

TEST(QuandrilSnow2, StreamRunsOnAcrossUpdates) {
    std::vector<uint8_t> key(32), iv(16);
    for (size_t i = 0; i < 32; ++i)
        key[i] = uint8_t(i);
    for (size_t i = 0; i < 16; ++i)
        iv[i] = uint8_t(0xF0 + i);
    for (uint32_t keyLength : {16u, 32u}) {
        std::vector<uint8_t> msg(132);
        for (size_t i = 0; i < msg.size(); ++i)
            msg[i] = uint8_t(i * 7);
        FamilyContainer whole(qd_family_stream, QD_ALG_SNOW2), split(qd_family_stream, QD_ALG_SNOW2);
        ASSERT_EQ(QD_OK, whole->CIPHER_init(whole.get(), 0, 0, key.data(), keyLength, iv.data()));
        ASSERT_EQ(QD_OK, split->CIPHER_init(split.get(), 0, 0, key.data(), keyLength, iv.data()));
        std::string want = hex(run(whole, msg));
        EXPECT_EQ(want, hex(run(split, msg, {68, 64}))) << keyLength;
        ASSERT_EQ(QD_OK, split->CIPHER_init(split.get(), 0, 0, key.data(), keyLength, iv.data()));
        EXPECT_EQ(want, hex(run(split, msg, {4, 8, 60, 12}))) << keyLength;
        // Encryption and decryption are the same call.
        std::vector<uint8_t> cipher = unhex(want);
        ASSERT_EQ(QD_OK, split->CIPHER_init(split.get(), 0, 0, key.data(), keyLength, iv.data()));
        EXPECT_EQ(hex(msg), hex(run(split, cipher)));
    }
}

TEST(QuandrilSnow2, Errors) {
    uint8_t key[32] = {1}, iv[16] = {2}, buf[8] = {};
    FamilyContainer c(qd_family_stream, QD_ALG_SNOW2);
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, c->CIPHER_init(c.get(), 0, 0, key, 16, nullptr));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, c->CIPHER_init(c.get(), 0, 0, nullptr, 16, iv));
    EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, c->CIPHER_init(c.get(), 0, 0, key, 24, iv));
    ASSERT_EQ(QD_OK, c->CIPHER_init(c.get(), 0, 0, key, 16, iv));
    Snow2Context before;
    std::memcpy(&before, c.context(), sizeof before);
    EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, c->CIPHER_update(c.get(), buf, 6, buf, nullptr));
    EXPECT_EQ(0, std::memcmp(&before, c.context(), sizeof before));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, c->CIPHER_update(c.get(), nullptr, 4, buf, nullptr));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, c->CIPHER_update(nullptr, buf, 4, buf, nullptr));
    EXPECT_EQ(nullptr, c->CIPHER_final);
}

// An update on a container never keyed would pass the plaintext through (RC4) or run a keystream
// of an all-zero state (SNOW 2.0); it is refused and touches neither the output nor the context.
TEST(QuandrilStreamContainers, UpdateBeforeInitIsRefused) {
    const uint8_t key[32] = {0x11, 0x22}, iv[16] = {4};
    for (QuandrilAlgorithmId id : {QD_ALG_RC4, QD_ALG_SNOW2}) {
        SCOPED_TRACE(id);
        FamilyContainer c(qd_family_stream, id);
        const size_t size = id == QD_ALG_RC4 ? sizeof(Rc4Context) : sizeof(Snow2Context);
        const std::vector<uint8_t> before(static_cast<uint8_t*>(c.context()),
                                          static_cast<uint8_t*>(c.context()) + size);
        std::vector<uint8_t> in(64, 0x5a), out(64, 0xee);
        uint32_t produced = 99;
        EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, c->CIPHER_update(c.get(), in.data(), 64, out.data(), &produced));
        EXPECT_EQ(std::vector<uint8_t>(64, 0xee), out);
        EXPECT_EQ(99u, produced);
        EXPECT_EQ(0, std::memcmp(before.data(), c.context(), size));
        // In place: the plaintext stays as it was instead of passing as ciphertext.
        EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, c->CIPHER_update(c.get(), in.data(), 64, in.data(), nullptr));
        EXPECT_EQ(std::vector<uint8_t>(64, 0x5a), in);
        // A refused init keys nothing either.
        EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, c->CIPHER_init(c.get(), 0, 0, key, 33, iv));
        EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, c->CIPHER_update(c.get(), in.data(), 64, out.data(), nullptr));
        // Once keyed the container works.
        ASSERT_EQ(QD_OK, c->CIPHER_init(c.get(), 0, 0, key, 16, iv));
        EXPECT_EQ(QD_OK, c->CIPHER_update(c.get(), in.data(), 64, out.data(), &produced));
        EXPECT_EQ(64u, produced);
        EXPECT_NE(hex(in), hex(out));
    }
}

// The key copy and the key-derived state reach the heap again only as 0xCC bytes.
TEST(QuandrilStreamContainers, ContextsAreWipedBeforeTheyAreFreed) {
    const uint8_t key[32] = {0x5a, 0xa5}, iv[16] = {3};
    uint8_t buf[8] = {};
    for (QuandrilAlgorithmId id : {QD_ALG_RC4, QD_ALG_SNOW2}) {
        SCOPED_TRACE(id);
        WipedBlocks watch;
        QuandrilContainer* c = create_QuandrilContainer(id);
        ASSERT_NE(nullptr, c);
        ASSERT_EQ(QD_OK, c->CIPHER_init(c, 0, 0, key, 16, iv));
        ASSERT_EQ(QD_OK, c->CIPHER_update(c, buf, 8, buf, nullptr));
        void* context = *c->contextBox;
        watch.watch(context, id == QD_ALG_RC4 ? sizeof(Rc4Context) : sizeof(Snow2Context));
        destroy_QuandrilContainer(c);
        EXPECT_TRUE(watch.wiped(context));
    }
}

} // namespace
