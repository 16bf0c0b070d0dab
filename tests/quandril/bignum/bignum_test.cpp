#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/err.h>

#include <random>
#include <string>
#include <vector>

#include "platform/crt/Heap.h"
#include "quandril/bignum/BigNum.h"
#include "quandril/bignum/BigNumModular.h"
#include "quandril/bignum/BigNumPrime.h"
#include "quandril/bignum/Montgomery.h"
#include "tests/quandril/bignum/BigNumHex.h"

namespace {

// ---------------------------------------------------------------- byte conversions

TEST(BigNumBytes, FromBytes) {
    BigNumPtr n(BigNum_new(8));
    std::vector<uint8_t> zeros(20, 0);
    ASSERT_EQ(0, BigNum_fromBytes(zeros.data(), 20, n.get()));
    EXPECT_TRUE(BigNum_isZero(n.get()));
    EXPECT_EQ(1u, n->used);
    const uint8_t v256[] = {0x01, 0x00};
    ASSERT_EQ(0, BigNum_fromBytes(v256, 2, n.get()));
    EXPECT_EQ("100", bnHex(n.get()));
    const std::vector<uint8_t> lead = hexBytes("0000000000000102030405060708090A");
    ASSERT_EQ(0, BigNum_fromBytes(lead.data(), uint32_t(lead.size()), n.get()));
    EXPECT_EQ("102030405060708090A", bnHex(n.get()));
    EXPECT_EQ(3u, n->used);
    // More significant bytes than the number holds stay out of its neighbour's memory.
    BigNumPtr small(BigNum_new(1));
    const uint8_t five[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(QD_ERR_TOO_SMALL, BigNum_fromBytes(five, 5, small.get()));
}

TEST(BigNumBytes, FixedBytesTable) {
    struct Row {
        const char* id;
        const char* value;
        uint32_t length;
        int status;
        const char* bytes;
    } rows[] = {
        {"1234 into 2", "1234", 2, 0, "1234"},
        {"1234 into 1", "1234", 1, QD_ERR_TOO_SMALL, ""},
        {"1234 into 4", "1234", 4, 0, "00001234"},
        {"5 words top FF into 17",
         "FF"
         "00000000000000000000000000000001",
         17, 0, "FF00000000000000000000000000000001"},
        {"5 words top FF into 16",
         "FF"
         "00000000000000000000000000000001",
         16, QD_ERR_TOO_SMALL, ""},
        {"zero into 3", "0", 3, 0, "000000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        BigNumPtr n = bnFromHex(row.value);
        std::vector<uint8_t> out(row.length, 0xEE);
        EXPECT_EQ(row.status, BigNum_toFixedBytes(n.get(), row.length, out.data()));
        if (row.status == 0) {
            EXPECT_EQ(row.bytes, bytesHex(out));
        }
    }
    uint8_t out[4];
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, BigNum_toFixedBytes(nullptr, 4, out));
    BigNumPtr n = bnFromHex("1");
    EXPECT_EQ(QD_ERR_NULL_ARGUMENT, BigNum_toFixedBytes(n.get(), 4, nullptr));
}

TEST(BigNumBytes, ToBytesZeroesAboveASmallerValue) {
    BigNumPtr n = bnFromHex("FFFFFFFFFFFFFFFFFFFF", 8);
    BigNumPtr small = bnFromHex("AB");
    ASSERT_EQ(0, BigNum_copy(n.get(), small.get()));
    std::vector<uint8_t> out(12, 0xEE);
    BigNum_toBytes(n.get(), 12, out.data());
    EXPECT_EQ("0000000000000000000000AB", bytesHex(out));
    // A value wider than the output keeps its low bytes.
    BigNumPtr wide = bnFromHex("112233");
    BigNum_toBytes(wide.get(), 2, out.data());
    EXPECT_EQ("2233", bytesHex(out.data(), 2));
}

// ---------------------------------------------------------------- comparison

TEST(BigNumCompare, Table) {
    struct Row {
        const char* a;
        const char* b;
        int compare;
        int magnitude;
    } rows[] = {
        {"-5", "-3", -1, 1}, {"-1", "0", -1, 1}, {"0", "-1", 1, -1}, {"3", "-5", 1, -1},
        {"5", "5", 0, 0},    {"-5", "5", -1, 0}, {"0", "0", 0, 0},   {"100000000", "FFFFFFFF", 1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.a) + " vs " + row.b);
        BigNumPtr a = bnFromHex(row.a), b = bnFromHex(row.b);
        EXPECT_EQ(row.compare, BigNum_compare(a.get(), b.get()));
        EXPECT_EQ(row.magnitude, BigNum_compareMagnitude(a.get(), b.get()));
    }
    // Leading zero words compare equal to the normalized form.
    BigNumPtr padded = bnFromHex("7", 6), plain = bnFromHex("7");
    padded->used = 5;
    EXPECT_EQ(0, BigNum_compare(padded.get(), plain.get()));
    EXPECT_EQ(0, BigNum_compare(plain.get(), padded.get()));
    EXPECT_EQ(3u, BigNum_bitLength(padded.get()));
    EXPECT_EQ(0u, BigNum_bitLength(BigNum_zero));
}

// ---------------------------------------------------------------- arithmetic table

enum Op { ADD, SUB, MUL, DIVQ, DIVR, MOD, MODADD, MODSUB, MODMUL, MODINV, MODEXP, SHL, SHR };

struct ArithRow {
    const char* id;
    Op op;
    const char* a;
    const char* b;
    const char* m; // modulus, or the shift count in decimal
    int status;
    const char* result;
};

int runOp(const ArithRow& row, BigNum* r, const BigNum* a, const BigNum* b, const BigNum* m) {
    switch (row.op) {
    case ADD:
        return BigNum_add(r, a, b);
    case SUB:
        return BigNum_sub(r, a, b);
    case MUL:
        return BigNum_mul(r, a, b);
    case DIVQ:
        return BigNum_divide(r, nullptr, a, b);
    case DIVR:
        return BigNum_divide(nullptr, r, a, b);
    case MOD:
        return BigNum_mod(r, a, m);
    case MODADD:
        return BigNum_modAdd(r, a, b, m);
    case MODSUB:
        return BigNum_modSub(r, a, b, m);
    case MODMUL:
        return BigNum_modMul(r, a, b, m);
    case MODINV:
        return BigNum_modInverse(r, a, m);
    case MODEXP:
        return BigNum_modExp(r, a, b, m);
    case SHL:
        return BigNum_shiftLeft(r, a, uint32_t(std::stoul(row.m)));
    case SHR:
        return BigNum_shiftRight(r, a, uint32_t(std::stoul(row.m)));
    }
    return -1;
}

TEST(BigNumArith, Table) {
    const ArithRow rows[] = {
        {"3-5", SUB, "3", "5", "", 0, "-2"},
        {"3-(-5)", SUB, "3", "-5", "", 0, "8"},
        {"-3-5", SUB, "-3", "5", "", 0, "-8"},
        {"-3+5", ADD, "-3", "5", "", 0, "2"},
        {"-5+3", ADD, "-5", "3", "", 0, "-2"},
        {"5+(-5)", ADD, "5", "-5", "", 0, "0"},
        {"carry into new word", ADD, "FFFFFFFFFFFFFFFF", "1", "", 0, "10000000000000000"},
        {"borrow across words", SUB, "10000000000000000", "1", "", 0, "FFFFFFFFFFFFFFFF"},
        {"mul signs", MUL, "-FFFFFFFF", "FFFFFFFF", "", 0, "-FFFFFFFE00000001"},
        {"mul by zero", MUL, "-1234", "0", "", 0, "0"},
        {"7/9 q", DIVQ, "7", "9", "", 0, "0"},
        {"7/9 rem", DIVR, "7", "9", "", 0, "7"},
        {"-7/2 q", DIVQ, "-7", "2", "", 0, "-3"},
        {"-7/2 rem", DIVR, "-7", "2", "", 0, "-1"},
        {"7/-2 q", DIVQ, "7", "-2", "", 0, "-3"},
        {"7/-2 rem", DIVR, "7", "-2", "", 0, "1"},
        {"top words equal q", DIVQ, "7FFF800000000000000000000000", "800000000000FFFF", "", 0,
         "FFFEFFFFFFFE"},
        {"top words equal rem", DIVR, "7FFF800000000000000000000000", "800000000000FFFF", "", 0,
         "1FFFF0001FFFE"},
        {"divide by zero", DIVQ, "7", "0", "", QD_ERR_INVALID_ARGUMENT, nullptr},
        {"mod below", MOD, "5", "", "7", 0, "5"},
        {"mod", MOD, "123456789ABCDEF0123", "", "FFFFFFFFFFFFFFFF", 0, "456789ABCDEF0246"},
        {"modAdd wraps", MODADD, "6", "5", "7", 0, "4"},
        {"modAdd reduces operands", MODADD, "16", "13", "7", 0, "6"},
        {"modSub below", MODSUB, "2", "5", "7", 0, "4"},
        {"modSub", MODSUB, "5", "2", "7", 0, "3"},
        {"modMul", MODMUL, "FFFFFFFFFFFF", "FFFFFFFFFFFF", "10001", 0, "4"},
        {"inv 3 mod 7", MODINV, "3", "", "7", 0, "5"},
        {"inv 2 mod 4", MODINV, "2", "", "4", QD_ERR_NO_INVERSE, "0"},
        {"inv 0 mod 7", MODINV, "0", "", "7", QD_ERR_NO_INVERSE, "0"},
        {"inv 1 mod 7", MODINV, "1", "", "7", 0, "1"},
        {"inv 10 mod 7", MODINV, "A", "", "7", 0, "5"},
        {"inv of negative", MODINV, "-3", "", "7", QD_ERR_NEGATIVE, nullptr},
        {"4^13 mod 497", MODEXP, "4", "D", "1F1", 0, "1BD"},
        {"exp 0", MODEXP, "4", "0", "1F1", 0, "1"},
        {"even modulus", MODEXP, "4", "3", "10", QD_ERR_NO_INVERSE, nullptr},
        {"shl 40", SHL, "1", "", "40", 0, "10000000000"},
        {"shl keeps sign", SHL, "-3", "", "33", 0, "-600000000"},
        {"shl 0", SHL, "ABC", "", "0", 0, "ABC"},
        {"shr past the top", SHR, "FFFFFFFFFFFF", "", "49", 0, "0"},
        {"shr 36", SHR, "123456789ABCDEF01", "", "36", 0, "12345678"},
        {"shr keeps sign", SHR, "-100000000", "", "32", 0, "-1"},
    };
    for (const ArithRow& row : rows) {
        SCOPED_TRACE(row.id);
        BigNumPtr a = bnFromHex(row.a, 12), b = bnFromHex(row.b[0] ? row.b : "0", 12);
        BigNumPtr m = bnFromHex(row.op == SHL || row.op == SHR || !row.m[0] ? "0" : row.m, 12);
        BigNumPtr r(BigNum_new(12));
        ASSERT_EQ(row.status, runOp(row, r.get(), a.get(), b.get(), m.get()));
        if (row.result != nullptr) {
            EXPECT_EQ(row.result, bnHex(r.get()));
        }
        // The result may be the first operand.
        if (row.op != MODINV || row.status == 0) {
            BigNumPtr a2 = bnFromHex(row.a, 12);
            ASSERT_EQ(row.status, runOp(row, a2.get(), a2.get(), b.get(), m.get()));
            if (row.result != nullptr && row.status == 0) {
                EXPECT_EQ(row.result, bnHex(a2.get()));
            }
        }
    }
}

TEST(BigNumArith, SubOfTheSameRecordIsZero) {
    BigNumPtr a = bnFromHex("-123456789");
    ASSERT_EQ(0, BigNum_sub(a.get(), a.get(), a.get()));
    EXPECT_TRUE(BigNum_isZero(a.get()));
    EXPECT_EQ(0, a->sign);
}

TEST(BigNumArith, MulIntoAnOperand) {
    BigNumPtr a = bnFromHex("FFFFFFFFFFFFFFFFFFFF", 12);
    ASSERT_EQ(0, BigNum_mul(a.get(), a.get(), a.get()));
    EXPECT_EQ("FFFFFFFFFFFFFFFFFFFE00000000000000000001", bnHex(a.get()));
}

TEST(BigNumArith, DivideNeedsAnOutputAndOperands) {
    BigNumPtr a = bnFromHex("7"), b = bnFromHex("2"), q(BigNum_new(4));
    EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, BigNum_divide(nullptr, nullptr, a.get(), b.get()));
    EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, BigNum_divide(q.get(), nullptr, nullptr, b.get()));
    EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, BigNum_divide(q.get(), nullptr, a.get(), nullptr));
}

TEST(BigNumArith, CopyNeedsRoom) {
    BigNumPtr big = bnFromHex("112233445566778899"), small(BigNum_new(2));
    EXPECT_EQ(QD_ERR_TOO_SMALL, BigNum_copy(small.get(), big.get()));
}

TEST(BigNumArith, RandomStaysBelowItsBits) {
    BigNumPtr n(BigNum_new(8));
    for (uint32_t bits : {1u, 5u, 31u, 32u, 33u, 100u}) {
        SCOPED_TRACE(bits);
        ASSERT_EQ(0, BigNum_random(n.get(), bits));
        EXPECT_EQ((bits + 31) / 32, n->used);
        EXPECT_LE(BigNum_bitLength(n.get()), bits);
    }
}

// ---------------------------------------------------------------- Montgomery

TEST(BigNumMontgomery, SetUpAndMultiply) {
    MontgomeryContext* ctx = MontgomeryContext_new(8);
    ASSERT_NE(nullptr, ctx);
    BigNumPtr bad = bnFromHex("100000001");
    EXPECT_EQ(QD_ERR_NO_INVERSE, MontgomeryContext_set(ctx, bad.get()));
    BigNumPtr even = bnFromHex("1000000000000000A");
    EXPECT_EQ(QD_ERR_NO_INVERSE, MontgomeryContext_set(ctx, even.get()));
    EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, MontgomeryContext_set(nullptr, bad.get()));
    EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, MontgomeryContext_set(ctx, nullptr));

    BigNumPtr p = bnFromHex("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7FFFFFFF");
    ASSERT_EQ(0, MontgomeryContext_set(ctx, p.get()));
    EXPECT_EQ(160u, ctx->bits);
    EXPECT_EQ(0u, ctx->n0prime * uint32_t(0x7FFFFFFF) + 1); // n0' = -p^-1 mod 2^32
    // a*b: to Montgomery form, multiply, back.
    BigNumPtr a = bnFromHex("4A96B5688EF573284664698968C38BB913CBFC82");
    BigNumPtr b = bnFromHex("23A628553168947D59DCC912042351377AC5FB32");
    BigNumPtr am(BigNum_new(8)), bm(BigNum_new(8)), r(BigNum_new(8)), expect(BigNum_new(12));
    ASSERT_EQ(0, BigNum_montMul(am.get(), a.get(), ctx->RR, ctx));
    ASSERT_EQ(0, BigNum_montMul(bm.get(), b.get(), ctx->RR, ctx));
    ASSERT_EQ(0, BigNum_montMul(r.get(), am.get(), bm.get(), ctx));
    ASSERT_EQ(0, BigNum_montReduce(r.get(), r.get(), ctx));
    ASSERT_EQ(0, BigNum_modMul(expect.get(), a.get(), b.get(), p.get()));
    EXPECT_EQ(bnHex(expect.get()), bnHex(r.get()));
    // The same modulus again returns at once.
    EXPECT_EQ(0, MontgomeryContext_set(ctx, p.get()));
    MontgomeryContext_free(ctx);
    MontgomeryContext_free(nullptr);
}

// ---------------------------------------------------------------- primality

std::string mersenne127() {
    return "7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF";
}

TEST(BigNumPrime, Table) {
    struct Row {
        const char* id;
        std::string n;
        int status;
    } rows[] = {
        {"2^127-1", mersenne127(), 0},
        {"3*(2^127-1)", "17FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFD", QD_ERR_INVALID_ARGUMENT},
        {"even", "100000000000000000000000000000000", QD_ERR_INVALID_ARGUMENT},
        {"zero", "0", QD_ERR_INVALID_ARGUMENT},
        {"one", "1", QD_ERR_INVALID_ARGUMENT},
        // Primes that share a factor with the trial divisors as listed stop there.
        {"43, of a prime product", "2B", QD_ERR_INVALID_ARGUMENT},
        {"293, of the first divisor", "125", QD_ERR_INVALID_ARGUMENT},
        {"a divisor that is itself prime", "F46CEE57", QD_ERR_INVALID_ARGUMENT},
        {"the last divisor's large factor", "686DAD", QD_ERR_INVALID_ARGUMENT},
        {"a prime next to no divisor", "FFFFFFFB", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        BigNumPtr n = bnFromHex(row.n);
        EXPECT_EQ(row.status, BigNum_isProbablePrime(n.get(), 5));
    }
}

// ---------------------------------------------------------------- against OpenSSL

class BigNumAgainstOpenSsl : public ::testing::Test {
protected:
    std::mt19937_64 rng{20261227};

    std::string randomHex(uint32_t bits, bool allowNegative = false) {
        std::string s;
        const uint32_t digits = (bits + 3) / 4;
        for (uint32_t i = 0; i < digits; ++i)
            s += "0123456789ABCDEF"[rng() % 16];
        // Extreme words catch carry and estimate faults that uniform values rarely reach.
        if (rng() % 4 == 0) {
            for (uint32_t i = 0; i < digits; ++i) {
                if (rng() % 3 == 0)
                    s[i] = (rng() % 2) ? 'F' : '0';
            }
        }
        if (s.find_first_not_of('0') == std::string::npos)
            s = "1";
        if (allowNegative && rng() % 3 == 0)
            s = "-" + s;
        return s;
    }

    static std::string ours(const BigNum* n) { return bnHex(n); }
};

const uint32_t kBitSizes[] = {8, 31, 32, 33, 64, 65, 96, 160, 161, 192, 255, 256, 512, 1024, 2048};

TEST_F(BigNumAgainstOpenSsl, MultiplyAndDivide) {
    BN_CTX* bctx = BN_CTX_new();
    for (uint32_t abits : kBitSizes) {
        for (uint32_t bbits : kBitSizes) {
            if (bbits > abits + 64)
                continue;
            for (int trial = 0; trial < 5; ++trial) {
                const std::string ha = randomHex(abits, true), hb = randomHex(bbits, true);
                SCOPED_TRACE(ha + " , " + hb);
                const uint32_t cap = (abits + bbits) / 32 + 4;
                BigNumPtr a = bnFromHex(ha, cap), b = bnFromHex(hb, cap);
                BigNumPtr r(BigNum_new(cap)), q(BigNum_new(cap)), rem(BigNum_new(cap));
                OsslBn oa = osslFromHex(ha), ob = osslFromHex(hb), or_(BN_new()), orem(BN_new());
                ASSERT_EQ(0, BigNum_mul(r.get(), a.get(), b.get()));
                BN_mul(or_.get(), oa.get(), ob.get(), bctx);
                EXPECT_EQ(osslHex(or_.get()), ours(r.get()));
                ASSERT_EQ(0, BigNum_divide(q.get(), rem.get(), a.get(), b.get()));
                BN_div(or_.get(), orem.get(), oa.get(), ob.get(), bctx);
                EXPECT_EQ(osslHex(or_.get()), ours(q.get()));
                EXPECT_EQ(osslHex(orem.get()), ours(rem.get()));
                ASSERT_EQ(0, BigNum_add(r.get(), a.get(), b.get()));
                BN_add(or_.get(), oa.get(), ob.get());
                EXPECT_EQ(osslHex(or_.get()), ours(r.get()));
                ASSERT_EQ(0, BigNum_sub(r.get(), a.get(), b.get()));
                BN_sub(or_.get(), oa.get(), ob.get());
                EXPECT_EQ(osslHex(or_.get()), ours(r.get()));
            }
        }
    }
    BN_CTX_free(bctx);
}

TEST_F(BigNumAgainstOpenSsl, ModularOperations) {
    BN_CTX* bctx = BN_CTX_new();
    for (uint32_t mbits : kBitSizes) {
        for (int trial = 0; trial < 10; ++trial) {
            const std::string hm = randomHex(mbits), ha = randomHex(mbits + 7 * (trial % 2)),
                              hb = randomHex(mbits);
            SCOPED_TRACE(hm + " : " + ha + " , " + hb);
            const uint32_t cap = mbits / 16 + 6;
            BigNumPtr m = bnFromHex(hm, cap), a = bnFromHex(ha, cap), b = bnFromHex(hb, cap);
            BigNumPtr r(BigNum_new(cap));
            OsslBn om = osslFromHex(hm), oa = osslFromHex(ha), ob = osslFromHex(hb), or_(BN_new());
            ASSERT_EQ(0, BigNum_modMul(r.get(), a.get(), b.get(), m.get()));
            BN_mod_mul(or_.get(), oa.get(), ob.get(), om.get(), bctx);
            EXPECT_EQ(osslHex(or_.get()), ours(r.get()));
            ASSERT_EQ(0, BigNum_modAdd(r.get(), a.get(), b.get(), m.get()));
            BN_mod_add(or_.get(), oa.get(), ob.get(), om.get(), bctx);
            EXPECT_EQ(osslHex(or_.get()), ours(r.get()));
            ASSERT_EQ(0, BigNum_modSub(r.get(), a.get(), b.get(), m.get()));
            BN_mod_sub(or_.get(), oa.get(), ob.get(), om.get(), bctx);
            EXPECT_EQ(osslHex(or_.get()), ours(r.get()));

            BIGNUM* inv = BN_mod_inverse(nullptr, oa.get(), om.get(), bctx);
            const int status = BigNum_modInverse(r.get(), a.get(), m.get());
            if (inv != nullptr) {
                EXPECT_EQ(0, status);
                EXPECT_EQ(osslHex(inv), ours(r.get()));
                BN_free(inv);
            } else {
                ERR_clear_error();
                EXPECT_EQ(QD_ERR_NO_INVERSE, status);
                EXPECT_TRUE(BigNum_isZero(r.get()));
            }
            ASSERT_EQ(1, BN_gcd(or_.get(), oa.get(), om.get(), bctx));
            EXPECT_EQ(BN_is_one(or_.get()) ? 0 : QD_ERR_FAILED, BigNum_isCoprime(a.get(), m.get()));

            // Montgomery needs an odd modulus; the base stays below 2^bits of it.
            if (mbits > 1024)
                continue;
            BN_set_bit(om.get(), 0);
            const std::string hodd = osslHex(om.get());
            BigNumPtr modd = bnFromHex(hodd, cap);
            if (modd->words[0] == 1)
                continue; // refused by the Montgomery set-up, tested above
            BigNumPtr base(BigNum_new(cap));
            ASSERT_EQ(0, BigNum_mod(base.get(), a.get(), modd.get()));
            OsslBn obase = osslFromHex(bnHex(base.get()));
            const std::string he = randomHex(mbits);
            BigNumPtr e = bnFromHex(he, cap);
            OsslBn oe = osslFromHex(he);
            ASSERT_EQ(0, BigNum_modExp(r.get(), base.get(), e.get(), modd.get()));
            BN_mod_exp(or_.get(), obase.get(), oe.get(), om.get(), bctx);
            EXPECT_EQ(osslHex(or_.get()), ours(r.get())) << hodd << " ^ " << he;
        }
    }
    BN_CTX_free(bctx);
}

TEST_F(BigNumAgainstOpenSsl, PrimeTest) {
    BN_CTX* bctx = BN_CTX_new();
    for (int bits : {64, 96, 128, 161, 256, 512, 768}) {
        for (int trial = 0; trial < 3; ++trial) {
            OsslBn p(BN_new());
            ASSERT_EQ(1, BN_generate_prime_ex(p.get(), bits, 0, nullptr, nullptr, nullptr));
            const std::string hp = osslHex(p.get());
            SCOPED_TRACE(hp);
            BigNumPtr n = bnFromHex(hp);
            EXPECT_EQ(0, BigNum_isProbablePrime(n.get(), 8));
            // Products of two primes and random odd numbers are refused exactly when OpenSSL does.
            OsslBn p2(BN_new()), prod(BN_new());
            ASSERT_EQ(1, BN_generate_prime_ex(p2.get(), bits / 2, 0, nullptr, nullptr, nullptr));
            BN_mul(prod.get(), p.get(), p2.get(), bctx);
            BigNumPtr c = bnFromHex(osslHex(prod.get()));
            EXPECT_EQ(QD_ERR_INVALID_ARGUMENT, BigNum_isProbablePrime(c.get(), 8));
            for (int k = 0; k < 8; ++k) {
                std::string hr = randomHex(uint32_t(bits));
                OsslBn orr = osslFromHex(hr);
                BN_set_bit(orr.get(), 0);
                BN_set_bit(orr.get(), bits - 1);
                hr = osslHex(orr.get());
                BigNumPtr rn = bnFromHex(hr);
                const int expect =
                    BN_check_prime(orr.get(), bctx, nullptr) == 1 ? 0 : QD_ERR_INVALID_ARGUMENT;
                EXPECT_EQ(expect, BigNum_isProbablePrime(rn.get(), 8)) << hr;
            }
        }
    }
    BN_CTX_free(bctx);
}

// ---------------------------------------------------------------- allocation failures

TEST(BigNumAllocation, FailuresAreReported) {
    EXPECT_EQ(nullptr, [] {
        qd_failAllocation(1);
        BigNum* n = BigNum_new(4);
        qd_failAllocation(0);
        return n;
    }());
    // Large operands need heap scratch; a refused allocation is a status, not a crash.
    const std::string big(4000, 'F');
    BigNumPtr a = bnFromHex(big, 1100), r(BigNum_new(1100));
    qd_failAllocation(1);
    EXPECT_EQ(QD_ERR_NO_MEMORY, BigNum_mul(r.get(), a.get(), a.get()));
    qd_failAllocation(0);
    EXPECT_EQ(0, BigNum_mul(r.get(), a.get(), a.get()));
}

} // namespace
