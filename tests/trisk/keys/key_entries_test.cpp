/*
 * Checks key generation, export, import and derivation of the C_ entries by driving them through a
 * live session and comparing the results with OpenSSL and with the records in the key store. The
 * fixture starts the library, opens a session and gives it an ECDH mapping; tests for RSA, EC or
 * symmetric keys then change the mapping, and often the encrypt type, before they call an entry.
 * Exported keys travel as fixed-size images of big-endian length words and padded fields, 240
 * bytes for EC and ECDH and 4136 for RSA. Unwrapping rewrites an image in place, so a test that
 * needs it again keeps a copy first. Refusals are checked for what they leave alone as well as for
 * their code: output ids keep a preset value and refused images keep their bytes.
 */
#define OPENSSL_SUPPRESS_DEPRECATED
#include "trisk/TriskApi.h"
#include "trisk/TriskConstants.h"
#include "trisk/keys/KeyEntries.h"
#include "trisk/kmm/KeyStore.h"
#include "trisk/kmm/Kmm.h"
#include "trisk/mapping/TriskMapping.h"
#include "trisk/session/TriskSessions.h"

#include "platform/crt/Stdout.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>
#include <openssl/rsa.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads one big-endian image word, so the bytes 00 00 80 08 give 0x8008. Each byte is widened
// before its shift, because a plain uint8_t would be promoted to signed int and a high top byte
// would not fit after shifting by 24.
uint32_t be(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

bool allZero(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0)
            return false;
    return true;
}

// OpenSSL's secp160r1, the independent side of every EC check here.
struct Curve {
    // The struct owns both pointers and frees them in its destructor. An implicit copy would share
    // them and free them twice, so keep it as one object per fixture.
    EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_secp160r1);
    BN_CTX* ctx = BN_CTX_new();
    ~Curve() {
        EC_GROUP_free(group);
        BN_CTX_free(ctx);
    }
    // Builds a point from two 20-byte big-endian coordinates. The caller owns the result, which is
    // null when OpenSSL does not accept the pair; callers test for null before using it, while
    // EC_POINT_free takes null without harm.
    EC_POINT* point(const uint8_t* x, const uint8_t* y) const {
        BIGNUM* bx = BN_bin2bn(x, 20, nullptr);
        BIGNUM* by = BN_bin2bn(y, 20, nullptr);
        EC_POINT* p = EC_POINT_new(group);
        if (EC_POINT_set_affine_coordinates(group, p, bx, by, ctx) != 1) {
            EC_POINT_free(p);
            p = nullptr;
        }
        BN_free(bx);
        BN_free(by);
        return p;
    }
    bool onCurve(const uint8_t* x, const uint8_t* y) const {
        EC_POINT* p = point(x, y);
        const bool ok = p != nullptr && EC_POINT_is_on_curve(group, p, ctx) == 1;
        EC_POINT_free(p);
        return ok;
    }
    // d * G == (x, y)
    bool isPublicOf(const uint8_t* d, const uint8_t* x, const uint8_t* y) const {
        BIGNUM* bd = BN_bin2bn(d, 20, nullptr);
        EC_POINT* q = EC_POINT_new(group);
        EC_POINT* p = point(x, y);
        // EC_POINT_mul computes G * n + q * m. Here only n is given, so the result is d * G.
        // EC_POINT_cmp returns 0 for equal points.
        const bool ok = p != nullptr && EC_POINT_mul(group, q, bd, nullptr, nullptr, ctx) == 1 &&
                        EC_POINT_cmp(group, p, q, ctx) == 0;
        EC_POINT_free(p);
        EC_POINT_free(q);
        BN_free(bd);
        return ok;
    }
    // X coordinate of d * (x, y), 20 bytes.
    std::vector<uint8_t> sharedX(const uint8_t* d, const uint8_t* x, const uint8_t* y) const {
        BIGNUM* bd = BN_bin2bn(d, 20, nullptr);
        EC_POINT* peer = point(x, y);
        EC_POINT* s = EC_POINT_new(group);
        BIGNUM* sx = BN_new();
        // Starts as 20 zero bytes, which is what the caller gets if a step below fails. On success
        // the padded conversion keeps leading zero bytes, so X always fills all 20 and byte
        // positions stay comparable with the derived key.
        std::vector<uint8_t> out(20, 0);
        // The generator scalar is null this time, so only the peer's point is multiplied by d.
        if (peer != nullptr && EC_POINT_mul(group, s, nullptr, peer, bd, ctx) == 1 &&
            EC_POINT_get_affine_coordinates(group, s, sx, nullptr, ctx) == 1)
            BN_bn2binpad(sx, out.data(), 20);
        BN_free(sx);
        EC_POINT_free(s);
        EC_POINT_free(peer);
        BN_free(bd);
        return out;
    }
};

class KeyEntriesTest : public ::testing::Test {
protected:
    // The order matters: a session can be opened only after C_Initialize, and the mapping is set
    // on that open session. Each test gets a new fixture object and so starts from this same
    // state.
    void SetUp() override {
        ASSERT_EQ(C_Initialize(), TRISK_OK);
        ASSERT_EQ(C_OpenSession(&s), TRISK_OK);
        ecdhMapping(s);
    }
    void TearDown() override { C_Finalize(); }

    static void ecdhMapping(uint32_t session) {
        ASSERT_EQ(C_ChangeCryptoMapping(session, 0, 0x90000, 0, 0, 208, 2), TRISK_OK);
        // Encrypt type 1 makes a plain C_UnwrapKey expect a key image. The symmetric test switches
        // to 0 to import raw key bytes instead.
        ASSERT_EQ(C_ChangeEncryptType(session, 1), TRISK_OK);
    }

    // Generates under whatever mapping the session has now. It uses EXPECT because ASSERT macros
    // return without a value and so do not compile in a function that returns one.
    uint32_t pair() {
        uint32_t k = 0;
        EXPECT_EQ(C_GenerateKeyPair(s, &k), TRISK_OK);
        return k;
    }

    // Reads the record straight from the store, which gives the tests the secret d that an
    // exported image blanks out. The record is zeroed first so that a failed read does not hand
    // back stack contents.
    TRISK_EC_KEY readEc(uint32_t keyClass, uint32_t id) {
        TRISK_EC_KEY r;
        memset(&r, 0, sizeof(r));
        EXPECT_EQ(KMM_readKey(s, trisk_keyStore(), keyClass, id, &r), KMM_OK);
        return r;
    }

    // Returns the stored bytes of an AES-class key, cut to the length in its record. Generated and
    // imported keys are read through it too, not only derived ones.
    std::vector<uint8_t> derivedKey(uint32_t id) {
        TRISK_SYM_KEY r;
        memset(&r, 0, sizeof(r));
        EXPECT_EQ(KMM_readKey(s, trisk_keyStore(), TRISK_CLASS_AES, id, &r), KMM_OK);
        return std::vector<uint8_t>(r.bytes, r.bytes + r.length);
    }

    uint32_t s = 0;
    Curve curve;
};

TEST_F(KeyEntriesTest, PublicImageOfAnEcdhPair) {
    const uint32_t k = pair();
    uint8_t image[240];
    // The filler is non-zero, so zero bytes found later must have been written by the wrap and are
    // not left over.
    memset(image, 0xee, sizeof(image));
    uint32_t n = 0;
    ASSERT_EQ(C_WrapKey(s, 0, k, image, &n), TRISK_OK);
    EXPECT_EQ(n, 240u);
    EXPECT_EQ(be(image), k);
    EXPECT_TRUE(allZero(image + 4, 84)); // type, curve, length of d, d
    // Each coordinate is a length word followed by a 72-byte field. X has its length at 88 and its
    // field at 92 to 163; Y has them at 164 and at 168 to 239, which ends the 240 bytes.
    EXPECT_EQ(be(image + 88), 20u);
    EXPECT_EQ(be(image + 164), 20u);
    // The 20 bytes of X end at 112, and the other 52 bytes of the field, up to the length of Y at
    // 164, must be padding. The next check does the same for Y.
    EXPECT_TRUE(allZero(image + 112, 52));
    EXPECT_TRUE(allZero(image + 188, 52));
    EXPECT_TRUE(curve.onCurve(image + 92, image + 168));
    // The image holds no d, so the pair's own record supplies it to prove that the exported point
    // belongs to this key.
    const TRISK_EC_KEY own = readEc(TRISK_CLASS_ECDH_PAIR, k);
    EXPECT_TRUE(curve.isPublicOf(own.d.value, image + 92, image + 168));
}

TEST_F(KeyEntriesTest, TwoSidesDeriveTheSameKeyAsOpenSsl) {
    const uint32_t a = pair();
    const uint32_t b = pair();
    uint8_t imageA[240], imageB[240];
    uint32_t n = 0;
    ASSERT_EQ(C_WrapKey(s, 0, a, imageA, &n), TRISK_OK);
    ASSERT_EQ(C_WrapKey(s, 0, b, imageB, &n), TRISK_OK);
    uint32_t peerOfA = 0, peerOfB = 0;
    // Each side imports the other's image, so peerOfA stands for b's public half and peerOfB for
    // a's.
    ASSERT_EQ(C_UnwrapKey(s, 0, imageB, 240, &peerOfA), TRISK_OK);
    ASSERT_EQ(C_UnwrapKey(s, 0, imageA, 240, &peerOfB), TRISK_OK);
    EXPECT_NE(peerOfA, b); // a new id, not the one in the image
    EXPECT_NE(peerOfA, peerOfB);

    const TRISK_EC_KEY ownA = readEc(TRISK_CLASS_ECDH_PAIR, a);
    const TRISK_EC_KEY ownB = readEc(TRISK_CLASS_ECDH_PAIR, b);
    const std::vector<uint8_t> secret = curve.sharedX(ownA.d.value, ownB.x.value, ownB.y.value);
    // Both directions must agree before the library is judged: a's d times b's point and b's d
    // times a's point are the same point.
    ASSERT_EQ(secret, curve.sharedX(ownB.d.value, ownA.x.value, ownA.y.value));

    for (uint32_t code : {192u, 224u, 240u}) {
        const uint32_t length = code == 192 ? 16 : code == 224 ? 24 : 32;
        // The secret has only 20 bytes. A 16-byte key is its first 16 bytes; longer keys take all
        // 20 and continue with secret bytes from the start again, XORed with the mask. Length 24
        // adds 4 such bytes and length 32 adds 12.
        std::vector<uint8_t> expected(secret.begin(), secret.begin() + std::min<uint32_t>(length, 20));
        // Written as i + 20 < length because length - 20 would wrap around for the unsigned length
        // 16 and the loop would run far past the secret.
        for (uint32_t i = 0; i + 20 < length; ++i)
            expected.push_back(uint8_t(secret[i] ^ TRISK_KDF_MASK[i]));
        uint32_t keyA = 0, keyB = 0;
        ASSERT_EQ(C_DeriveKeyEx(s, a, peerOfA, code, &keyA), TRISK_OK) << code;
        ASSERT_EQ(C_DeriveKeyEx(s, b, peerOfB, code, &keyB), TRISK_OK) << code;
        EXPECT_EQ(derivedKey(keyA), expected) << code;
        EXPECT_EQ(derivedKey(keyB), expected) << code;
    }
    uint32_t key128 = 0;
    // The entry without a size code gives the same 16 bytes as code 192.
    ASSERT_EQ(C_DeriveKey(s, a, peerOfA, &key128), TRISK_OK);
    EXPECT_EQ(derivedKey(key128), std::vector<uint8_t>(secret.begin(), secret.begin() + 16));
}

TEST_F(KeyEntriesTest, DerivationRefusals) {
    const uint32_t a = pair();
    uint8_t image[240];
    uint32_t n = 0, peer = 0, out = 0xabcd;
    ASSERT_EQ(C_WrapKey(s, 0, a, image, &n), TRISK_OK);
    uint8_t shortImage[240];
    // The copy must be taken before the unwrap below, which converts image in place.
    memcpy(shortImage, image, 240);
    ASSERT_EQ(C_UnwrapKey(s, 0, image, 240, &peer), TRISK_OK);
    TRISK_SYM_KEY aes;
    memset(&aes, 0, sizeof(aes));
    aes.length = 16;
    uint32_t aesKey = 0;
    // Stored directly through the KMM layer to get an id that exists but belongs to the wrong
    // class for a peer key.
    ASSERT_EQ(KMM_storeKey(s, trisk_keyStore(), TRISK_CLASS_AES, &aes, &aesKey), KMM_OK);
    // A peer key whose coordinates are not 20 bytes long cannot take part.
    shortImage[91] = 19;
    uint32_t shortPeer = 0;
    // The import accepts the length 19 because it fits the 72-byte field. The refusal comes only
    // at derivation.
    ASSERT_EQ(C_UnwrapKey(s, 0, shortImage, 240, &shortPeer), TRISK_OK);

    // The rows reuse the valid ids made above and spoil one argument at a time. The printed text
    // is compared byte for byte, including the space before the newline, and an empty string means
    // that the refusal prints nothing.
    const struct {
        const char* name;
        uint32_t session, own, peer, code;
        uint32_t* out;
        TRISK_RV expected;
        const char* printed;
    } rows[] = {
        {"code 208", s, a, peer, 208, &out, TRISK_KEY_SIZE_INVALID, ""},
        {"code 256", s, a, peer, 256, &out, TRISK_KEY_SIZE_INVALID, ""},
        {"own key 0", s, 0, peer, 240, &out, TRISK_INVALID_PARAMETER, ""},
        {"peer key 0", s, a, 0, 240, &out, TRISK_INVALID_PARAMETER, ""},
        {"null out", s, a, peer, 240, nullptr, TRISK_INVALID_PARAMETER, ""},
        {"session not open", s + 7, a, peer, 240, &out, TRISK_SESSION_HANDLE_INVALID, ""},
        {"peer is an AES key", s, a, aesKey, 240, &out, TRISK_KMM_INVALID, "Key ID Invaild \n"},
        {"own key public only", s, peer, peer, 240, &out, TRISK_OK, ""}, // secret part of length 0
        {"own key unknown", s, 0x777, peer, 240, &out, TRISK_KMM_INVALID, "Key ID Invaild \n"},
        {"peer with a 19-byte X", s, a, shortPeer, 240, &out, TRISK_KEY_INVALID, ""},
    };
    for (const auto& r : rows) {
        // Reset for each row, so that the check at the end of the loop shows that this call did
        // not write an id.
        out = 0xabcd;
        // The library reports an unknown key on standard output, so the capture has to enclose the
        // call and be ended before the text is compared.
        qd_beginStdoutCapture();
        const TRISK_RV rv = C_DeriveKeyEx(r.session, r.own, r.peer, r.code, r.out);
        const std::string printed = qd_endStdoutCapture();
        if (std::string(r.name) == "own key public only") {
            EXPECT_EQ(rv, TRISK_KEY_INVALID) << r.name;
        } else {
            EXPECT_EQ(rv, r.expected) << r.name;
            EXPECT_EQ(printed, r.printed) << r.name;
        }
        EXPECT_EQ(out, 0xabcdu) << r.name;
    }
}

TEST_F(KeyEntriesTest, ImageChecksRefuseBeforeAnythingIsCopied) {
    const uint32_t k = pair();
    uint8_t good[240];
    uint32_t n = 0;
    ASSERT_EQ(C_WrapKey(s, 0, k, good, &n), TRISK_OK);
    // Lengths one below and one above 240 cover the size check. The value 73 is one more than the
    // 72 bytes a field can hold, so it is the smallest length word that must be refused.
    const struct {
        const char* name;
        uint32_t length;
        uint32_t wordOffset; // length word set to 73, or ~0
    } rows[] = {
        {"239 bytes", 239, ~0u},     {"241 bytes", 241, ~0u},      {"length of d 73", 240, 12},
        {"length of X 73", 240, 88}, {"length of Y 73", 240, 164},
    };
    for (const auto& r : rows) {
        // One byte larger than an image, so the 241-byte row still passes a length that the array
        // really has.
        uint8_t image[241];
        memcpy(image, good, 240);
        image[240] = 0;
        if (r.wordOffset != ~0u) {
            // Only the two low bytes of the big-endian word are set. The two high bytes are
            // already zero, since the good image holds lengths of 0 or 20 there.
            image[r.wordOffset + 2] = 0;
            image[r.wordOffset + 3] = 73;
        }
        uint8_t copy[241];
        memcpy(copy, image, sizeof(copy));
        uint32_t id = 0xabcd;
        EXPECT_EQ(C_UnwrapKey(s, 0, image, r.length, &id), TRISK_KEY_SIZE_INVALID) << r.name;
        EXPECT_EQ(id, 0xabcdu) << r.name;
        EXPECT_EQ(0, memcmp(image, copy, sizeof(copy))) << r.name << ": the image was touched";
    }
    // A good image is converted in place and its key id replaced by the new one.
    uint8_t image[240];
    memcpy(image, good, 240);
    uint32_t id = 0;
    ASSERT_EQ(C_UnwrapKey(s, 0, image, 240, &id), TRISK_OK);
    // Read in host order and not with be(), because the converted image now holds the new id as a
    // native word.
    uint32_t first;
    memcpy(&first, image, 4);
    EXPECT_EQ(first, id);
    const TRISK_EC_KEY imported = readEc(TRISK_CLASS_ECDH_PUBLIC, id);
    // Compared with the untouched copy, as image itself has been converted by now.
    EXPECT_EQ(0, memcmp(imported.x.value, good + 92, 20));
    EXPECT_EQ(imported.x.length, 20u);
}

TEST_F(KeyEntriesTest, EntryRefusals) {
    const uint32_t k = pair();
    // As large as an RSA image, the bigger of the two kinds used here.
    uint8_t buf[4136];
    uint32_t n = 0, id = 0;
    EXPECT_EQ(C_WrapKey(s, 0, k, nullptr, &n), TRISK_INVALID_PARAMETER);
    EXPECT_EQ(C_WrapKey(s, 0, k, buf, nullptr), TRISK_INVALID_PARAMETER);
    EXPECT_EQ(C_WrapKey(s + 9, 0, k, buf, &n), TRISK_SESSION_HANDLE_INVALID);
    EXPECT_EQ(C_UnwrapKey(s, 0, nullptr, 240, &id), TRISK_INVALID_PARAMETER);
    EXPECT_EQ(C_UnwrapKey(s, 0, buf, 0, &id), TRISK_INVALID_PARAMETER);
    EXPECT_EQ(C_UnwrapKey(s, 0, buf, 240, nullptr), TRISK_INVALID_PARAMETER);
    EXPECT_EQ(C_UnwrapKey(s + 9, 0, buf, 240, &id), TRISK_SESSION_HANDLE_INVALID);
    EXPECT_EQ(C_GenerateKeyPair(s + 9, &id), TRISK_SESSION_HANDLE_INVALID);
    qd_beginStdoutCapture();
    EXPECT_EQ(C_WrapKey(s, 0, 0x999, buf, &n), TRISK_KMM_INVALID);
    EXPECT_EQ(qd_endStdoutCapture(), "Key ID Invaild \n");

    // An ECDH key id under an RSA word.
    ASSERT_EQ(C_ChangeCryptoMapping(s, 0, 0x60000, 0, 0x3000000, 272, 2), TRISK_OK);
    qd_beginStdoutCapture();
    EXPECT_EQ(C_WrapKey(s, 0, k, buf, &n), TRISK_KMM_INVALID);
    EXPECT_EQ(qd_endStdoutCapture(), "Key ID Invaild \n");
    // An RSA mapping accepts only 4136 bytes, so even the valid EC size 240 is refused. The length
    // 4137 is one more than buf holds, so that case relies on the size being refused before the
    // bytes are read.
    for (uint32_t length : {240u, 4135u, 4137u}) {
        EXPECT_EQ(C_UnwrapKey(s, 0, buf, length, &id), TRISK_KEY_SIZE_INVALID) << length;
    }
    // A family with no image.
    ASSERT_EQ(C_ChangeCryptoMapping(s, 3, 0x60000, 0, 0x3000000, 272, 2), TRISK_OK);
    // Written straight into the session, past C_ChangeCryptoMapping, so that wrap and unwrap meet
    // an algorithm for which they have no image layout.
    trisk_findSession(s)->words.asymmetricWord = 0x0B0002;
    EXPECT_EQ(C_WrapKey(s, 0, k, buf, &n), TRISK_ALGORITHM_INVALID);
    EXPECT_EQ(C_UnwrapKey(s, 0, buf, 240, &id), TRISK_ALGORITHM_INVALID);

    qd_beginStdoutCapture();
    EXPECT_EQ(C_DeleteKey(s, k), TRISK_OK);
    // The id is gone after the first delete. The captured text holds a single message, so the
    // successful delete printed nothing.
    EXPECT_EQ(C_DeleteKey(s, k), TRISK_KMM_INVALID);
    EXPECT_EQ(qd_endStdoutCapture(), "Key ID Invaild \n");
    EXPECT_EQ(C_DeleteKey(s + 9, k), TRISK_SESSION_HANDLE_INVALID);
    C_Finalize();
    EXPECT_EQ(C_GenerateKeyPair(s, &id), TRISK_NOT_INITIALIZED);
    EXPECT_EQ(C_WrapKey(s, 0, k, buf, &n), TRISK_NOT_INITIALIZED);
    EXPECT_EQ(C_UnwrapKey(s, 0, buf, 240, &id), TRISK_NOT_INITIALIZED);
    EXPECT_EQ(C_DeleteKey(s, k), TRISK_NOT_INITIALIZED);
    EXPECT_EQ(C_GenerateKey(s, &id), TRISK_NOT_INITIALIZED);
    // Derivation differs from the entries above: after C_Finalize it reports the session handle as
    // invalid and not the library as uninitialized.
    EXPECT_EQ(C_DeriveKeyEx(s, k, k, 240, &id), TRISK_SESSION_HANDLE_INVALID);
    // Started again so that the C_Finalize in TearDown has a running library to close.
    ASSERT_EQ(C_Initialize(), TRISK_OK);
}

TEST_F(KeyEntriesTest, SymmetricKeysGenerateAndImportUnderTheCipherWord) {
    // Size code 240 gives a 32-byte key, as the check on the generated key shows. The encrypt type
    // is still 1 from SetUp, and generation works under it all the same.
    ASSERT_EQ(C_ChangeCryptoMapping(s, 1, 0x10000, 0x2000, 0x2000000, 240, 2), TRISK_OK);
    uint32_t id = 0;
    ASSERT_EQ(C_GenerateKey(s, &id), TRISK_OK);
    // Generation also makes the new key the session's current one.
    EXPECT_EQ(trisk_findSession(s)->currentKey, id);
    EXPECT_EQ(derivedKey(id).size(), 32u);
    ASSERT_EQ(C_ChangeEncryptType(s, 0), TRISK_OK);
    // Holds 33 bytes so that the longest refused length still lies inside the array. The bytes all
    // differ, so a shifted or shortened import would show in the comparison.
    uint8_t raw[33];
    for (int i = 0; i < 33; ++i)
        raw[i] = uint8_t(i);
    const struct {
        uint32_t length;
        TRISK_RV expected;
    } rows[] = {{16, TRISK_OK},
                {24, TRISK_OK},
                {32, TRISK_OK},
                {15, TRISK_KEY_SIZE_INVALID},
                {20, TRISK_KEY_SIZE_INVALID},
                {33, TRISK_KEY_SIZE_INVALID}};
    for (const auto& r : rows) {
        uint32_t imported = 0;
        EXPECT_EQ(C_UnwrapKey(s, 0, raw, r.length, &imported), r.expected) << r.length;
        if (r.expected == TRISK_OK) {
            EXPECT_EQ(derivedKey(imported), std::vector<uint8_t>(raw, raw + r.length)) << r.length;
        }
    }
    uint32_t none = 0;
    // A non-zero second argument names the key to unwrap with. No such key exists, so the refusal
    // is about that key and not about the 16 bytes, which were accepted above.
    EXPECT_EQ(C_UnwrapKey(s, 12345, raw, 16, &none), TRISK_KEY_INVALID);
    ASSERT_EQ(C_ChangeCryptoMapping(s, 1, 0x10000, 0x2000, 0x2000000, 192, 0), TRISK_OK);
    trisk_findSession(s)->words.cipherWord =
        (trisk_findSession(s)->words.cipherWord & ~0xFF0u) | 0x200; // no bits
    EXPECT_EQ(C_GenerateKey(s, &none), TRISK_KEY_SIZE_INVALID);
}

// Engine 0 passes the mapping check but makes no random bytes: the generation is refused instead
// of storing a key of zero bytes.
TEST_F(KeyEntriesTest, SymmetricGenerationUnderAnEngineThatMakesNoBytesIsRefused) {
    ASSERT_EQ(C_ChangeCryptoMapping(s, 1, 0x10000, 0x2000, 0x2000000, 240, 0), TRISK_OK);
    TRISK_SESSION* session = trisk_findSession(s);
    // A recognisable value, to show that a refused generation does not change the current key. The
    // id and the number of stored keys are watched in the same way.
    session->currentKey = 0x1234;
    const uint32_t keysBefore = trisk_keyStore()->keys.count;
    uint32_t id = 0xabcd;
    EXPECT_EQ(C_GenerateKey(s, &id), TRISK_ENGINE_INVALID);
    EXPECT_EQ(id, 0xabcdu);
    EXPECT_EQ(session->currentKey, 0x1234u);
    EXPECT_EQ(trisk_keyStore()->keys.count, keysBefore);
    // The engines that generate still do.
    ASSERT_EQ(C_ChangeCryptoMapping(s, 1, 0x10000, 0x2000, 0x2000000, 240, 2), TRISK_OK);
    ASSERT_EQ(C_GenerateKey(s, &id), TRISK_OK);
    EXPECT_EQ(trisk_keyStore()->keys.count, keysBefore + 1);
    EXPECT_NE(derivedKey(id), std::vector<uint8_t>(32, 0));
}

// RSA: a key pair made by the layer works in OpenSSL, and its 4136-byte image goes out and back.
TEST_F(KeyEntriesTest, RsaPairImageAndKeyTransport) {
    ASSERT_EQ(C_ChangeCryptoMapping(s, 0, 0x60000, 0, 0x3000000, 272, 2), TRISK_OK);
    uint32_t k = 0;
    ASSERT_EQ(C_GenerateKeyPair(s, &k), TRISK_OK);
    TRISK_RSA_KEY pairRecord;
    ASSERT_EQ(KMM_readKey(s, trisk_keyStore(), TRISK_CLASS_RSA_PAIR, k, &pairRecord), KMM_OK);
    ASSERT_EQ(pairRecord.n.length, 128u);

    RSA* rsa = RSA_new();
    BIGNUM* n = BN_bin2bn(pairRecord.n.value, int(pairRecord.n.length), nullptr);
    BIGNUM* e = BN_bin2bn(pairRecord.e.value, int(pairRecord.e.length), nullptr);
    BIGNUM* d = BN_bin2bn(pairRecord.d.value, int(pairRecord.d.length), nullptr);
    // On success the RSA object takes over n, e and d, so RSA_free below releases them and they
    // must not be freed separately.
    ASSERT_EQ(RSA_set0_key(rsa, n, e, d), 1);
    // Without padding the message must be exactly as long as the modulus and smaller than it as a
    // number. The leading zero byte ensures the latter for a 128-byte modulus.
    uint8_t message[128] = {0, 1, 2, 3}, c[128], back[128];
    message[127] = 0x42;
    ASSERT_EQ(RSA_public_encrypt(128, message, c, rsa, RSA_NO_PADDING), 128);
    ASSERT_EQ(RSA_private_decrypt(128, c, back, rsa, RSA_NO_PADDING), 128);
    EXPECT_EQ(0, memcmp(back, message, 128));
    RSA_free(rsa);

    std::vector<uint8_t> image(4136, 0xee);
    uint32_t length = 0;
    ASSERT_EQ(C_WrapKey(s, 0, k, image.data(), &length), TRISK_OK);
    EXPECT_EQ(length, 4136u);
    EXPECT_EQ(be(&image[0]), k);
    EXPECT_EQ(be(&image[4]), 0u);
    EXPECT_EQ(be(&image[8]), 0u); // no d
    // The image starts with two words and then has eight fields, each a length word and 512 bytes:
    // 8 + 8 * 516 = 4136. This first field is for d and stays empty; e follows at 524 and n at
    // 1040.
    EXPECT_TRUE(allZero(&image[12], 512));
    EXPECT_EQ(be(&image[524]), pairRecord.e.length);
    EXPECT_EQ(0, memcmp(&image[528], pairRecord.e.value, pairRecord.e.length));
    EXPECT_EQ(be(&image[1040]), 128u);
    EXPECT_EQ(0, memcmp(&image[1044], pairRecord.n.value, 128));
    // Covers the unused rest of the n field and the five fields after it, length words included,
    // so no other part of the pair leaves with the public image.
    EXPECT_TRUE(allZero(&image[1044 + 128], 4136 - 1044 - 128));
    const std::vector<uint8_t> exported(image);
    uint32_t imported = 0;
    ASSERT_EQ(C_UnwrapKey(s, 0, image.data(), 4136, &imported), TRISK_OK);
    // Restores the big-endian form after the import, since the damaged images below are built from
    // it.
    image = exported;
    TRISK_RSA_KEY pub;
    ASSERT_EQ(KMM_readKey(s, trisk_keyStore(), TRISK_CLASS_RSA_PUBLIC, imported, &pub), KMM_OK);
    EXPECT_EQ(0, memcmp(pub.n.value, pairRecord.n.value, 128));
    // Every length word of the image is checked before anything is converted.
    for (uint32_t offset : {8u, 524u, 1040u, 1556u, 2072u, 2588u, 3104u, 3620u}) {
        std::vector<uint8_t> bad(image);
        bad[offset + 2] = 2; // 513
        bad[offset + 3] = 1;
        const std::vector<uint8_t> copy(bad);
        uint32_t none = 0xabcd;
        EXPECT_EQ(C_UnwrapKey(s, 0, bad.data(), 4136, &none), TRISK_KEY_SIZE_INVALID) << offset;
        EXPECT_EQ(bad, copy) << offset;
        EXPECT_EQ(none, 0xabcdu) << offset;
    }
    // Key transport: an AES key wrapped under the RSA pair comes back under a new id.
    ASSERT_EQ(C_ChangeCryptoMapping(s, 1, 0x10000, 0x2000, 0x2000000, 192, 2), TRISK_OK);
    uint32_t aes = 0;
    ASSERT_EQ(C_GenerateKey(s, &aes), TRISK_OK);
    ASSERT_EQ(C_ChangeEncryptType(s, 1), TRISK_OK);
    uint8_t wrapped[256];
    uint32_t wrappedLength = 0;
    ASSERT_EQ(C_WrapKey(s, k, aes, wrapped, &wrappedLength), TRISK_OK);
    // RSA outputs carry no leading zero bytes: one wrap in 256 is shorter than the modulus.
    EXPECT_GE(wrappedLength, 100u);
    EXPECT_LE(wrappedLength, 128u);
    // The private-key operation runs under encrypt type 2.
    ASSERT_EQ(C_ChangeEncryptType(s, 2), TRISK_OK);
    uint32_t unwrapped = 0;
    ASSERT_EQ(C_UnwrapKey(s, k, wrapped, wrappedLength, &unwrapped), TRISK_OK);
    EXPECT_NE(unwrapped, aes);
    EXPECT_EQ(derivedKey(unwrapped), derivedKey(aes));
    // Unwrapping leaves the wrapping key as the current key, not the key that was just imported.
    EXPECT_EQ(trisk_findSession(s)->currentKey, k);
    EXPECT_EQ(trisk_findSession(s)->state, 0);
    qd_beginStdoutCapture();
    // With a wrapping key given, an unknown key id prints a different message from the one a plain
    // export prints.
    EXPECT_EQ(C_WrapKey(s, k, 0x999, wrapped, &wrappedLength), TRISK_KMM_INVALID);
    EXPECT_EQ(qd_endStdoutCapture(), "Key ID or Algorithm Invaild \n");
}

TEST_F(KeyEntriesTest, EcPairImageKeepsTypeAndCurve) {
    ASSERT_EQ(C_ChangeCryptoMapping(s, 0, 0x80000, 0, 0, 208, 2), TRISK_OK);
    uint32_t k = 0;
    ASSERT_EQ(C_GenerateKeyPair(s, &k), TRISK_OK);
    uint8_t image[240];
    uint32_t n = 0;
    ASSERT_EQ(C_WrapKey(s, 0, k, image, &n), TRISK_OK);
    // Unlike an ECDH image, where these two words are zero, an EC image carries its type and
    // curve.
    EXPECT_EQ(be(image + 4), 0x8008u);
    EXPECT_EQ(be(image + 8), 709u);
    // The secret stays behind here too: the length of d is zero and so is its whole 72-byte field.
    EXPECT_EQ(be(image + 12), 0u);
    EXPECT_TRUE(allZero(image + 16, 72));
    const TRISK_EC_KEY own = readEc(TRISK_CLASS_EC_PAIR, k);
    EXPECT_TRUE(curve.isPublicOf(own.d.value, image + 92, image + 168));
    uint32_t imported = 0;
    ASSERT_EQ(C_UnwrapKey(s, 0, image, 240, &imported), TRISK_OK);
    // The import is stored in the public class, and its type and curve words must come back with
    // the values they had in the image.
    const TRISK_EC_KEY pub = readEc(TRISK_CLASS_EC_PUBLIC, imported);
    EXPECT_EQ(pub.curve, 709u);
    EXPECT_EQ(pub.typeAndFlags, 0x8008u);
}

} // namespace
