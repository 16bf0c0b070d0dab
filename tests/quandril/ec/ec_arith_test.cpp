#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/ec.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/crt/Heap.h"
#include "quandril/ec/EcCurveTable.h"
#include "quandril/ec/EcMultiply.h"
#include "quandril/ec/EcPoint.h"
#include "quandril/ec/EcRecode.h"
#include "tests/quandril/ec/EcTestCurve.h"

namespace {

// ---------------------------------------------------------------- curve table

TEST(EcCurveTable, MatchesOpenSslDomainParameters) {
    ASSERT_EQ(2u, EC_curveTable.count);
    EXPECT_EQ(409u, EC_curveTable.rows[0].id);
    EXPECT_EQ(709u, EC_curveTable.rows[1].id);
    EXPECT_EQ(nullptr, EC_findCurve(415));
    for (const TestCurve& curve : {kP192, kSecp160r1}) {
        SCOPED_TRACE(curve.id);
        const EcCurveParams* c = EC_findCurve(curve.id);
        ASSERT_NE(nullptr, c);
        EXPECT_EQ(406u, c->fieldType);
        EXPECT_EQ(20u, c->seedLength);
        OsslCurve ossl(curve.nid);
        OsslBn p(BN_new()), a(BN_new()), b(BN_new());
        ASSERT_EQ(1, EC_GROUP_get_curve(ossl.group, p.get(), a.get(), b.get(), ossl.bn));
        const EC_POINT* g = EC_GROUP_get0_generator(ossl.group);
        OsslBn gx(BN_new()), gy(BN_new());
        EC_POINT_get_affine_coordinates(ossl.group, g, gx.get(), gy.get(), ossl.bn);
        struct {
            const uint8_t* ours;
            uint32_t length;
            const BIGNUM* theirs;
        } values[] = {
            {c->p, curve.length, p.get()},   {c->a, curve.length, a.get()},
            {c->b, curve.length, b.get()},   {c->gx, curve.length, gx.get()},
            {c->gy, curve.length, gy.get()}, {c->n, curve.nLength, EC_GROUP_get0_order(ossl.group)}};
        for (const auto& v : values) {
            std::vector<uint8_t> expect(v.length);
            BN_bn2binpad(v.theirs, expect.data(), int(v.length));
            EXPECT_EQ(bytesHex(expect), bytesHex(v.ours, v.length));
        }
        ASSERT_EQ(20u, EC_GROUP_get_seed_len(ossl.group));
        EXPECT_EQ(bytesHex(EC_GROUP_get0_seed(ossl.group), 20), bytesHex(c->seed, 20));
    }
    EXPECT_STREQ("NIST/X9.62/SECG curve over a 192 bit prime field", EC_findCurve(409)->comment);
    EXPECT_STREQ("SECG curve over a 160 bit prime field", EC_findCurve(709)->comment);
    EXPECT_EQ(0x01, EC_findCurve(709)->n[0]);
}

// ---------------------------------------------------------------- recoding

std::vector<int> recode(const BigNum* k, int* status = nullptr) {
    std::vector<int8_t> digits(EC_digitBufferSize(k));
    uint32_t count = 0, zeros = 0;
    const int s = EC_recodeScalar(digits.data(), &count, &zeros, k, 4);
    if (status != nullptr)
        *status = s;
    std::vector<int> out(digits.begin(), digits.begin() + count);
    uint32_t z = 0;
    for (int d : out)
        z += d == 0;
    EXPECT_EQ(z, zeros);
    EXPECT_LE(count, digits.size());
    return out;
}

// The digit-string rule, evaluated with OpenSSL's numbers.
std::string evaluate(const std::vector<int>& digits) {
    OsslBn acc(BN_new());
    BN_zero(acc.get());
    for (size_t i = 0; i < digits.size(); ++i) {
        const int d = digits[i];
        if (i == 0 || d != 0) {
            OsslBn t(BN_new());
            BN_set_word(t.get(), static_cast<BN_ULONG>(d < 0 ? -d : d));
            if (d < 0) {
                BN_sub(acc.get(), acc.get(), t.get());
            } else {
                BN_add(acc.get(), acc.get(), t.get());
            }
        } else {
            BN_lshift1(acc.get(), acc.get());
        }
    }
    return osslHex(acc.get());
}

void expectWellFormed(const std::vector<int>& digits) {
    ASSERT_FALSE(digits.empty());
    EXPECT_NE(0, digits[0]);
    for (int d : digits) {
        if (d != 0) {
            EXPECT_EQ(1, (d < 0 ? -d : d) % 2) << d;
            EXPECT_LE(d, 15);
            EXPECT_GE(d, -15);
        }
    }
}

TEST(EcRecode, Examples) {
    struct Row {
        uint32_t k;
        std::vector<int> digits;
    } rows[] = {
        {17, {9, 0, -1}},
        {31, {1, 0, 0, 0, 0, 0, -1}},
        {1000, {1, 0, 0, 0, 0, 0, 0, 0, -3, 0, 0, 0}},
        {16, {1, 0, 0, 0, 0}},
        {1, {1}},
        {5, {5}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.k);
        BigNumPtr k(BigNum_new(2));
        k->words[0] = row.k;
        k->used = 1;
        EXPECT_EQ(row.digits, recode(k.get()));
    }
}

TEST(EcRecode, EvaluatesBackToK) {
    BigNumPtr k(BigNum_new(8));
    for (uint32_t v = 1; v <= 5000; ++v) {
        k->words[0] = v;
        k->used = 1;
        const std::vector<int> d = recode(k.get());
        char hex[16];
        snprintf(hex, sizeof hex, "%X", v);
        ASSERT_EQ(hex, evaluate(d)) << v;
        expectWellFormed(d);
    }
    std::mt19937_64 rng(161);
    for (int trial = 0; trial < 2000; ++trial) {
        std::vector<uint8_t> bytes(21);
        for (auto& b : bytes)
            b = uint8_t(rng());
        bytes[0] &= trial % 2 ? 0x01 : 0x00; // 161 and 160-bit scalars
        BigNum_fromBytes(bytes.data(), 21, k.get());
        BigNumPtr copy = bnFromHex(bytesHex(bytes));
        const std::vector<int> d = recode(k.get());
        ASSERT_EQ(bnHex(k.get()), evaluate(d)) << bnHex(k.get());
        expectWellFormed(d);
    }
}

TEST(EcRecode, RefusesNegativeAndTakesZero) {
    BigNumPtr k = bnFromHex("-5");
    int8_t digits[32];
    uint32_t count = 99, zeros = 99;
    EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, EC_recodeScalar(digits, &count, &zeros, k.get(), 4));
    BigNumPtr zero = bnFromHex("0");
    EXPECT_EQ(0, EC_recodeScalar(digits, &count, &zeros, zero.get(), 4));
    EXPECT_EQ(0u, count);
}

// ---------------------------------------------------------------- scalar multiplication

class EcMultiply : public ::testing::TestWithParam<TestCurve> {
protected:
    void SetUp() override {
        ctx = makeCurveContext(GetParam());
        R.reset(EcPoint_new());
    }
    std::string n() const { return bnHex(ctx->n); }
    std::string plus(const std::string& a, long d) const {
        OsslBn x = osslFromHex(a);
        if (d >= 0) {
            BN_add_word(x.get(), static_cast<BN_ULONG>(d));
        } else {
            BN_sub_word(x.get(), static_cast<BN_ULONG>(-d));
        }
        return osslHex(x.get());
    }
    std::string randomScalar() {
        std::string s;
        for (int i = 0; i < 48; ++i)
            s += "0123456789ABCDEF"[rng() % 16];
        OsslBn k = osslFromHex(s), order = osslFromHex(n()), r(BN_new());
        BN_CTX* bn = BN_CTX_new();
        BN_mod(r.get(), k.get(), order.get(), bn);
        BN_CTX_free(bn);
        if (BN_is_zero(r.get()))
            BN_one(r.get());
        return osslHex(r.get());
    }
    void expectPoint(const std::pair<std::string, std::string>& xy) const {
        ASSERT_FALSE(xy.first.empty()) << "OpenSSL gives infinity";
        EXPECT_EQ(0, R->infinity);
        EXPECT_EQ(xy.first, bnHex(R->X));
        EXPECT_EQ(xy.second, bnHex(R->Y));
    }

    EcContextPtr ctx;
    EcPointPtr R;
    std::mt19937_64 rng{4109};
};

TEST_P(EcMultiply, EdgeScalars) {
    const std::string gx = bnHex(ctx->G->X), gy = bnHex(ctx->G->Y);
    BigNumPtr p = bnFromHex(bnHex(ctx->p));
    struct Row {
        const char* id;
        std::string k;
        int status;
        std::string x, y;
    } rows[] = {
        {"1", "1", 0, gx, gy},
        {"n-1", plus(n(), -1), 0, gx, ""},
        {"n", n(), QD_ERR_POINT_AT_INFINITY, "", ""},
        {"n+1", plus(n(), 1), 0, gx, gy},
        {"0", "0", QD_ERR_POINT_AT_INFINITY, "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        BigNumPtr k = bnFromHex(row.k);
        R->infinity = 0;
        ASSERT_EQ(row.status, EC_multiply(ctx.get(), R.get(), ctx->G, k.get()));
        if (row.status != 0) {
            EXPECT_EQ(1, R->infinity);
            continue;
        }
        EXPECT_EQ(row.x, bnHex(R->X));
        if (!row.y.empty()) {
            EXPECT_EQ(row.y, bnHex(R->Y));
        } else {
            BigNumPtr negY(BigNum_new(8));
            BigNum_sub(negY.get(), ctx->p, ctx->G->Y);
            EXPECT_EQ(bnHex(negY.get()), bnHex(R->Y));
        }
    }
    BigNumPtr negative = bnFromHex("-3");
    EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, EC_multiply(ctx.get(), R.get(), ctx->G, negative.get()));
}

TEST_P(EcMultiply, FiveTimesGIsFiveAffineAdditions) {
    EcPointPtr sum(EcPoint_new());
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(0, EcPoint_addAffine(ctx.get(), sum.get(), sum.get(), ctx->G));
    BigNumPtr five = bnFromHex("5");
    ASSERT_EQ(0, EC_multiply(ctx.get(), R.get(), ctx->G, five.get()));
    EXPECT_EQ(bnHex(sum->X), bnHex(R->X));
    EXPECT_EQ(bnHex(sum->Y), bnHex(R->Y));
    // P + (-P) in affine form is the cleared point.
    EcPointPtr neg = makePoint(bnHex(ctx->G->X), "0");
    BigNum_sub(neg->Y, ctx->p, ctx->G->Y);
    ASSERT_EQ(0, EcPoint_addAffine(ctx.get(), sum.get(), ctx->G, neg.get()));
    EXPECT_TRUE(EcPoint_isZero(sum.get()));
}

TEST_P(EcMultiply, RandomScalarsMatchOpenSsl) {
    OsslCurve ossl(GetParam().nid);
    for (int trial = 0; trial < 40; ++trial) {
        const std::string k = randomScalar();
        SCOPED_TRACE(k);
        BigNumPtr bk = bnFromHex(k);
        ASSERT_EQ(0, EC_multiply(ctx.get(), R.get(), ctx->G, bk.get()));
        expectPoint(ossl.mul(k));
        // The result as the next base point, and into the same record.
        const std::string x = bnHex(R->X), y = bnHex(R->Y);
        const std::string k2 = randomScalar();
        BigNumPtr bk2 = bnFromHex(k2);
        ASSERT_EQ(0, EC_multiply(ctx.get(), R.get(), R.get(), bk2.get()));
        expectPoint(ossl.mul("0", x, y, k2));
    }
}

TEST_P(EcMultiply, TwinMatchesOpenSsl) {
    OsslCurve ossl(GetParam().nid);
    for (int trial = 0; trial < 40; ++trial) {
        const std::string k1 = randomScalar(), k2 = randomScalar(), kq = randomScalar();
        // Short scalars exercise the alignment of strings of different lengths.
        const std::string k1s = trial % 4 == 1 ? k1.substr(0, 6) : k1;
        const std::string k2s = trial % 4 == 2 ? k2.substr(0, 3) : k2;
        SCOPED_TRACE(k1s + " " + k2s);
        const auto q = ossl.mul(kq);
        EcPointPtr Q = makePoint(q.first, q.second);
        BigNumPtr b1 = bnFromHex(k1s), b2 = bnFromHex(k2s);
        ASSERT_EQ(0, EC_twinMultiply(ctx.get(), R.get(), b1.get(), ctx->G, b2.get(), Q.get()));
        expectPoint(ossl.mul(k1s, q.first, q.second, k2s));
    }
}

TEST_P(EcMultiply, TwinEdgeCases) {
    BigNumPtr one = bnFromHex("1"), two = bnFromHex("2");
    EcPointPtr twice(EcPoint_new());
    ASSERT_EQ(0, EC_multiply(ctx.get(), twice.get(), ctx->G, two.get()));
    ASSERT_EQ(0, EC_twinMultiply(ctx.get(), R.get(), one.get(), ctx->G, one.get(), ctx->G));
    EXPECT_EQ(bnHex(twice->X), bnHex(R->X));
    EXPECT_EQ(bnHex(twice->Y), bnHex(R->Y));

    const std::string k = randomScalar();
    BigNumPtr bk = bnFromHex(k), rest(BigNum_new(8));
    BigNum_sub(rest.get(), ctx->n, bk.get());
    EXPECT_EQ(QD_ERR_POINT_AT_INFINITY,
              EC_twinMultiply(ctx.get(), R.get(), bk.get(), ctx->G, rest.get(), ctx->G));
    EXPECT_EQ(1, R->infinity);

    // A point with X = 0 adds like the point at infinity.
    EcPointPtr zeroX = makePoint("0", "1");
    EcPointPtr kG(EcPoint_new());
    ASSERT_EQ(0, EC_multiply(ctx.get(), kG.get(), ctx->G, bk.get()));
    BigNumPtr five = bnFromHex("5");
    ASSERT_EQ(0, EC_twinMultiply(ctx.get(), R.get(), bk.get(), ctx->G, five.get(), zeroX.get()));
    EXPECT_EQ(bnHex(kG->X), bnHex(R->X));
    EXPECT_EQ(bnHex(kG->Y), bnHex(R->Y));
    ASSERT_EQ(0, EC_twinMultiply(ctx.get(), R.get(), five.get(), zeroX.get(), bk.get(), ctx->G));
    EXPECT_EQ(bnHex(kG->X), bnHex(R->X));

    BigNumPtr negative = bnFromHex("-1");
    EXPECT_EQ(QD_ERR_FAILED, EC_twinMultiply(ctx.get(), R.get(), negative.get(), ctx->G, one.get(), ctx->G));
    EXPECT_EQ(QD_ERR_FAILED, EC_twinMultiply(ctx.get(), R.get(), one.get(), ctx->G, negative.get(), ctx->G));
}

INSTANTIATE_TEST_SUITE_P(Curves, EcMultiply, ::testing::Values(kSecp160r1, kP192),
                         [](const ::testing::TestParamInfo<TestCurve>& info) {
                             return info.param.id == EC_ID_P192 ? std::string("P192")
                                                                : std::string("secp160r1");
                         });

TEST(EcMultiplyContext, WithoutCurveIsAParameterError) {
    EcContextPtr empty(EcContext_new());
    EcPointPtr R(EcPoint_new());
    BigNumPtr k = bnFromHex("1234");
    EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, EC_multiply(empty.get(), R.get(), empty->G, k.get()));
    EXPECT_EQ(QD_ERR_INVALID_ARGUMENT,
              EC_twinMultiply(empty.get(), R.get(), k.get(), empty->G, k.get(), empty->Q));
}

TEST(EcMultiplyContext, AllocationFailureIsReported) {
    EcContextPtr ctx = makeCurveContext(kSecp160r1);
    EcPointPtr R(EcPoint_new());
    BigNumPtr k = bnFromHex("1234567");
    for (unsigned nth = 1; nth <= 3; ++nth) {
        SCOPED_TRACE(nth);
        qd_failAllocation(nth);
        const int status = EC_multiply(ctx.get(), R.get(), ctx->G, k.get());
        qd_failAllocation(0);
        EXPECT_EQ(QD_ERR_NO_MEMORY, status);
    }
    EXPECT_EQ(0, EC_multiply(ctx.get(), R.get(), ctx->G, k.get()));
}

TEST(EcPointOps, AdditionOfInverseAndInfinity) {
    EcContextPtr ctx = makeCurveContext(kSecp160r1);
    MontgomeryContext* mont = MontgomeryContext_new(EC_NUM_WORDS);
    ASSERT_EQ(0, MontgomeryContext_set(mont, ctx->p));
    BigNumPtr aM(BigNum_new(EC_NUM_WORDS));
    BigNum_montMul(aM.get(), ctx->a, mont->RR, mont);
    // G in Montgomery Jacobian form with Z = 1.
    EcPointPtr A(EcPoint_new()), B(EcPoint_new()), R(EcPoint_new());
    BigNum_montMul(A->X, ctx->G->X, mont->RR, mont);
    BigNum_montMul(A->Y, ctx->G->Y, mont->RR, mont);
    BigNum_montMul(A->Z, BigNum_one, mont->RR, mont);
    BigNum_copy(A->Z2, A->Z);
    BigNum_copy(A->Z3, A->Z);
    EcPoint_copy(B.get(), A.get());
    BigNum_sub(B->Y, ctx->p, B->Y);
    EXPECT_EQ(QD_ERR_POINT_AT_INFINITY, EcPoint_add(R.get(), A.get(), B.get(), aM.get(), aM.get(), mont));
    EXPECT_EQ(1, R->infinity);
    EcPointPtr zero(EcPoint_new());
    ASSERT_EQ(0, EcPoint_add(R.get(), zero.get(), A.get(), aM.get(), aM.get(), mont));
    EXPECT_EQ(bnHex(A->X), bnHex(R->X));
    ASSERT_EQ(0, EcPoint_add(R.get(), A.get(), zero.get(), aM.get(), aM.get(), mont));
    EXPECT_EQ(bnHex(A->Y), bnHex(R->Y));
    EcPoint_double(R.get(), zero.get(), aM.get(), aM.get(), mont);
    EXPECT_EQ(1, R->infinity);
    MontgomeryContext_free(mont);
}

} // namespace
