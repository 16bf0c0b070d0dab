#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/md5.h>
#include <openssl/sha.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "quandril/hash/Md5.h"
#include "quandril/hash/Sha1.h"
#include "quandril/hash/Sha256.h"
#include "quandril/hash/Sha512.h"
#include "tests/quandril/hash/family_container.h"
#include "tests/quandril/hash/guarded_input.h"
#include "tests/quandril/hash/vector_files.h"

using vectors::hex;
using vectors::unhex;

namespace {

struct HashRow {
    QuandrilAlgorithmId id;
    const char* name;
    const EVP_MD* (*md)();
    uint32_t digestLength;
};

const HashRow kHashes[] = {
    {QD_ALG_MD5, "MD5", EVP_md5, 16},           {QD_ALG_SHA1, "SHA-1", EVP_sha1, 20},
    {QD_ALG_SHA256, "SHA-256", EVP_sha256, 32}, {QD_ALG_SHA384, "SHA-384", EVP_sha384, 48},
    {QD_ALG_SHA512, "SHA-512", EVP_sha512, 64},
};

const HashRow& rowOf(QuandrilAlgorithmId id) {
    for (const HashRow& r : kHashes)
        if (r.id == id)
            return r;
    return kHashes[0];
}

std::string reference(const HashRow& row, const std::vector<uint8_t>& msg) {
    uint8_t out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(msg.data(), msg.size(), out, &n, row.md(), nullptr);
    return hex(out, n);
}

// Digest through the container's slots, the message cut at the given piece sizes (cycled);
// an empty piece list means one update.
std::string viaSlots(QuandrilAlgorithmId id, const std::vector<uint8_t>& msg,
                     const std::vector<size_t>& pieces = {}) {
    FamilyContainer c(qd_family_hash, id);
    uint8_t out[64];
    EXPECT_EQ(QD_OK, c->HASH_init(c.get()));
    if (pieces.empty()) {
        EXPECT_EQ(QD_OK, c->HASH_update(c.get(), msg.data(), uint32_t(msg.size())));
    } else {
        size_t at = 0;
        for (size_t k = 0; at < msg.size(); ++k) {
            size_t n = std::min(pieces[k % pieces.size()], msg.size() - at);
            EXPECT_EQ(QD_OK, c->HASH_update(c.get(), msg.data() + at, uint32_t(n)));
            at += n;
        }
    }
    EXPECT_EQ(QD_OK, c->HASH_final(c.get(), out));
    return hex(out, rowOf(id).digestLength);
}

std::vector<uint8_t> bytesOf(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

TEST(QuandrilHash, PublishedExamples) {
    const std::string fips448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    const std::string fips896 =
        "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
        "lmnopqrsmnopqrstnopqrstu";
    struct Case {
        QuandrilAlgorithmId id;
        std::string message;
        const char* digest;
    } cases[] = {
        // RFC 1321 test suite
        {QD_ALG_MD5, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {QD_ALG_MD5, "a", "0cc175b9c0f1b6a831c399e269772661"},
        {QD_ALG_MD5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {QD_ALG_MD5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {QD_ALG_MD5, "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {QD_ALG_MD5, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {QD_ALG_MD5, "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // FIPS 180 examples
        {QD_ALG_SHA1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {QD_ALG_SHA1, fips448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {QD_ALG_SHA1, std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {QD_ALG_SHA256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {QD_ALG_SHA256, fips448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {QD_ALG_SHA256, std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {QD_ALG_SHA384, "abc",
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        {QD_ALG_SHA384, fips896,
         "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
        {QD_ALG_SHA512, "abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
         "454d4423643ce80e2a9ac94fa54ca49f"},
        {QD_ALG_SHA512, fips896,
         "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433a"
         "c7d329eeb6dd26545e96e55b874be909"},
    };
    for (const Case& k : cases) {
        std::vector<uint8_t> msg = bytesOf(k.message);
        SCOPED_TRACE(std::string(rowOf(k.id).name) + " of " + std::to_string(msg.size()) + " bytes");
        EXPECT_EQ(k.digest, viaSlots(k.id, msg));
        EXPECT_EQ(k.digest, viaSlots(k.id, msg, {1, 63, 64}));
        FamilyContainer c(qd_family_hash, k.id);
        uint8_t out[64];
        ASSERT_EQ(QD_OK, c->HASH_digest(c.get(), msg.data(), uint32_t(msg.size()), out));
        EXPECT_EQ(k.digest, hex(out, rowOf(k.id).digestLength));
    }
}

// The lengths where the final needs one block or two, whole and in pieces, against libcrypto.
TEST(QuandrilHash, PaddingBoundariesMatchLibcrypto) {
    const size_t lengths[] = {0,   1,   55,  56,  57,  63,  64,  65,  111, 112,
                              113, 119, 120, 127, 128, 129, 255, 256, 1000};
    const std::vector<std::vector<size_t>> cuts = {{}, {1}, {1, 63, 64}, {63}, {64}, {127, 1}, {200}};
    for (const HashRow& row : kHashes) {
        for (size_t len : lengths) {
            std::vector<uint8_t> msg(len);
            for (size_t i = 0; i < len; ++i)
                msg[i] = uint8_t(i * 31 + 7);
            std::string want = reference(row, msg);
            for (size_t cut = 0; cut < cuts.size(); ++cut) {
                SCOPED_TRACE(std::string(row.name) + " length " + std::to_string(len) + " cut " +
                             std::to_string(cut));
                EXPECT_EQ(want, viaSlots(row.id, msg, cuts[cut]));
            }
        }
    }
}

TEST(QuandrilHash, RandomMessagesMatchLibcrypto) {
    std::mt19937 rng(20261227);
    for (const HashRow& row : kHashes) {
        for (int round = 0; round < 60; ++round) {
            std::vector<uint8_t> msg(rng() % 3000);
            for (auto& b : msg)
                b = uint8_t(rng());
            std::vector<size_t> cuts = {1 + rng() % 150, 1 + rng() % 300};
            SCOPED_TRACE(std::string(row.name) + " round " + std::to_string(round));
            std::string want = reference(row, msg);
            EXPECT_EQ(want, viaSlots(row.id, msg));
            EXPECT_EQ(want, viaSlots(row.id, msg, cuts));
        }
    }
}

TEST(QuandrilHash, NistByteVectors) {
    struct File {
        QuandrilAlgorithmId id;
        const char* name;
    } files[] = {
        {QD_ALG_SHA1, "SHA1ShortMsg"},     {QD_ALG_SHA1, "SHA1LongMsg"},
        {QD_ALG_SHA256, "SHA256ShortMsg"}, {QD_ALG_SHA256, "SHA256LongMsg"},
        {QD_ALG_SHA384, "SHA384ShortMsg"}, {QD_ALG_SHA384, "SHA384LongMsg"},
        {QD_ALG_SHA512, "SHA512ShortMsg"}, {QD_ALG_SHA512, "SHA512LongMsg"},
    };
    int checked = 0;
    for (const File& f : files) {
        std::string file = vectors::path(std::string("nist-cavp/shs/shabytetestvectors/") + f.name + ".rsp");
        if (file.empty())
            QX_VECTORS_MISSING() << "nist-cavp/shs/shabytetestvectors/" << f.name << ".rsp";
        for (auto& rec : vectors::readRecords(file)) {
            if (!rec.count("Len") || !rec.count("MD"))
                continue;
            size_t bits = std::stoul(rec["Len"]);
            std::vector<uint8_t> msg = unhex(rec["Msg"]);
            msg.resize(bits / 8);
            SCOPED_TRACE(std::string(f.name) + " Len " + rec["Len"]);
            EXPECT_EQ(rec["MD"], viaSlots(f.id, msg, {37}));
            ++checked;
        }
    }
    EXPECT_GT(checked, 500);
}

// Hosts without AVX and BMI2 run the plain compression: it must agree with the one this host runs.
TEST(QuandrilHash, Sha256CompressionPathsAgree) {
    std::mt19937 rng(1227);
    for (size_t blocks : {1, 2, 3, 7, 64}) {
        SCOPED_TRACE(blocks);
        std::vector<uint8_t> data(blocks * 64);
        for (auto& b : data)
            b = uint8_t(rng());
        Sha256Context dispatched, portable;
        sha256_init(&dispatched);
        sha256_init(&portable);
        sha256_transform(&dispatched, data.data(), blocks);
        sha256_transformPortable(&portable, data.data(), blocks);
        EXPECT_EQ(0, std::memcmp(dispatched.state, portable.state, sizeof portable.state));
    }
    // "abc" as its one padded block gives the published digest through the plain path too.
    uint8_t block[64] = {'a', 'b', 'c', 0x80};
    block[63] = 24;
    Sha256Context c;
    sha256_init(&c);
    sha256_transformPortable(&c, block, 1);
    uint8_t digest[32];
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 4; ++k)
            digest[4 * i + k] = uint8_t(c.state[i] >> (24 - 8 * k));
    EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", hex(digest, 32));
}

// Byte counts past 4 GiB: started from the same mid-message state as libcrypto's own
// context, both must write the same length field.
TEST(QuandrilHash, ByteCountsDoNotWrapAt4GiB) {
    const uint64_t counts[] = {uint64_t(1) << 32, (uint64_t(1) << 32) + 64 * 3, uint64_t(1) << 61,
                               uint64_t(1) << 62};
    std::vector<uint8_t> tail(100, 0x5a);
    for (uint64_t count : counts) {
        SCOPED_TRACE(count);
        uint8_t ours[64], theirs[64];
        if (count < (uint64_t(1) << 61)) {
            Sha256Context c;
            sha256_init(&c);
            c.byteCount = count;
            sha256_update(&c, tail.data(), tail.size());
            sha256_final(&c, ours);
            SHA256_CTX o;
            SHA256_Init(&o);
            o.Nl = uint32_t(count * 8);
            o.Nh = uint32_t((count * 8) >> 32);
            SHA256_Update(&o, tail.data(), tail.size());
            SHA256_Final(theirs, &o);
            EXPECT_EQ(hex(theirs, 32), hex(ours, 32));
        }
        Sha512Context c;
        sha512_init(&c);
        c.byteCount = count;
        sha512_update(&c, tail.data(), tail.size());
        sha512_final(&c, ours);
        SHA512_CTX o;
        SHA512_Init(&o);
        o.Nl = count << 3;
        o.Nh = count >> 61;
        SHA512_Update(&o, tail.data(), tail.size());
        SHA512_Final(theirs, &o);
        EXPECT_EQ(hex(theirs, 64), hex(ours, 64));
    }
}

// MD5 and SHA-1 keep the length in bits as two words: the carry into the high word and the
// order of both in the length field, from the same mid-message state as libcrypto's context.
TEST(QuandrilHash, BitCountsCarryIntoTheHighWord) {
    const uint64_t bits[] = {(uint64_t(1) << 32) - 512, uint64_t(1) << 32, (uint64_t(0x1234) << 32) + 512 * 3,
                             ~uint64_t(511)};
    std::vector<uint8_t> tail(100, 0xa5);
    for (uint64_t count : bits) {
        SCOPED_TRACE(count);
        uint8_t ours[20], theirs[20];
        Md5Context m;
        md5_init(&m);
        m.count[0] = uint32_t(count);
        m.count[1] = uint32_t(count >> 32);
        md5_update(&m, tail.data(), tail.size());
        md5_final(&m, ours);
        MD5_CTX om;
        MD5_Init(&om);
        om.Nl = uint32_t(count);
        om.Nh = uint32_t(count >> 32);
        MD5_Update(&om, tail.data(), tail.size());
        MD5_Final(theirs, &om);
        EXPECT_EQ(hex(theirs, 16), hex(ours, 16));

        Sha1Context s;
        sha1_init(&s);
        s.count[0] = uint32_t(count);
        s.count[1] = uint32_t(count >> 32);
        sha1_update(&s, tail.data(), tail.size());
        sha1_final(&s, ours);
        SHA_CTX os;
        SHA1_Init(&os);
        os.Nl = uint32_t(count);
        os.Nh = uint32_t(count >> 32);
        SHA1_Update(&os, tail.data(), tail.size());
        SHA1_Final(theirs, &os);
        EXPECT_EQ(hex(theirs, 20), hex(ours, 20));
    }
}

TEST(QuandrilHash, Md5AndSha1FinalsClearTheContext) {
    std::vector<uint8_t> msg(77, 1);
    uint8_t out[20];
    Md5Context m;
    md5_init(&m);
    md5_update(&m, msg.data(), msg.size());
    md5_final(&m, out);
    Sha1Context s;
    sha1_init(&s);
    sha1_update(&s, msg.data(), msg.size());
    sha1_final(&s, out);
    std::vector<uint8_t> zeroM(sizeof m, 0), zeroS(sizeof s, 0);
    EXPECT_EQ(0, std::memcmp(&m, zeroM.data(), sizeof m));
    EXPECT_EQ(0, std::memcmp(&s, zeroS.data(), sizeof s));
}

TEST(QuandrilHash, SlotsRefuseMissingPointers) {
    uint8_t out[64];
    const uint8_t data[4] = {1, 2, 3, 4};
    for (const HashRow& row : kHashes) {
        SCOPED_TRACE(row.name);
        FamilyContainer c(qd_family_hash, row.id);
        ASSERT_NE(nullptr, c->HASH_init);
        EXPECT_EQ(QD_ERR_NULL_ARGUMENT, c->HASH_init(nullptr));
        EXPECT_EQ(QD_OK, c->HASH_init(c.get()));
        EXPECT_EQ(QD_ERR_NULL_ARGUMENT, c->HASH_update(c.get(), nullptr, 1));
        EXPECT_EQ(QD_OK, c->HASH_update(c.get(), nullptr, 0));
        EXPECT_EQ(QD_ERR_NULL_ARGUMENT, c->HASH_final(c.get(), nullptr));
        EXPECT_EQ(QD_ERR_NULL_ARGUMENT, c->HASH_digest(c.get(), data, 4, nullptr));
        EXPECT_EQ(QD_ERR_NULL_ARGUMENT, c->HASH_digest(c.get(), nullptr, 4, out));

        QuandrilContainer noBox = *c.get();
        noBox.contextBox = nullptr;
        EXPECT_EQ(QD_ERR_NULL_ARGUMENT, c->HASH_init(&noBox));
        void* empty = nullptr;
        QuandrilContainer noContext = *c.get();
        noContext.contextBox = &empty;
        EXPECT_EQ(QD_ERR_NULL_ARGUMENT, c->HASH_update(&noContext, data, 4));
        EXPECT_EQ(QD_ERR_NULL_ARGUMENT, c->HASH_final(&noContext, out));
        EXPECT_EQ(QD_ERR_NULL_ARGUMENT, c->HASH_digest(&noContext, data, 4, out));
    }
}

TEST(QuandrilHash, FamilyFillsOnlyTheHashSlots) {
    for (const HashRow& row : kHashes) {
        FamilyContainer c(qd_family_hash, row.id);
        QuandrilContainer bare{};
        bare.algorithmId = row.id;
        bare.contextBox = c->contextBox;
        bare.HASH_init = c->HASH_init;
        bare.HASH_update = c->HASH_update;
        bare.HASH_final = c->HASH_final;
        bare.HASH_digest = c->HASH_digest;
        EXPECT_EQ(0, std::memcmp(&bare, c.get(), sizeof bare)) << row.name;
        EXPECT_NE(nullptr, c.context());
    }
    EXPECT_EQ(nullptr, qd_family_hash.makeContext(QD_ALG_HMAC_SHA1));
}

} // namespace

namespace {

// The message length a context holds, in bytes.
uint64_t lengthOf(const Md5Context& c) {
    return (uint64_t(c.count[1]) << 32 | c.count[0]) >> 3;
}
uint64_t lengthOf(const Sha1Context& c) {
    return (uint64_t(c.count[1]) << 32 | c.count[0]) >> 3;
}
uint64_t lengthOf(const Sha256Context& c) {
    return c.byteCount + c.buffered;
}
uint64_t lengthOf(const Sha512Context& c) {
    return c.byteCount + c.buffered;
}

// One byte buffered, then an update of 2^32 - 1 bytes: the length is counted before the input
// is read, so at the guard page behind the input it must already be 2^32 bytes.
template <class Ctx, void (*Init)(Ctx*), void (*Update)(Ctx*, const uint8_t*, size_t)>
struct LengthAtGuard {
    static inline Ctx ctx;
    static const char* check() {
        return lengthOf(ctx) == uint64_t(1) << 32 ? nullptr : "the message length wrapped\n";
    }
    [[noreturn]] static void run() {
        uint8_t* input = guarded::mapInput(0x3c);
        Init(&ctx);
        Update(&ctx, input, 1);
        guarded::runUntilGuard(check, [input] { Update(&ctx, input + 1, 0xffffffffu); });
    }
};

// The sum of the buffered bytes and the length wraps a 32-bit size_t; the run needs two pages,
// so it checks the same in the 32- and 64-bit builds.
TEST(QuandrilHashDeathTest, LengthThatWouldWrapIsCountedWhole) {
    const struct {
        const char* name;
        void (*run)();
    } rows[] = {
        {"MD5", LengthAtGuard<Md5Context, md5_init, md5_update>::run},
        {"SHA-1", LengthAtGuard<Sha1Context, sha1_init, sha1_update>::run},
        {"SHA-256", LengthAtGuard<Sha256Context, sha256_init, sha256_update>::run},
        {"SHA-384", LengthAtGuard<Sha512Context, sha384_init, sha384_update>::run},
        {"SHA-512", LengthAtGuard<Sha512Context, sha512_init, sha512_update>::run},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EXIT(row.run(), ::testing::ExitedWithCode(0), "");
    }
}

} // namespace
