// DSA container: generated parameters, keys, signatures checked by OpenSSL both ways, the
// checks of the verifier, and the Wycheproof and NIST verification vectors.
#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/dsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/sha.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/crt/Heap.h"
#include "quandril/container/QuandrilContainer.h"
#include "quandril/dsa/DsaContext.h"
#include "quandril/random/OsSeed.h"
#include "tests/quandril/ec/JsonReader.h"
#include "tests/quandril/hash/vector_files.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes sha1(const Bytes& message) {
    Bytes digest(20);
    SHA1(message.data(), message.size(), digest.data());
    return digest;
}

struct Domain {
    Bytes p, q, g;
};
struct KeyPair {
    Bytes y, x;
};

struct BnFree {
    void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
Bn bn(const Bytes& b) {
    return Bn(BN_bin2bn(b.data(), int(b.size()), nullptr));
}

class Dsa {
public:
    Dsa()
        : c_(create_QuandrilContainer(QD_ALG_DSA)) {}
    ~Dsa() { destroy_QuandrilContainer(c_); }
    Dsa(const Dsa&) = delete;
    Dsa& operator=(const Dsa&) = delete;
    QuandrilContainer* operator->() const { return c_; }
    QuandrilContainer* get() const { return c_; }

    int setParams(const Domain& d) {
        return c_->DSA_setParams(c_, d.p.data(), uint32_t(d.p.size()), d.q.data(), uint32_t(d.q.size()),
                                 d.g.data(), uint32_t(d.g.size()));
    }
    int setKey(const KeyPair& k) {
        return c_->DSA_setKey(c_, k.y.empty() ? nullptr : k.y.data(), uint32_t(k.y.size()),
                              k.x.empty() ? nullptr : k.x.data(), uint32_t(k.x.size()));
    }
    int sign(const Bytes& hash, Bytes& sig) {
        sig.assign(40, 0);
        uint32_t length = 0;
        const int status = c_->SIG_sign(c_, hash.data(), uint32_t(hash.size()), sig.data(), &length);
        sig.resize(status == QD_OK ? length : 0);
        return status;
    }
    int verify(const Bytes& hash, const Bytes& sig, int& result) {
        result = 12345;
        return c_->SIG_verify(c_, hash.data(), uint32_t(hash.size()), sig.data(), uint32_t(sig.size()),
                              &result);
    }

private:
    QuandrilContainer* c_;
};

// Parameters of j = 0 (512 bits) and j = 8 (1024 bits), made once by the container itself.
const Domain& generatedDomain(uint32_t j) {
    static std::map<uint32_t, Domain> domains;
    auto it = domains.find(j);
    if (it != domains.end())
        return it->second;
    Dsa dsa;
    Domain d{Bytes(128), Bytes(20), Bytes(128)};
    uint32_t pLength = 0, qLength = 0, gLength = 0;
    const int status =
        dsa->DSA_genParams(dsa.get(), j, d.p.data(), &pLength, d.q.data(), &qLength, d.g.data(), &gLength);
    EXPECT_EQ(QD_OK, status);
    d.p.resize(pLength);
    d.q.resize(qLength);
    d.g.resize(gLength);
    return domains.emplace(j, d).first->second;
}

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

Pkey opensslKey(const Domain& d, const KeyPair& k) {
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    Bn p = bn(d.p), q = bn(d.q), g = bn(d.g), y = bn(k.y);
    Bn x = k.x.empty() ? nullptr : bn(k.x);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_FFC_P, p.get());
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_FFC_Q, q.get());
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_FFC_G, g.get());
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PUB_KEY, y.get());
    if (x)
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, x.get());
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr);
    EVP_PKEY* pkey = nullptr;
    if (EVP_PKEY_fromdata_init(ctx) <= 0 ||
        EVP_PKEY_fromdata(ctx, &pkey, x ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params) <= 0)
        pkey = nullptr;
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    return Pkey(pkey);
}

// r || s of 20 bytes each <-> DER.
Bytes toDer(const Bytes& sig) {
    DSA_SIG* s = DSA_SIG_new();
    DSA_SIG_set0(s, BN_bin2bn(sig.data(), 20, nullptr), BN_bin2bn(sig.data() + 20, 20, nullptr));
    unsigned char* der = nullptr;
    const int length = i2d_DSA_SIG(s, &der);
    Bytes out(der, der + (length > 0 ? length : 0));
    OPENSSL_free(der);
    DSA_SIG_free(s);
    return out;
}

// False when the DER is not the one strict encoding of two numbers that fit 20 bytes each.
bool fromDer(const Bytes& der, Bytes& sig) {
    const unsigned char* p = der.data();
    DSA_SIG* s = d2i_DSA_SIG(nullptr, &p, long(der.size()));
    if (s == nullptr)
        return false;
    unsigned char* again = nullptr;
    const int length = i2d_DSA_SIG(s, &again);
    const bool strict = length == int(der.size()) && std::equal(der.begin(), der.end(), again);
    OPENSSL_free(again);
    const BIGNUM *r = nullptr, *sv = nullptr;
    DSA_SIG_get0(s, &r, &sv);
    const bool fits =
        !BN_is_negative(r) && !BN_is_negative(sv) && BN_num_bytes(r) <= 20 && BN_num_bytes(sv) <= 20;
    sig.assign(40, 0);
    if (fits) {
        BN_bn2binpad(r, sig.data(), 20);
        BN_bn2binpad(sv, sig.data() + 20, 20);
    }
    DSA_SIG_free(s);
    return strict && fits;
}

Bytes opensslSign(EVP_PKEY* pkey, const Bytes& hash) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(pkey, nullptr);
    Bytes der(EVP_PKEY_get_size(pkey));
    size_t length = der.size();
    if (EVP_PKEY_sign_init(ctx) <= 0 ||
        EVP_PKEY_sign(ctx, der.data(), &length, hash.data(), hash.size()) <= 0)
        length = 0;
    EVP_PKEY_CTX_free(ctx);
    der.resize(length);
    return der;
}

bool opensslVerify(EVP_PKEY* pkey, const Bytes& hash, const Bytes& der) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(pkey, nullptr);
    const bool ok = EVP_PKEY_verify_init(ctx) > 0 &&
                    EVP_PKEY_verify(ctx, der.data(), der.size(), hash.data(), hash.size()) == 1;
    EVP_PKEY_CTX_free(ctx);
    return ok;
}

KeyPair generateKey(Dsa& dsa) {
    KeyPair k{Bytes(128), Bytes(24)};
    uint32_t yLength = 0, xLength = 0;
    EXPECT_EQ(QD_OK, dsa->DSA_genKeypair(dsa.get(), k.y.data(), &yLength, k.x.data(), &xLength));
    k.y.resize(yLength);
    k.x.resize(xLength);
    return k;
}

TEST(quandril_dsa_Params, GeneratedParametersPassTheStructuralChecks) {
    for (uint32_t j : {0u, 8u}) {
        SCOPED_TRACE(j);
        const uint32_t L = 512 + 64 * j;
        const Domain& d = generatedDomain(j);
        ASSERT_EQ(L / 8, d.p.size());
        ASSERT_EQ(20u, d.q.size());
        ASSERT_EQ(0u, d.g.size() % 4);
        Bn p = bn(d.p), q = bn(d.q), g = bn(d.g);
        BN_CTX* ctx = BN_CTX_new();
        EXPECT_EQ(int(L), BN_num_bits(p.get()));
        EXPECT_EQ(160, BN_num_bits(q.get()));
        EXPECT_EQ(1, BN_check_prime(p.get(), ctx, nullptr));
        EXPECT_EQ(1, BN_check_prime(q.get(), ctx, nullptr));
        Bn pm1(BN_dup(p.get())), rem(BN_new()), gq(BN_new());
        BN_sub_word(pm1.get(), 1);
        BN_mod(rem.get(), pm1.get(), q.get(), ctx);
        EXPECT_TRUE(BN_is_zero(rem.get())) << "q divides p - 1";
        BN_mod_exp(gq.get(), g.get(), q.get(), p.get(), ctx);
        EXPECT_TRUE(BN_is_one(gq.get())) << "g^q = 1 mod p";
        EXPECT_GT(BN_num_bits(g.get()), 1) << "g above 1";
        EXPECT_LT(BN_cmp(g.get(), p.get()), 0);
        BN_CTX_free(ctx);
    }
    Dsa dsa;
    uint8_t p[128], q[20], g[128];
    uint32_t pLength = 0;
    EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, dsa->DSA_genParams(dsa.get(), 9, p, &pLength, q, nullptr, g, nullptr));
    EXPECT_EQ(0u, pLength);
}

// The worked example of the SHA-1 search (FIPS 186-2, appendix 5): its seed gives q at once and
// p at counter 105, which the seed arithmetic, the order of the V_k and the counter steps all decide.
int exampleSeedSource(uint8_t* out, uint32_t length) {
    const Bytes seed = vectors::unhex("d5014e4b60ef2ba8b6211b4062ba3224e0427dd3");
    for (uint32_t i = 0; i < length; ++i)
        out[i] = i < seed.size() ? seed[i] : uint8_t(0x5A);
    return QD_OK;
}

TEST(quandril_dsa_Params, SearchReproducesThePublishedExample) {
    qd_setOsRandomSource(exampleSeedSource);
    Dsa dsa;
    uint8_t p[128], q[20], g[128];
    uint32_t pLength = 0, qLength = 0, gLength = 0;
    const int status = dsa->DSA_genParams(dsa.get(), 0, p, &pLength, q, &qLength, g, &gLength);
    qd_setOsRandomSource(nullptr);
    ASSERT_EQ(QD_OK, status);
    ASSERT_EQ(64u, pLength);
    ASSERT_EQ(20u, qLength);
    EXPECT_EQ("c773218c737ec8ee993b4f2ded30f48edace915f", vectors::hex(q, 20));
    EXPECT_EQ("8df2a494492276aa3d25759bb06869cbeac0d83afb8d0cf7cbb8324f0d7882e5"
              "d0762fc5b7210eafc2e9adac32ab7aac49693dfbf83724c2ec0736ee31c80291",
              vectors::hex(p, 64));
    // g comes from a drawn h, so only its order is fixed.
    BN_CTX* ctx = BN_CTX_new();
    Bn bp = bn(Bytes(p, p + 64)), bq = bn(Bytes(q, q + 20)), bg = bn(Bytes(g, g + gLength)), gq(BN_new());
    BN_mod_exp(gq.get(), bg.get(), bq.get(), bp.get(), ctx);
    EXPECT_TRUE(BN_is_one(gq.get()));
    EXPECT_GT(BN_num_bits(bg.get()), 1);
    BN_CTX_free(ctx);
}

TEST(quandril_dsa_Keys, KeyPairIsInRangeAndMatches) {
    const Domain& d = generatedDomain(0);
    Dsa dsa;
    ASSERT_EQ(QD_OK, dsa.setParams(d));
    Bn p = bn(d.p), q = bn(d.q), g = bn(d.g);
    BN_CTX* ctx = BN_CTX_new();
    Bytes previous;
    for (int round = 0; round < 3; ++round) {
        const KeyPair k = generateKey(dsa);
        EXPECT_EQ(0u, k.x.size() % 4);
        EXPECT_EQ(0u, k.y.size() % 4);
        Bn x = bn(k.x), y = bn(k.y), expected(BN_new());
        EXPECT_FALSE(BN_is_zero(x.get()));
        EXPECT_LT(BN_cmp(x.get(), q.get()), 0);
        BN_mod_exp(expected.get(), g.get(), x.get(), p.get(), ctx);
        EXPECT_EQ(0, BN_cmp(expected.get(), y.get())) << "y = g^x mod p";
        EXPECT_NE(previous, k.x);
        previous = k.x;
    }
    BN_CTX_free(ctx);
}

TEST(quandril_dsa_Signatures, OpensslVerifiesOursAndWeVerifyTheirs) {
    for (uint32_t j : {0u, 8u}) {
        SCOPED_TRACE(j);
        const Domain& d = generatedDomain(j);
        Dsa dsa;
        ASSERT_EQ(QD_OK, dsa.setParams(d));
        const KeyPair k = generateKey(dsa);
        Pkey pkey = opensslKey(d, k);
        ASSERT_TRUE(pkey);
        for (int m = 0; m < 3; ++m) {
            const Bytes hash = sha1(Bytes(size_t(m * 50), uint8_t(m)));
            Bytes sig, again;
            ASSERT_EQ(QD_OK, dsa.sign(hash, sig));
            ASSERT_EQ(40u, sig.size());
            ASSERT_EQ(QD_OK, dsa.sign(hash, again));
            EXPECT_NE(sig, again) << "a fresh nonce for every signature";
            EXPECT_TRUE(opensslVerify(pkey.get(), hash, toDer(sig)));
            int result;
            EXPECT_EQ(QD_OK, dsa.verify(hash, sig, result));
            EXPECT_EQ(QD_OK, result);

            Bytes theirs;
            ASSERT_TRUE(fromDer(opensslSign(pkey.get(), hash), theirs));
            EXPECT_EQ(QD_OK, dsa.verify(hash, theirs, result));
            EXPECT_EQ(QD_OK, result);
            Bytes changed = theirs;
            changed[19] ^= 0x01;
            EXPECT_EQ(QD_OK, dsa.verify(hash, changed, result));
            EXPECT_EQ(QD_ERR_VERIFY_FAILED, result);
            Bytes otherHash = hash;
            otherHash[0] ^= 0x80;
            EXPECT_EQ(QD_OK, dsa.verify(otherHash, theirs, result));
            EXPECT_EQ(QD_ERR_VERIFY_FAILED, result);
        }
    }
}

// Sign and verify read the same leftmost hash bytes (at most 20), as OpenSSL does.
TEST(quandril_dsa_Signatures, HashLengthsOtherThanTwenty) {
    const Domain& d = generatedDomain(0);
    Dsa dsa;
    ASSERT_EQ(QD_OK, dsa.setParams(d));
    const KeyPair k = generateKey(dsa);
    Pkey pkey = opensslKey(d, k);
    for (size_t length : {size_t(1), size_t(19), size_t(32), size_t(64)}) {
        SCOPED_TRACE(length);
        Bytes hash(length);
        for (size_t i = 0; i < length; ++i)
            hash[i] = uint8_t(0xA0 + i);
        Bytes sig;
        ASSERT_EQ(QD_OK, dsa.sign(hash, sig));
        int result;
        EXPECT_EQ(QD_OK, dsa.verify(hash, sig, result));
        EXPECT_EQ(QD_OK, result);
        EXPECT_TRUE(opensslVerify(pkey.get(), hash, toDer(sig)));
    }
}

TEST(quandril_dsa_Verify, MalformedSignaturesAndMissingArguments) {
    const Domain& d = generatedDomain(0);
    Dsa dsa;
    ASSERT_EQ(QD_OK, dsa.setParams(d));
    generateKey(dsa);
    const Bytes hash = sha1({'x'});
    Bytes sig;
    ASSERT_EQ(QD_OK, dsa.sign(hash, sig));
    auto withR = [&](const Bytes& r) {
        Bytes s = sig;
        std::copy(r.begin(), r.end(), s.begin());
        return s;
    };
    auto withS = [&](const Bytes& v) {
        Bytes s = sig;
        std::copy(v.begin(), v.end(), s.begin() + 20);
        return s;
    };
    Bytes longer = sig;
    longer.push_back(0);
    struct Case {
        const char* what;
        Bytes sig;
        int status;
    };
    const Case cases[] = {
        {"41 bytes", longer, QD_ERR_INVALID_ARGUMENT},
        {"39 bytes", Bytes(sig.begin(), sig.end() - 1), QD_ERR_INVALID_ARGUMENT},
        {"r = q", withR(d.q), QD_ERR_FAILED},
        {"s = q", withS(d.q), QD_ERR_FAILED},
        {"r = 0", withR(Bytes(20, 0)), QD_ERR_FAILED},
        {"s = 0", withS(Bytes(20, 0)), QD_ERR_FAILED},
        {"r all ones", withR(Bytes(20, 0xFF)), QD_ERR_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int result;
        EXPECT_EQ(c.status, dsa.verify(hash, c.sig, result));
        EXPECT_EQ(12345, result) << "no verdict for a signature that cannot be checked";
    }
    int result;
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, dsa->SIG_verify(dsa.get(), hash.data(), 20, sig.data(), 40, nullptr));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, dsa->SIG_verify(dsa.get(), nullptr, 20, sig.data(), 40, &result));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, dsa->SIG_verify(nullptr, hash.data(), 20, sig.data(), 40, &result));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, dsa->SIG_sign(dsa.get(), hash.data(), 20, nullptr, nullptr));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT,
              dsa->DSA_setParams(dsa.get(), d.p.data(), 64, nullptr, 20, d.g.data(), 64));
}

// Parameters that would leave the nonce or key draw with nothing to find are refused.
TEST(quandril_dsa_Params, UnusableParametersAreRefusedNotLoopedOn) {
    const Domain& good = generatedDomain(0);
    Bytes evenP = good.p;
    evenP.back() &= 0xFE;
    struct Case {
        const char* what;
        Domain d;
        int setStatus;
    };
    const Case cases[] = {
        {"q of 1", {good.p, {0x01}, good.g}, QD_OK},
        {"q of 0", {good.p, {0x00}, good.g}, QD_OK},
        {"g of 0", {good.p, good.q, {0x00}}, QD_OK},
        {"even p", {evenP, good.q, good.g}, QD_OK},
        {"q above 160 bits", {good.p, Bytes(21, 0x01), good.g}, QD_ERR_INVALID_ARGUMENT},
        {"p above 1024 bits", {Bytes(129, 0x01), good.q, good.g}, QD_ERR_INVALID_ARGUMENT},
        {"g longer than p", {good.p, good.q, Bytes(65, 0x01)}, QD_ERR_INVALID_ARGUMENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dsa dsa;
        ASSERT_EQ(c.setStatus, dsa.setParams(c.d));
        if (c.setStatus != QD_OK)
            continue;
        uint8_t y[128], x[24];
        EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, dsa->DSA_genKeypair(dsa.get(), y, nullptr, x, nullptr));
        ASSERT_EQ(QD_OK, dsa.setKey({{0x05}, {0x03}}));
        Bytes sig;
        EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, dsa.sign(sha1({}), sig));
    }
    // Nothing set yet.
    Dsa empty;
    Bytes sig;
    EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, empty.sign(sha1({}), sig));
    int result;
    EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, empty.verify(sha1({}), Bytes(40, 1), result));
    uint8_t y[128], x[24];
    EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, empty->DSA_genKeypair(empty.get(), y, nullptr, x, nullptr));
}

int failingSource(uint8_t*, uint32_t) {
    return QD_ERR_FAILED;
}

TEST(quandril_dsa_Random, BrokenSystemSourceFailsEveryDraw) {
    const Domain& d = generatedDomain(0);
    Dsa dsa;
    ASSERT_EQ(QD_OK, dsa.setParams(d));
    generateKey(dsa);
    qd_setOsRandomSource(failingSource);
    uint8_t p[128], q[20], g[128], y[128], x[24];
    EXPECT_EQ(QD_ERR_FAILED, dsa->DSA_genParams(dsa.get(), 0, p, nullptr, q, nullptr, g, nullptr));
    Dsa other;
    ASSERT_EQ(QD_OK, other.setParams(d));
    EXPECT_EQ(QD_ERR_FAILED, other->DSA_genKeypair(other.get(), y, nullptr, x, nullptr));
    ASSERT_EQ(QD_OK, dsa.setParams(d));
    Bytes sig;
    EXPECT_EQ(QD_ERR_FAILED, dsa.sign(sha1({}), sig));
    qd_setOsRandomSource(nullptr);
}

const void* watched = nullptr;
bool watchedWiped = false;
void lookAtFreedBlock(const void* block) {
    if (block != watched)
        return;
    const uint8_t* b = static_cast<const uint8_t*>(block);
    watchedWiped = true;
    for (size_t i = 0; i < sizeof(DsaContext) + 5 * BigNum_blockSize(QD_DSA_WORDS); ++i)
        watchedWiped = watchedWiped && b[i] == 0xCC;
}

TEST(quandril_dsa_Memory, ContextIsWipedAndAllocationFailuresReported) {
    QuandrilContainer* c = create_QuandrilContainer(QD_ALG_DSA);
    ASSERT_NE(nullptr, c);
    const uint8_t x[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    ASSERT_EQ(QD_OK, c->DSA_setKey(c, nullptr, 0, x, 20));
    watched = *c->contextBox;
    watchedWiped = false;
    qd_setFreeObserver(lookAtFreedBlock);
    destroy_QuandrilContainer(c);
    qd_setFreeObserver(nullptr);
    EXPECT_TRUE(watchedWiped);

    const Domain& d = generatedDomain(0);
    Dsa dsa;
    ASSERT_EQ(QD_OK, dsa.setParams(d));
    generateKey(dsa);
    Bytes sig;
    qd_failAllocation(1);
    EXPECT_EQ(QD_ERR_NO_MEMORY, dsa.sign(sha1({}), sig));
    qd_failAllocation(0);

    qd_failAllocation(3);
    Dsa noContext;
    qd_failAllocation(0);
    ASSERT_NE(nullptr, noContext.get());
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, noContext.setParams(d));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, noContext.sign(sha1({}), sig));
}

bool loadJson(const std::string& name, JsonValue& root) {
    const std::string file = vectors::path(name);
    if (file.empty())
        return false;
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(JsonReader(text.str()).parse(root)) << file << " does not parse";
    return true;
}

TEST(quandril_dsa_Vectors, WycheproofSha1Verification) {
    JsonValue root;
    if (!loadJson("wycheproof/dsa_test.json", root))
        QX_VECTORS_MISSING() << "wycheproof/dsa_test.json";
    int checked = 0;
    for (const JsonValue& group : root["testGroups"].items) {
        const JsonValue& key = group["key"];
        // Signatures of r || s in 20 bytes each: only the 160-bit q of the SHA-1 groups fits.
        if (group["sha"].text != "SHA-1" || key["keySize"].number != 1024)
            continue;
        Dsa dsa;
        ASSERT_EQ(QD_OK, dsa.setParams({vectors::unhex(key["p"].text), vectors::unhex(key["q"].text),
                                        vectors::unhex(key["g"].text)}));
        ASSERT_EQ(QD_OK, dsa.setKey({vectors::unhex(key["y"].text), {}}));
        for (const JsonValue& t : group["tests"].items) {
            SCOPED_TRACE(::testing::Message() << "tcId " << t["tcId"].number << ": " << t["comment"].text);
            const std::string expected = t["result"].text;
            Bytes sig;
            const bool encodable = fromDer(vectors::unhex(t["sig"].text), sig);
            int result = 12345;
            const int status =
                encodable ? dsa.verify(sha1(vectors::unhex(t["msg"].text)), sig, result) : QD_OK;
            const bool accepted = encodable && status == QD_OK && result == QD_OK;
            if (expected == "valid") {
                EXPECT_TRUE(accepted) << status << " " << result;
            } else if (expected == "invalid") {
                EXPECT_FALSE(accepted);
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 290);
}

TEST(quandril_dsa_Vectors, NistSigVerSha1) {
    const std::string file = vectors::path("nist-cavp/dss/186-3dsatestvectors/SigVer.rsp");
    if (file.empty())
        QX_VECTORS_MISSING() << "nist-cavp/dss/186-3dsatestvectors/SigVer.rsp";
    int checked = 0;
    Domain domain;
    for (const auto& rec : vectors::readRecords(file)) {
        auto section = rec.find("[mod]");
        if (section == rec.end() || section->second != "L=1024, N=160, SHA-1")
            continue;
        if (rec.count("P")) {
            domain = {vectors::unhex(rec.at("P")), vectors::unhex(rec.at("Q")), vectors::unhex(rec.at("G"))};
            continue;
        }
        if (!rec.count("Msg"))
            continue;
        SCOPED_TRACE(rec.at("Msg").substr(0, 16));
        Dsa dsa;
        ASSERT_EQ(QD_OK, dsa.setParams(domain));
        ASSERT_EQ(QD_OK, dsa.setKey({vectors::unhex(rec.at("Y")), {}}));
        Bytes sig = vectors::unhex(rec.at("R"));
        sig.insert(sig.begin(), 20 - sig.size(), 0);
        Bytes s = vectors::unhex(rec.at("S"));
        sig.insert(sig.end(), 20 - s.size(), 0);
        sig.insert(sig.end(), s.begin(), s.end());
        int result = 12345;
        const int status = dsa.verify(sha1(vectors::unhex(rec.at("Msg"))), sig, result);
        const bool pass = rec.at("Result")[0] == 'P';
        EXPECT_EQ(pass, status == QD_OK && result == QD_OK) << rec.at("Result");
        ++checked;
    }
    EXPECT_EQ(15, checked);
}

} // namespace
