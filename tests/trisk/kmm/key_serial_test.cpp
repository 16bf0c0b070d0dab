#define OPENSSL_SUPPRESS_DEPRECATED
#include "trisk/kmm/KeySerial.h"
#include "trisk/kmm/Kmm.h"

#include <openssl/aes.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

struct Keys {
    AES_KEY enc, dec;
    Keys() {
        const uint8_t k[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        AES_set_encrypt_key(k, 128, &enc);
        AES_set_decrypt_key(k, 128, &dec);
    }
};

void fill(uint8_t* p, uint32_t n, uint8_t start) {
    for (uint32_t i = 0; i < n; ++i)
        p[i] = uint8_t(start + i);
}

TRISK_SYM_KEY symmetric(uint32_t n) {
    TRISK_SYM_KEY k;
    memset(&k, 0, sizeof(k));
    k.keyId = 0x11223344;
    k.typeAndFlags = TRISK_CLASS_AES;
    k.length = n;
    fill(k.bytes, n, 0x40);
    return k;
}

TRISK_EC_KEY ecdh() {
    TRISK_EC_KEY k;
    memset(&k, 0, sizeof(k));
    k.keyId = 7;
    k.typeAndFlags = TRISK_CLASS_ECDH_PAIR;
    k.d.length = k.x.length = k.y.length = 20;
    fill(k.d.value, 20, 1);
    fill(k.x.value, 20, 0x31);
    fill(k.y.value, 20, 0x61);
    return k;
}

TRISK_RSA_KEY rsa() {
    TRISK_RSA_KEY k;
    memset(&k, 0, sizeof(k));
    k.keyId = 9;
    k.typeAndFlags = TRISK_CLASS_RSA_PAIR;
    k.d.length = k.n.length = 128;
    k.e.length = 3;
    fill(k.d.value, 128, 3);
    fill(k.n.value, 128, 0x80);
    k.e.value[0] = 1, k.e.value[2] = 1;
    k.further[4].length = 5;
    fill(k.further[4].value, 5, 0xf0);
    return k;
}

TEST(KeySerialTest, SizesOfThePlainAndWrappedForms) {
    const TRISK_SYM_KEY s16 = symmetric(16);
    const TRISK_EC_KEY e = ecdh();
    const TRISK_RSA_KEY r = rsa();
    EXPECT_EQ(kmm_serializedSize(KMM_FORM_SYMMETRIC, &s16, false), 28u);
    EXPECT_EQ(kmm_serializedSize(KMM_FORM_SYMMETRIC, &s16, true), 40u);
    EXPECT_EQ(kmm_serializedSize(KMM_FORM_EC, &e, false), 84u);
    EXPECT_EQ(kmm_serializedSize(KMM_FORM_EC, &e, true), 100u);
    // d 128 and numbers 4..8 (one of 5 bytes, four empty) wrapped, e and n clear.
    EXPECT_EQ(kmm_serializedSize(KMM_FORM_RSA, &r, false), 128u + 3 + 128 + 5 + 40);
    EXPECT_EQ(kmm_serializedSize(KMM_FORM_RSA, &r, true), 136u + 16 + 4 * 8 + 3 + 128 + 64);
}

TEST(KeySerialTest, PlainFormIsLittleEndianWordsAndBytes) {
    const TRISK_SYM_KEY s = symmetric(2);
    uint8_t out[64];
    ASSERT_EQ(kmm_serialize(KMM_FORM_SYMMETRIC, &s, false, nullptr, out, sizeof(out)), 14u);
    const uint8_t expected[14] = {0x44, 0x33, 0x22, 0x11, 144, 0, 0, 0, 2, 0, 0, 0, 0x40, 0x41};
    EXPECT_EQ(0, memcmp(out, expected, sizeof(expected)));
}

TEST(KeySerialTest, EveryFormReadsBackPlainAndWrapped) {
    Keys keys;
    TRISK_SYM_KEY s0 = symmetric(0), s1 = symmetric(1), s32 = symmetric(32);
    TRISK_EC_KEY e = ecdh();
    TRISK_RSA_KEY r = rsa();
    TRISK_SHORT_RSA_KEY sr;
    memset(&sr, 0, sizeof(sr));
    sr.d.length = sr.e.length = sr.n.length = 128;
    fill(sr.d.value, 128, 9);
    const struct {
        const char* name;
        KmmForm form;
        const void* record;
    } rows[] = {{"sym0", KMM_FORM_SYMMETRIC, &s0},   {"sym1", KMM_FORM_SYMMETRIC, &s1},
                {"sym32", KMM_FORM_SYMMETRIC, &s32}, {"ecdh", KMM_FORM_EC, &e},
                {"rsa", KMM_FORM_RSA, &r},           {"short rsa", KMM_FORM_SHORT_RSA, &sr}};
    for (const auto& row : rows) {
        for (bool wrapped : {false, true}) {
            std::vector<uint8_t> out(16544);
            const uint32_t n =
                kmm_serialize(row.form, row.record, wrapped, &keys.enc, out.data(), uint32_t(out.size()));
            ASSERT_EQ(n, kmm_serializedSize(row.form, row.record, wrapped)) << row.name;
            std::vector<uint8_t> back(kmm_recordSize(row.form));
            EXPECT_EQ(kmm_deserialize(row.form, out.data(), n, wrapped, &keys.dec, back.data()), KMM_PARSE_OK)
                << row.name << " wrapped " << wrapped;
            EXPECT_TRUE(kmm_compare(row.form, row.record, back.data())) << row.name << " wrapped " << wrapped;
            if (wrapped && row.form == KMM_FORM_EC) { // the secret must not be in the clear
                EXPECT_EQ(std::search(out.begin(), out.end(), e.d.value, e.d.value + 20), out.end());
            }
        }
    }
}

TEST(KeySerialTest, MalformedFormsAreRefused) {
    Keys keys;
    const TRISK_EC_KEY e = ecdh();
    uint8_t good[128];
    const uint32_t n = kmm_serialize(KMM_FORM_EC, &e, true, &keys.enc, good, sizeof(good));
    ASSERT_EQ(n, 100u);
    const struct {
        const char* name;
        uint32_t offset; // word to overwrite (little-endian), or ~0 for none
        uint32_t value;
        uint32_t length;
        KmmParse expected;
    } rows[] = {
        {"intact", ~0u, 0, n, KMM_PARSE_OK},
        {"truncated by one", ~0u, 0, n - 1, KMM_PARSE_MALFORMED},
        {"one byte too many", ~0u, 0, n + 1, KMM_PARSE_MALFORMED},
        {"d longer than its field", 12, 73, n, KMM_PARSE_MALFORMED},
        {"wrapped size not W(d)", 16, 40, n, KMM_PARSE_MALFORMED},
        {"X longer than what follows", 52, 72, n, KMM_PARSE_MALFORMED},
        {"Y length huge", 76, 0xFFFFFFF0u, n, KMM_PARSE_MALFORMED},
        {"wrapped d altered", 24, 0x12345678, n, KMM_PARSE_INTEGRITY},
    };
    for (const auto& row : rows) {
        uint8_t in[129];
        memcpy(in, good, sizeof(good));
        in[128] = 0;
        if (row.offset != ~0u)
            for (int i = 0; i < 4; ++i)
                in[row.offset + i] = uint8_t(row.value >> (8 * i));
        TRISK_EC_KEY back;
        EXPECT_EQ(kmm_deserialize(KMM_FORM_EC, in, row.length, true, &keys.dec, &back), row.expected)
            << row.name;
        if (row.expected == KMM_PARSE_INTEGRITY) {
            EXPECT_EQ(back.d.value[0], 0xcc);
            EXPECT_EQ(0, memcmp(back.x.value, e.x.value, 20)); // the rest is read on
        }
    }
    // A record whose length word is larger than its field is never serialized.
    TRISK_SYM_KEY s = symmetric(16);
    s.length = 33;
    uint8_t out[128];
    EXPECT_EQ(kmm_serialize(KMM_FORM_SYMMETRIC, &s, false, nullptr, out, sizeof(out)), 0u);
}

TEST(KeySerialTest, SplitAndJoin) {
    const TRISK_RSA_KEY r = rsa();
    TRISK_RSA_KEY a, b, joined;
    kmm_split(KMM_FORM_RSA, &r, &a, &b);
    EXPECT_NE(0, memcmp(a.d.value, r.d.value, 128));
    ASSERT_EQ(kmm_join(KMM_FORM_RSA, &a, &b, &joined), KMM_OK);
    EXPECT_TRUE(kmm_compare(KMM_FORM_RSA, &r, &joined));
    b.typeAndFlags ^= 0x10;
    EXPECT_EQ(kmm_join(KMM_FORM_RSA, &a, &b, &joined), KMM_SHARES_DIFFER);
    b.typeAndFlags ^= 0x10;
    b.e.length = 4;
    EXPECT_EQ(kmm_join(KMM_FORM_RSA, &a, &b, &joined), KMM_SHARES_DIFFER);
}

TEST(KeySerialTest, CopyViews) {
    const TRISK_EC_KEY e = ecdh();
    TRISK_EC_KEY pub, priv;
    memset(&pub, 0, sizeof(pub));
    memset(&priv, 0, sizeof(priv));
    kmm_copy(KMM_FORM_EC, KMM_VIEW_EC_PUBLIC, &e, &pub);
    kmm_copy(KMM_FORM_EC, KMM_VIEW_EC_PRIVATE, &e, &priv);
    EXPECT_EQ(pub.d.length, 0u);
    EXPECT_EQ(pub.x.length, 20u);
    EXPECT_EQ(priv.d.length, 20u);
    EXPECT_EQ(priv.y.length, 0u);
    const TRISK_RSA_KEY r = rsa();
    TRISK_RSA_KEY rp;
    memset(&rp, 0, sizeof(rp));
    kmm_copy(KMM_FORM_RSA, KMM_VIEW_RSA_PUBLIC, &r, &rp);
    EXPECT_EQ(rp.d.length, 0u);
    EXPECT_EQ(rp.n.length, 128u);
    EXPECT_EQ(rp.e.length, 3u);
}

} // namespace
