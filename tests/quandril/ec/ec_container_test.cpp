#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/sha.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/crt/Heap.h"
#include "quandril/container/QuandrilContainer.h"
#include "quandril/ec/EcCurveTable.h"
#include "quandril/ec/EcMultiply.h"
#include "quandril/ec/EcPoint.h"
#include "quandril/random/OsSeed.h"
#include "tests/quandril/ec/EcTestCurve.h"
#include "tests/quandril/ec/JsonReader.h"
#include "tests/quandril/support/VectorFolder.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct ContainerDeleter {
    void operator()(QuandrilContainer* c) const { destroy_QuandrilContainer(c); }
};
using ContainerPtr = std::unique_ptr<QuandrilContainer, ContainerDeleter>;

// A container with secp160r1 set as the crypto layer sets it.
ContainerPtr makeContainer(QuandrilAlgorithmId id) {
    ContainerPtr c(create_QuandrilContainer(id));
    if (c == nullptr)
        return c;
    const EcCurveParams* p = EC_findCurve(EC_ID_SECP160R1);
    const int status =
        c->EC_setCurve(c.get(), 160, p->p, 20, p->a, 20, p->b, 20, p->gx, 20, p->gy, 20, p->n, 21);
    EXPECT_EQ(0, status);
    return c;
}

EcContext* contextOf(const ContainerPtr& c) {
    return static_cast<EcContext*>(*c->contextBox);
}

Bytes cat(const Bytes& a, const Bytes& b) {
    Bytes out(a);
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// GEC 2 test values on secp160r1.
const char* kDU = "AA374FFC3CE144E6B073307972CB6D57B2A4E982";
const char* kQUx = "51B4496FECC406ED0E75A24A3C03206251419DC0";
const char* kQUy = "C28DCB4B73A514B468D793894F381CCC1756AA6C";
const char* kDV = "45FB58A92A17AD4B15101C66E74F277E2B460866";
const char* kQVx = "49B41E0E9C0369C2328739D90F63D56707C6E5BC";
const char* kQVy = "26E008B567015ED96D232A03111C3EDC0E9C8F83";
const char* kZ = "CA7C0F8C3FFA87A96E1B74AC8E6AF594347BB40A";
const char* kSigR = "CE2873E5BE449563391FEB47DDCBA2DC16379191";
const char* kSigS = "3480EC1371A091A464B31CE47DF0CB8AA2D98B54";

Bytes sha1(const std::string& text) {
    Bytes h(20);
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), h.data());
    return h;
}

// ---------------------------------------------------------------- slots and their arguments

TEST(EcContainer, SlotsOfEachId) {
    ContainerPtr dsa(create_QuandrilContainer(QD_ALG_ECDSA)), dh(create_QuandrilContainer(QD_ALG_ECDH));
    ASSERT_NE(nullptr, dsa);
    ASSERT_NE(nullptr, dh);
    for (QuandrilContainer* c : {dsa.get(), dh.get()}) {
        EXPECT_NE(nullptr, *c->contextBox);
        EXPECT_NE(nullptr, c->EC_setCurve);
        EXPECT_NE(nullptr, c->EC_genKeypair);
        EXPECT_NE(nullptr, c->EC_setKey);
        EXPECT_EQ(nullptr, c->CIPHER_init);
        EXPECT_EQ(nullptr, c->RSA_setKey);
    }
    EXPECT_NE(nullptr, dsa->SIG_sign);
    EXPECT_NE(nullptr, dsa->SIG_verify);
    EXPECT_EQ(nullptr, dsa->DH_genKeypair);
    EXPECT_EQ(nullptr, dsa->DH_computeSecret);
    EXPECT_NE(nullptr, dh->DH_genKeypair);
    EXPECT_NE(nullptr, dh->DH_computeSecret);
    EXPECT_EQ(nullptr, dh->SIG_sign);
    EXPECT_EQ(nullptr, dh->SIG_verify);
}

TEST(EcContainer, NullArgumentsAndMissingContext) {
    ContainerPtr dsa = makeContainer(QD_ALG_ECDSA), dh = makeContainer(QD_ALG_ECDH);
    uint8_t buf[64] = {};
    uint32_t len = 0;
    int result = 7;
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, dh->DH_genKeypair(nullptr, buf, buf));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, dh->DH_genKeypair(dh.get(), nullptr, buf));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, dh->DH_genKeypair(dh.get(), buf, nullptr));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, dh->DH_computeSecret(dh.get(), nullptr, buf, buf));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, dh->DH_computeSecret(dh.get(), buf, nullptr, buf));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, dh->DH_computeSecret(dh.get(), buf, buf, nullptr));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, dsa->SIG_sign(dsa.get(), nullptr, 20, buf, &len));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, dsa->SIG_sign(dsa.get(), buf, 20, nullptr, &len));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, dsa->SIG_verify(dsa.get(), nullptr, 20, buf, 40, &result));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, dsa->SIG_verify(dsa.get(), buf, 20, nullptr, 40, &result));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT,
              dsa->EC_setCurve(dsa.get(), 160, nullptr, 20, buf, 20, buf, 20, buf, 20, buf, 20, buf, 21));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, dsa->EC_setKey(nullptr, buf, 20, buf, 20, buf, 20));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, dsa->EC_genKeypair(nullptr, buf, &len, buf, &len, buf, &len));

    // A container whose context could not be allocated answers -3002 from every slot.
    qd_failAllocation(3);
    ContainerPtr bare(create_QuandrilContainer(QD_ALG_ECDH));
    qd_failAllocation(0);
    ASSERT_NE(nullptr, bare);
    ASSERT_EQ(nullptr, *bare->contextBox);
    const EcCurveParams* p = EC_findCurve(EC_ID_SECP160R1);
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, bare->EC_setCurve(bare.get(), 160, p->p, 20, p->a, 20, p->b, 20, p->gx,
                                                      20, p->gy, 20, p->n, 21));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, bare->DH_genKeypair(bare.get(), buf, buf + 20));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, bare->DH_computeSecret(bare.get(), buf, buf, buf));
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, bare->EC_setKey(bare.get(), buf, 20, buf, 20, buf, 20));
}

TEST(EcContainer, SetCurveAndKeyFillTheContext) {
    ContainerPtr c = makeContainer(QD_ALG_ECDSA);
    EcContext* ctx = contextOf(c);
    EXPECT_EQ(160, ctx->bits);
    EXPECT_EQ("100000000000000000001F4C8F927AED3CA752257", bnHex(ctx->n));
    EXPECT_EQ("4A96B5688EF573284664698968C38BB913CBFC82", bnHex(ctx->G->X));
    EXPECT_EQ(0, ctx->G->infinity);
    const Bytes d = hexBytes(kDU), qx = hexBytes(kQUx), qy = hexBytes(kQUy);
    ASSERT_EQ(0, c->EC_setKey(c.get(), d.data(), 20, qx.data(), 20, qy.data(), 20));
    EXPECT_EQ(kDU, bnHex(ctx->d));
    EXPECT_EQ(kQUy, bnHex(ctx->Q->Y));
    // Q stays when only d is given.
    const Bytes d2 = hexBytes(kDV);
    ASSERT_EQ(0, c->EC_setKey(c.get(), d2.data(), 20, nullptr, 0, qy.data(), 20));
    EXPECT_EQ(kDV, bnHex(ctx->d));
    EXPECT_EQ(kQUx, bnHex(ctx->Q->X));
    // Numbers longer than the context holds are refused, not written past it.
    Bytes huge(90, 0x11);
    EXPECT_EQ(QD_ERR_TOO_SMALL, c->EC_setKey(c.get(), huge.data(), 90, nullptr, 0, nullptr, 0));
}

const void* watchedBlock;
size_t watchedSize;
bool watchedWiped;

TEST(EcContainer, DestroyWipesTheContext) {
    for (QuandrilAlgorithmId id : {QD_ALG_ECDSA, QD_ALG_ECDH}) {
        SCOPED_TRACE(id);
        ContainerPtr c = makeContainer(id);
        const Bytes d = hexBytes(kDU);
        ASSERT_EQ(0, c->EC_setKey(c.get(), d.data(), 20, nullptr, 0, nullptr, 0));
        EcContext* ctx = contextOf(c);
        watchedBlock = ctx;
        watchedSize = size_t(reinterpret_cast<const uint8_t*>(ctx->Q) + EcPoint_blockSize() -
                             reinterpret_cast<const uint8_t*>(ctx));
        watchedWiped = false;
        qd_setFreeObserver([](const void* block) {
            if (block != watchedBlock)
                return;
            const uint8_t* b = static_cast<const uint8_t*>(block);
            watchedWiped = true;
            for (size_t i = 0; i < watchedSize; ++i)
                watchedWiped = watchedWiped && b[i] == 0xCC;
        });
        c.reset();
        qd_setFreeObserver(nullptr);
        EXPECT_TRUE(watchedWiped);
    }
}

// ---------------------------------------------------------------- GEC 2

TEST(EcGec2, KeyPairsAndSharedSecret) {
    EcContextPtr ctx = makeCurveContext(kSecp160r1);
    EcPointPtr Q(EcPoint_new());
    struct {
        const char *d, *x, *y;
    } pairs[] = {{kDU, kQUx, kQUy}, {kDV, kQVx, kQVy}};
    for (const auto& pair : pairs) {
        BigNumPtr d = bnFromHex(pair.d);
        ASSERT_EQ(0, EC_multiply(ctx.get(), Q.get(), ctx->G, d.get()));
        EXPECT_EQ(pair.x, bnHex(Q->X));
        EXPECT_EQ(pair.y, bnHex(Q->Y));
    }
    ContainerPtr dh = makeContainer(QD_ALG_ECDH);
    Bytes secret(20);
    ASSERT_EQ(0, dh->DH_computeSecret(dh.get(), hexBytes(kDU).data(),
                                      cat(hexBytes(kQVx), hexBytes(kQVy)).data(), secret.data()));
    EXPECT_EQ(kZ, bytesHex(secret));
    ASSERT_EQ(0, dh->DH_computeSecret(dh.get(), hexBytes(kDV).data(),
                                      cat(hexBytes(kQUx), hexBytes(kQUy)).data(), secret.data()));
    EXPECT_EQ(kZ, bytesHex(secret));
}

TEST(EcGec2, SignatureOverAbcVerifies) {
    ContainerPtr c = makeContainer(QD_ALG_ECDSA);
    const Bytes qx = hexBytes(kQUx), qy = hexBytes(kQUy);
    ASSERT_EQ(0, c->EC_setKey(c.get(), nullptr, 0, qx.data(), 20, qy.data(), 20));
    const Bytes hash = sha1("abc");
    const Bytes sig = cat(hexBytes(kSigR), hexBytes(kSigS));
    int result = 7;
    EXPECT_EQ(0, c->SIG_verify(c.get(), hash.data(), 20, sig.data(), 40, &result));
    EXPECT_EQ(0, result);
    const Bytes other = sha1("abd");
    EXPECT_EQ(QD_ERR_VERIFY_FAILED, c->SIG_verify(c.get(), other.data(), 20, sig.data(), 40, &result));
    EXPECT_EQ(QD_ERR_VERIFY_FAILED, result);
}

// ---------------------------------------------------------------- ECDH

class EcdhAgainstOpenSsl : public ::testing::Test {
protected:
    ContainerPtr dh = makeContainer(QD_ALG_ECDH);
    OsslCurve ossl{NID_secp160r1};
    std::mt19937_64 rng{1072};
};

TEST_F(EcdhAgainstOpenSsl, SecretsAgreeBothWays) {
    const OsslBn order = osslFromHex(bnHex(contextOf(dh)->n));
    for (int trial = 0; trial < 25; ++trial) {
        uint8_t ours[20], ourPub[40];
        ASSERT_EQ(0, dh->DH_genKeypair(dh.get(), ours, ourPub));
        const std::string ourX = bytesHex(ourPub, 20), ourY = bytesHex(ourPub + 20, 20);
        // Our public key lies on the curve and is d*G.
        const auto expect = ossl.mul(bytesHex(ours, 20));
        BigNumPtr ox = bnFromHex(ourX), oy = bnFromHex(ourY);
        EXPECT_EQ(expect.first, bnHex(ox.get()));
        EXPECT_EQ(expect.second, bnHex(oy.get()));
        BigNumPtr d = bnFromHex(bytesHex(ours, 20));
        EXPECT_FALSE(BigNum_isZero(d.get()));
        EXPECT_LT(BigNum_compare(d.get(), contextOf(dh)->n), 0);

        OsslBn theirs(BN_new());
        BN_rand_range(theirs.get(), order.get());
        if (BN_is_zero(theirs.get()))
            BN_one(theirs.get());
        const std::string theirHex = osslHex(theirs.get());
        const auto theirPub = ossl.mul(theirHex);
        Bytes theirPubBytes(40), theirD(20);
        BN_bn2binpad(osslFromHex(theirPub.first).get(), theirPubBytes.data(), 20);
        BN_bn2binpad(osslFromHex(theirPub.second).get(), theirPubBytes.data() + 20, 20);
        BN_bn2binpad(theirs.get(), theirD.data(), 20);

        uint8_t secret[20];
        ASSERT_EQ(0, dh->DH_computeSecret(dh.get(), ours, theirPubBytes.data(), secret));
        const auto shared = ossl.mul("0", ourX, ourY, theirHex);
        Bytes expectSecret(20);
        BN_bn2binpad(osslFromHex(shared.first).get(), expectSecret.data(), 20);
        EXPECT_EQ(bytesHex(expectSecret), bytesHex(secret, 20));
        // Their private key with our public key, through our container too.
        ASSERT_EQ(0, dh->DH_computeSecret(dh.get(), theirD.data(), ourPub, secret));
        EXPECT_EQ(bytesHex(expectSecret), bytesHex(secret, 20));
    }
}

TEST_F(EcdhAgainstOpenSsl, BadPeerPointsAreRefused) {
    uint8_t d[20], pub[40];
    ASSERT_EQ(0, dh->DH_genKeypair(dh.get(), d, pub));
    const Bytes good(pub, pub + 40);
    Bytes offCurve = good;
    offCurve[39] ^= 1;
    Bytes xAboveP =
        cat(hexBytes("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF80000000"), Bytes(good.begin() + 20, good.end()));
    Bytes yIsP =
        cat(Bytes(good.begin(), good.begin() + 20), hexBytes("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7FFFFFFF"));
    struct Row {
        const char* id;
        Bytes peer;
        Bytes priv;
        int status;
    } rows[] = {
        {"off the curve", offCurve, Bytes(d, d + 20), QD_ERR_INVALID_ARGUMENT},
        {"all zero (infinity)", Bytes(40, 0), Bytes(d, d + 20), QD_ERR_INVALID_ARGUMENT},
        {"x above p", xAboveP, Bytes(d, d + 20), QD_ERR_INVALID_ARGUMENT},
        {"y equal to p", yIsP, Bytes(d, d + 20), QD_ERR_INVALID_ARGUMENT},
        {"zero private key", good, Bytes(20, 0), QD_ERR_POINT_AT_INFINITY},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        Bytes secret(20, 0xEE);
        EXPECT_EQ(row.status,
                  dh->DH_computeSecret(dh.get(), row.priv.data(), row.peer.data(), secret.data()));
        EXPECT_EQ(Bytes(20, 0), secret);
    }
}

TEST_F(EcdhAgainstOpenSsl, SeedsComeFromTheSystemSource) {
    static int calls;
    calls = 0;
    qd_setOsRandomSource([](uint8_t* out, uint32_t length) {
        ++calls;
        std::memset(out, 0x5A, length);
        return 0;
    });
    uint8_t d[20], pub[40];
    EXPECT_EQ(0, dh->DH_genKeypair(dh.get(), d, pub));
    EXPECT_EQ(1, calls);
    qd_setOsRandomSource([](uint8_t*, uint32_t) { return int(QD_ERR_FAILED); });
    EXPECT_EQ(QD_ERR_FAILED, dh->DH_genKeypair(dh.get(), d, pub));
    ContainerPtr dsa = makeContainer(QD_ALG_ECDSA);
    uint8_t hash[20] = {1}, sig[40];
    uint32_t len = 0;
    EXPECT_EQ(QD_ERR_FAILED,
              dsa->EC_genKeypair(dsa.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(QD_ERR_FAILED, dsa->SIG_sign(dsa.get(), hash, 20, sig, &len));
    qd_setOsRandomSource(nullptr);
}

TEST(EcContainerNoCurve, DrawingLoopsEndWithAParameterError) {
    ContainerPtr dh(create_QuandrilContainer(QD_ALG_ECDH)), dsa(create_QuandrilContainer(QD_ALG_ECDSA));
    uint8_t d[20], pub[40], hash[20] = {1}, sig[40] = {1}, secret[20];
    uint32_t len = 0;
    int result = 7;
    EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, dh->DH_genKeypair(dh.get(), d, pub));
    EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, dh->EC_genKeypair(dh.get(), d, &len, pub, &len, pub + 20, &len));
    EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, dsa->SIG_sign(dsa.get(), hash, 20, sig, &len));
    EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, dsa->SIG_verify(dsa.get(), hash, 20, sig, 40, &result));
    EXPECT_EQ(QD_ERR_VERIFY_FAILED, result);
    EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, dh->DH_computeSecret(dh.get(), d, pub, secret));
    // A tiny order never takes a 160-bit draw: refused after a bounded number of tries.
    const EcCurveParams* p = EC_findCurve(EC_ID_SECP160R1);
    const uint8_t three = 3;
    ASSERT_EQ(0,
              dh->EC_setCurve(dh.get(), 160, p->p, 20, p->a, 20, p->b, 20, p->gx, 20, p->gy, 20, &three, 1));
    EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, dh->DH_genKeypair(dh.get(), d, pub));
}

// ---------------------------------------------------------------- ECDSA

class EcdsaSlots : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(0, c->EC_genKeypair(c.get(), d, &dLen, qx, &qxLen, qy, &qyLen)); }
    ContainerPtr c = makeContainer(QD_ALG_ECDSA);
    uint8_t d[20], qx[20], qy[20];
    uint32_t dLen = 0, qxLen = 0, qyLen = 0;
};

TEST_F(EcdsaSlots, KeyPairIsOnTheCurve) {
    EXPECT_EQ(20u, dLen);
    EXPECT_EQ(20u, qxLen);
    EXPECT_EQ(20u, qyLen);
    OsslCurve ossl(NID_secp160r1);
    const auto expect = ossl.mul(bytesHex(d, 20));
    EXPECT_EQ(expect.first, bnHex(bnFromHex(bytesHex(qx, 20)).get()));
    EXPECT_EQ(expect.second, bnHex(bnFromHex(bytesHex(qy, 20)).get()));
    EXPECT_TRUE(EC_isOnCurve(contextOf(c), contextOf(c)->Q));
    // Without output buffers the context still gets the pair.
    ASSERT_EQ(0, c->EC_genKeypair(c.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_NE(bytesHex(d, 20), bnHex(contextOf(c)->d));
    EXPECT_TRUE(EC_isOnCurve(contextOf(c), contextOf(c)->Q));
}

TEST_F(EcdsaSlots, SignThenVerifyAndFlippedBitsFail) {
    uint8_t hash[20];
    for (int i = 0; i < 20; ++i)
        hash[i] = uint8_t(i * 37 + 11);
    uint8_t sig[40];
    uint32_t sigLen = 0;
    ASSERT_EQ(0, c->SIG_sign(c.get(), hash, 20, sig, &sigLen));
    EXPECT_EQ(40u, sigLen);
    int result = 7;
    ASSERT_EQ(0, c->SIG_verify(c.get(), hash, 20, sig, 40, &result));
    EXPECT_EQ(0, result);
    // OpenSSL agrees.
    {
        OsslCurve ossl(NID_secp160r1);
        EC_POINT* q = EC_POINT_new(ossl.group);
        OsslBn x = osslFromHex(bytesHex(qx, 20)), y = osslFromHex(bytesHex(qy, 20));
        EC_POINT_set_affine_coordinates(ossl.group, q, x.get(), y.get(), ossl.bn);
        OsslBn r = osslFromHex(bytesHex(sig, 20)), s = osslFromHex(bytesHex(sig + 20, 20));
        OsslBn e = osslFromHex(bytesHex(hash, 20)), order = osslFromHex(bnHex(contextOf(c)->n));
        OsslBn w(BN_new()), u1(BN_new()), u2(BN_new());
        BN_mod_inverse(w.get(), s.get(), order.get(), ossl.bn);
        BN_mod_mul(u1.get(), e.get(), w.get(), order.get(), ossl.bn);
        BN_mod_mul(u2.get(), r.get(), w.get(), order.get(), ossl.bn);
        const auto X = ossl.mul(osslHex(u1.get()), bytesHex(qx, 20), bytesHex(qy, 20), osslHex(u2.get()));
        OsslBn v = osslFromHex(X.first);
        BN_mod(v.get(), v.get(), order.get(), ossl.bn);
        EXPECT_EQ(0, BN_cmp(v.get(), r.get()));
        EC_POINT_free(q);
    }
    for (int bit = 0; bit < 40 * 8; ++bit) {
        uint8_t bad[40];
        std::memcpy(bad, sig, 40);
        bad[bit / 8] ^= uint8_t(1 << (bit % 8));
        const int status = c->SIG_verify(c.get(), hash, 20, bad, 40, &result);
        EXPECT_TRUE(status == QD_ERR_VERIFY_FAILED || status == QD_ERR_INVALID_ARGUMENT) << bit;
        EXPECT_EQ(QD_ERR_VERIFY_FAILED, result) << bit;
    }
    for (int bit = 0; bit < 20 * 8; ++bit) {
        uint8_t bad[20];
        std::memcpy(bad, hash, 20);
        bad[bit / 8] ^= uint8_t(1 << (bit % 8));
        EXPECT_EQ(QD_ERR_VERIFY_FAILED, c->SIG_verify(c.get(), bad, 20, sig, 40, &result)) << bit;
    }
}

TEST_F(EcdsaSlots, SignatureRangeAndLength) {
    uint8_t hash[20] = {9, 8, 7};
    uint8_t sig[40];
    ASSERT_EQ(0, c->SIG_sign(c.get(), hash, 20, sig, nullptr));
    int result = 7;
    EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, c->SIG_verify(c.get(), hash, 20, sig, 39, &result));
    EXPECT_EQ(7, result);
    EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, c->SIG_verify(c.get(), hash, 20, sig, 41, &result));
    EXPECT_EQ(7, result);
    uint8_t zeroR[40];
    std::memcpy(zeroR, sig, 40);
    std::memset(zeroR, 0, 20);
    EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, c->SIG_verify(c.get(), hash, 20, zeroR, 40, &result));
    EXPECT_EQ(QD_ERR_VERIFY_FAILED, result);
    // s = n does not fit 20 bytes; the largest 20-byte s is below n, so s = 0 stands for the range check.
    uint8_t zeroS[40];
    std::memcpy(zeroS, sig, 40);
    std::memset(zeroS + 20, 0, 20);
    result = 7;
    EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, c->SIG_verify(c.get(), hash, 20, zeroS, 40, &result));
    EXPECT_EQ(QD_ERR_VERIFY_FAILED, result);
}

TEST_F(EcdsaSlots, HashLengths) {
    // Signing reads 20 bytes of a longer hash.
    uint8_t hash32[32];
    for (int i = 0; i < 32; ++i)
        hash32[i] = uint8_t(200 - i);
    uint8_t sig[40];
    ASSERT_EQ(0, c->SIG_sign(c.get(), hash32, 32, sig, nullptr));
    int result = 7;
    EXPECT_EQ(0, c->SIG_verify(c.get(), hash32, 20, sig, 40, &result));
    // Verification reads all the bytes it is given: leading zeros change nothing, other bytes do.
    uint8_t padded[32] = {};
    std::memcpy(padded + 12, hash32, 20);
    EXPECT_EQ(0, c->SIG_verify(c.get(), padded, 32, sig, 40, &result));
    padded[0] = 1;
    EXPECT_EQ(QD_ERR_VERIFY_FAILED, c->SIG_verify(c.get(), padded, 32, sig, 40, &result));
    // A hash shorter than 20 bytes is read only as far as its length.
    std::vector<uint8_t> shortHash(hash32, hash32 + 10);
    ASSERT_EQ(0, c->SIG_sign(c.get(), shortHash.data(), 10, sig, nullptr));
    EXPECT_EQ(0, c->SIG_verify(c.get(), shortHash.data(), 10, sig, 40, &result));
}

// ---------------------------------------------------------------- Wycheproof

enum class Der { Ok, Malformed, TooWide };

// r and s of a strict DER signature, each as 20 bytes.
Der derSignature(const Bytes& der, Bytes& rs) {
    size_t i = 0;
    auto byte = [&](uint8_t& b) {
        if (i >= der.size())
            return false;
        b = der[i++];
        return true;
    };
    auto length = [&](size_t& len) {
        uint8_t b;
        if (!byte(b))
            return false;
        if (b < 0x80) {
            len = b;
            return true;
        }
        if (b != 0x81 || !byte(b) || b < 0x80)
            return false;
        len = b;
        return true;
    };
    uint8_t tag;
    size_t seqLen;
    if (!byte(tag) || tag != 0x30 || !length(seqLen) || i + seqLen != der.size())
        return Der::Malformed;
    rs.assign(40, 0);
    bool wide = false;
    for (int part = 0; part < 2; ++part) {
        size_t len;
        if (!byte(tag) || tag != 0x02 || !length(len) || len == 0 || i + len > der.size())
            return Der::Malformed;
        const uint8_t* v = der.data() + i;
        if (v[0] & 0x80)
            return Der::Malformed; // negative
        if (len > 1 && v[0] == 0 && !(v[1] & 0x80))
            return Der::Malformed; // not minimal
        i += len;
        while (len > 0 && *v == 0) {
            ++v;
            --len;
        }
        if (len > 20) {
            wide = true;
            continue;
        }
        std::memcpy(rs.data() + part * 20 + (20 - len), v, len);
    }
    if (i != der.size())
        return Der::Malformed;
    return wide ? Der::TooWide : Der::Ok;
}

TEST(EcdsaWycheproof, Secp160r1Sha256) {
    const std::string path = vectors::path("wycheproof/ecdsa_secp160r1_sha256_test.json");
    std::ifstream in(path);
    if (path.empty())
        QX_VECTORS_MISSING() << "wycheproof/ecdsa_secp160r1_sha256_test.json";
    std::stringstream text;
    text << in.rdbuf();
    JsonValue root;
    ASSERT_TRUE(JsonReader(text.str()).parse(root));
    int checked = 0;
    for (const JsonValue& group : root["testGroups"].items) {
        ContainerPtr c = makeContainer(QD_ALG_ECDSA);
        BigNumPtr wx = bnFromHex(group["publicKey"]["wx"].text),
                  wy = bnFromHex(group["publicKey"]["wy"].text);
        Bytes qx(20), qy(20);
        ASSERT_EQ(0, BigNum_toFixedBytes(wx.get(), 20, qx.data()));
        ASSERT_EQ(0, BigNum_toFixedBytes(wy.get(), 20, qy.data()));
        ASSERT_EQ(0, c->EC_setKey(c.get(), nullptr, 0, qx.data(), 20, qy.data(), 20));
        for (const JsonValue& t : group["tests"].items) {
            const int id = int(t["tcId"].number);
            const bool valid = t["result"].text == "valid";
            const Bytes msg = hexBytes(t["msg"].text);
            Bytes digest(32);
            SHA256(msg.data(), msg.size(), digest.data());
            // The caller hands over the hash cut to the order's 161 bits.
            BigNumPtr e(BigNum_new(12));
            BigNum_fromBytes(digest.data(), 32, e.get());
            BigNum_shiftRight(e.get(), e.get(), 256 - 161);
            Bytes e21(21);
            BigNum_toBytes(e.get(), 21, e21.data());
            Bytes rs;
            const Der der = derSignature(hexBytes(t["sig"].text), rs);
            if (der == Der::Malformed) {
                EXPECT_FALSE(valid) << "tcId " << id << " has a signature we cannot read";
                continue;
            }
            // Halves wider than 20 bytes have no form in the 40-byte signature.
            if (der == Der::TooWide)
                continue;
            int result = 7;
            const int status = c->SIG_verify(c.get(), e21.data(), 21, rs.data(), 40, &result);
            EXPECT_EQ(valid, status == 0)
                << "tcId " << id << " " << t["comment"].text << " status " << status;
            EXPECT_EQ(valid ? 0 : QD_ERR_VERIFY_FAILED, result) << "tcId " << id;
            ++checked;
        }
    }
    EXPECT_GT(checked, 150);
}

} // namespace
