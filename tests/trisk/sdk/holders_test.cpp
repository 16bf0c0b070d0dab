// The crypto session holders over the real crypto layer; symmetric results checked against
// OpenSSL, the exchanged key images against the curve.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include "framework/log/SLogCapture.h"
#include "trisk/TriskConstants.h"
#include "trisk/dispatch/TriskCipherOps.h"
#include "trisk/keys/KeyEntries.h"
#include "trisk/sdk/STriskDefaults.h"
#include "trisk/sdk/STriskModule.h"
#include "trisk/sdk/STriskSession.h"
#include "trisk/session/TriskSessions.h"

namespace VantrelFramework {
namespace TriskSDK {
namespace {

using Bytes = std::vector<uint8_t>;
using Inner::STriskKeyInstance;
using Inner::STriskSessionInstance;

uint32_t wordAt(const Bytes& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

Bytes patternOf(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

// AES-CBC under the layer's fixed initial value with PKCS padding, by OpenSSL.
Bytes opensslCbc(const Bytes& key, const Bytes& in, bool encrypt) {
    const EVP_CIPHER* cipher = key.size() == 16 ? EVP_aes_128_cbc() : EVP_aes_256_cbc();
    Bytes out(in.size() + 16);
    int n = 0, tail = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    bool ok = EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), TRISK_FIXED_IV.data(), encrypt) == 1 &&
              EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size())) == 1 &&
              EVP_CipherFinal_ex(ctx, out.data() + n, &tail) == 1;
    EVP_CIPHER_CTX_free(ctx);
    out.resize(ok ? n + tail : 0);
    return out;
}

bool onSecp160r1(const Bytes& x, const Bytes& y) {
    EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_secp160r1);
    EC_POINT* point = EC_POINT_new(group);
    BIGNUM* bx = BN_bin2bn(x.data(), static_cast<int>(x.size()), nullptr);
    BIGNUM* by = BN_bin2bn(y.data(), static_cast<int>(y.size()), nullptr);
    bool ok = EC_POINT_set_affine_coordinates(group, point, bx, by, nullptr) == 1 &&
              EC_POINT_is_on_curve(group, point, nullptr) == 1;
    BN_free(bx);
    BN_free(by);
    EC_POINT_free(point);
    EC_GROUP_free(group);
    return ok;
}

class Holders : public ::testing::Test {
protected:
    // Lines of the holders' channel without their line end.
    std::vector<std::string> sdkLines() const {
        std::vector<std::string> result;
        for (std::string text : log.texts("VF_TRISK_SDK")) {
            if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
                text.resize(text.size() - 2);
            result.push_back(text);
        }
        return result;
    }

    Bytes wrap(STriskKey& key) {
        Bytes image(key.wrappedKeySize(), 0);
        uint32_t length = 0;
        EXPECT_EQ(key.wrapKey(image.data(), length), STriskResult::SUCCESS);
        EXPECT_EQ(length, 240u);
        return image;
    }

    // A raw AES key imported through the session (selector 0: 128 bits, 1: 256 bits).
    void importAes(STriskSession& session, const Bytes& raw, uint32_t selector, STriskKey& out) {
        Bytes copy = raw;
        ASSERT_EQ(session.unwrapSymmetricKey(copy.data(), static_cast<uint32_t>(copy.size()), selector, out),
                  STriskResult::SUCCESS);
    }

    STriskModule module; // a fresh layer for every test
    SLogCapture log;
};

TEST(HolderValues, SizeCodesPaddingAndResultMapping) {
    struct {
        uint32_t selector, code;
    } codes[] = {{0, 192}, {1, 240}, {2, 16}, {0xFFFFFFFF, 16}};
    for (auto& row : codes)
        EXPECT_EQ(keySizeCodeFor(row.selector), row.code) << row.selector;

    struct {
        uint32_t n, padded;
    } sizes[] = {{0, 16}, {1, 16}, {15, 16}, {16, 32}, {31, 32}, {32, 48}};
    for (auto& row : sizes)
        EXPECT_EQ(paddedCipherSize(row.n), row.padded) << row.n;

    struct {
        TRISK_RV code;
        STriskResult result;
        const char* name;
    } results[] = {
        {0, STriskResult::SUCCESS, "Ok"},
        {6, STriskResult::NOT_SUPPORTED, "Function not supported"},
        {11, STriskResult::INVALID_KEY, "Key size is invalid"},
        {177, STriskResult::UNKNOWN, "Too many open sessions"},
        {5, STriskResult::UNKNOWN, "Function failed"},
        {3, STriskResult::UNKNOWN, "unknown"},
    };
    for (auto& row : results) {
        EXPECT_EQ(toTriskResult(row.code), row.result) << row.code;
        EXPECT_STREQ(triskResultName(row.code), row.name) << row.code;
    }

    EXPECT_EQ(defaultAsymmetricMapping, STriskMapping(0, 0x90000, 0, 0, 208, 2));
    EXPECT_EQ(derivedKeyMapping, STriskMapping(1, 0x10000, 0x2000, 0x2000000, 192, 2));
    EXPECT_EQ(symmetricUnwrapMapping, derivedKeyMapping);
    EXPECT_EQ(defaultAsymmetricMapping.wrappedKeySize(), 240u);
    EXPECT_EQ(derivedKeyMapping.wrappedKeySize(), 44u);
    EXPECT_NE(derivedKeyMapping, STriskMapping(1, 0x10000, 0x2000, 0x2000000, 240, 2));
}

TEST(HolderModule, FirstUserStartsTheLayerAndLastUserFinalisesIt) {
    uint32_t probe = 0;
    EXPECT_EQ(C_OpenSession(&probe), TRISK_NOT_INITIALIZED);
    {
        STriskModule first;
        EXPECT_EQ(STriskModule::referenceCount(), 1u);
        {
            STriskModule second;
            EXPECT_EQ(STriskModule::referenceCount(), 2u);
        }
        EXPECT_EQ(STriskModule::referenceCount(), 1u);
        EXPECT_EQ(C_Initialize(), TRISK_ALREADY_INITIALIZED) << "still started by the first user";
        STriskSession session;
        EXPECT_EQ(session.open(), STriskResult::SUCCESS);
    }
    EXPECT_EQ(STriskModule::referenceCount(), 0u);
    EXPECT_EQ(C_OpenSession(&probe), TRISK_NOT_INITIALIZED);
}

TEST(HolderModule, OpenBeforeTheLayerStartsIsLoggedAndLeavesTheHolderClosed) {
    SLogCapture log;
    STriskSession session;
    EXPECT_EQ(session.open(), STriskResult::UNKNOWN);
    EXPECT_FALSE(session.isOpen());
    EXPECT_TRUE(log.contains("VF_TRISK_SDK",
                             "STriskSessionInstance::open: C_OpenSession failed: Trisk not initialized"));
}

TEST_F(Holders, SessionOpensOnceAndClosesItsLayerSession) {
    STriskSession session;
    EXPECT_FALSE(session.isOpen());
    ASSERT_EQ(session.open(), STriskResult::SUCCESS);
    uint32_t id = session.instance()->id();
    EXPECT_NE(id, 0u);
    EXPECT_EQ(session.open(), STriskResult::MISUSE);
    EXPECT_TRUE(session.isOpen());
    EXPECT_EQ(session.instance()->id(), id) << "the first session stays";

    session.close();
    EXPECT_FALSE(session.isOpen());
    EXPECT_EQ(C_CloseSession(id), TRISK_SESSION_HANDLE_INVALID) << "closed in the layer";
    session.close();
    EXPECT_TRUE(sdkLines().empty());
}

TEST_F(Holders, LastReferenceClosesTheInstance) {
    uint32_t id = 0;
    {
        SSP<STriskSessionInstance> instance(new STriskSessionInstance());
        ASSERT_EQ(instance->open(), STriskResult::SUCCESS);
        id = instance->id();
        SSP<STriskSessionInstance> other = instance;
        instance.reset();
        EXPECT_TRUE(other->isOpen());
    }
    EXPECT_EQ(C_CloseSession(id), TRISK_SESSION_HANDLE_INVALID);
}

TEST_F(Holders, KeyExchangeBetweenTwoSessionsGivesOneSessionKey) {
    STriskSession host, device;
    ASSERT_EQ(host.open(), STriskResult::SUCCESS);
    ASSERT_EQ(device.open(), STriskResult::SUCCESS);
    STriskKey hostPair, devicePair, hostPeer, devicePeer, hostKey, deviceKey;
    ASSERT_EQ(host.generateKeyPair(hostPair), STriskResult::SUCCESS);
    ASSERT_EQ(device.generateKeyPair(devicePair), STriskResult::SUCCESS);
    EXPECT_EQ(hostPair.wrappedKeySize(), 240u);

    Bytes hostImage = wrap(hostPair);
    Bytes deviceImage = wrap(devicePair);
    // The public image: key id, then zero words and no d, X and Y of 20 bytes on the curve.
    EXPECT_EQ(wordAt(hostImage, 0), hostPair.keyInstance()->keyId);
    EXPECT_EQ(Bytes(hostImage.begin() + 4, hostImage.begin() + 88), Bytes(84, 0));
    EXPECT_EQ(wordAt(hostImage, 88), 20u);
    EXPECT_EQ(wordAt(hostImage, 164), 20u);
    EXPECT_EQ(Bytes(hostImage.begin() + 112, hostImage.begin() + 164), Bytes(52, 0));
    EXPECT_EQ(Bytes(hostImage.begin() + 188, hostImage.end()), Bytes(52, 0));
    EXPECT_TRUE(onSecp160r1(Bytes(hostImage.begin() + 92, hostImage.begin() + 112),
                            Bytes(hostImage.begin() + 168, hostImage.begin() + 188)));
    EXPECT_NE(hostImage, deviceImage);

    ASSERT_EQ(host.unwrapKey(deviceImage.data(), 240, hostPeer), STriskResult::SUCCESS);
    ASSERT_EQ(device.unwrapKey(hostImage.data(), 240, devicePeer), STriskResult::SUCCESS);
    EXPECT_NE(hostPeer.keyInstance()->keyId, devicePair.keyInstance()->keyId) << "an import gets a new id";
    ASSERT_EQ(host.deriveKey(hostPair, hostPeer, 1, hostKey), STriskResult::SUCCESS);
    ASSERT_EQ(device.deriveKey(devicePair, devicePeer, 1, deviceKey), STriskResult::SUCCESS);
    EXPECT_EQ(hostKey.keyInstance()->mapping, STriskMapping(1, 0x10000, 0x2000, 0x2000000, 240, 2));
    EXPECT_EQ(hostKey.wrappedKeySize(), 44u);

    // What one side encrypts the other decrypts, for every length around the unit.
    for (size_t n : {1u, 15u, 16u, 17u, 100u}) {
        Bytes plain = patternOf(n, static_cast<uint8_t>(n));
        Bytes cipher(deviceKey.encryptedSizeBound(static_cast<uint32_t>(n)));
        uint32_t cipherLength = 0;
        ASSERT_EQ(
            deviceKey.symmetricEncrypt(plain.data(), static_cast<uint32_t>(n), cipher.data(), cipherLength),
            STriskResult::SUCCESS)
            << n;
        EXPECT_EQ(cipherLength, paddedCipherSize(static_cast<uint32_t>(n))) << n;
        Bytes back(hostKey.decryptedSizeBound(cipherLength));
        uint32_t backLength = 0;
        ASSERT_EQ(hostKey.symmetricDecrypt(cipher.data(), cipherLength, back.data(), backLength),
                  STriskResult::SUCCESS)
            << n;
        back.resize(backLength);
        EXPECT_EQ(back, plain) << n;
    }
    EXPECT_TRUE(sdkLines().empty());
}

TEST_F(Holders, SymmetricOperationsMatchOpenSsl) {
    STriskSession session;
    ASSERT_EQ(session.open(), STriskResult::SUCCESS);
    struct {
        const char* id;
        size_t keyBytes;
        uint32_t selector;
        size_t n;
    } rows[] = {
        {"aes256_one_unit", 32, 1, 16},
        {"aes256_partial", 32, 1, 1000},
        {"aes128_short", 16, 0, 5},
        {"aes128_three_units", 16, 0, 48},
    };
    for (auto& row : rows) {
        Bytes raw = patternOf(row.keyBytes, 0x40);
        STriskKey key;
        importAes(session, raw, row.selector, key);
        ASSERT_TRUE(key.hasKey()) << row.id;
        Bytes plain = patternOf(row.n, 3);
        Bytes cipher(key.encryptedSizeBound(static_cast<uint32_t>(row.n)));
        uint32_t length = 0;
        ASSERT_EQ(key.symmetricEncrypt(plain.data(), static_cast<uint32_t>(row.n), cipher.data(), length),
                  STriskResult::SUCCESS)
            << row.id;
        cipher.resize(length);
        EXPECT_EQ(cipher, opensslCbc(raw, plain, true)) << row.id;

        Bytes reference = opensslCbc(raw, plain, true);
        Bytes back(key.decryptedSizeBound(static_cast<uint32_t>(reference.size())));
        ASSERT_EQ(key.symmetricDecrypt(reference.data(), static_cast<uint32_t>(reference.size()), back.data(),
                                       length),
                  STriskResult::SUCCESS)
            << row.id;
        back.resize(length);
        EXPECT_EQ(back, plain) << row.id;

        // In place, as the scan session decrypts its blocks.
        Bytes inPlace = reference;
        ASSERT_EQ(key.symmetricDecrypt(inPlace.data(), static_cast<uint32_t>(inPlace.size()), inPlace.data(),
                                       length),
                  STriskResult::SUCCESS)
            << row.id;
        inPlace.resize(length);
        EXPECT_EQ(inPlace, plain) << row.id;
    }
}

TEST_F(Holders, KeysThatDoNotFitTheOperationAreRefusedWithoutALayerCall) {
    STriskSession session;
    ASSERT_EQ(session.open(), STriskResult::SUCCESS);
    STriskKey pair, aes, out;
    ASSERT_EQ(session.generateKeyPair(pair), STriskResult::SUCCESS);
    importAes(session, patternOf(32, 1), 1, aes);
    log.clear();

    Bytes buffer(240);
    uint32_t length = 7;
    EXPECT_EQ(aes.wrapKey(buffer.data(), length), STriskResult::INVALID_KEY);
    EXPECT_EQ(length, 7u);
    EXPECT_EQ(session.deriveKey(pair, aes, 1, out), STriskResult::INVALID_KEY);
    EXPECT_EQ(session.deriveKey(aes, pair, 1, out), STriskResult::INVALID_KEY);
    EXPECT_EQ(pair.symmetricDecrypt(buffer.data(), 32, buffer.data(), length), STriskResult::INVALID_KEY);
    EXPECT_EQ(pair.symmetricEncrypt(buffer.data(), 32, buffer.data(), length), STriskResult::INVALID_KEY);
    EXPECT_FALSE(out.hasKey());
    EXPECT_TRUE(sdkLines().empty());
}

TEST_F(Holders, LayerFailuresAreLoggedWithTheirTextAndMapped) {
    STriskSession session;
    ASSERT_EQ(session.open(), STriskResult::SUCCESS);
    STriskKey pair, aes, out;
    ASSERT_EQ(session.generateKeyPair(pair), STriskResult::SUCCESS);
    Bytes image = wrap(pair);
    importAes(session, patternOf(32, 9), 1, aes);
    Bytes cipher = opensslCbc(patternOf(32, 9), patternOf(40, 1), true);
    Bytes badPadding = cipher;
    badPadding.back() ^= 0x5A; // the last unit no longer decrypts to a valid padding; the final fails
    Bytes plain(64);
    uint32_t length = 0;

    struct {
        const char* id;
        std::function<STriskResult()> call;
        STriskResult result;
        std::string line;
    } rows[] = {
        {"image_one_byte_short", [&] { return session.unwrapKey(image.data(), 239, out); },
         STriskResult::INVALID_KEY,
         "STriskSessionInstance::unwrapKey: C_UnwrapKey failed: Key size is invalid"},
        {"decrypt_below_one_unit",
         [&] { return aes.symmetricDecrypt(cipher.data(), 15, plain.data(), length); }, STriskResult::UNKNOWN,
         "STriskSessionInstance::symmetricDecrypt: C_Decrypt failed: Invalid parameter"},
        {"decrypt_bad_padding",
         [&] {
             return aes.symmetricDecrypt(badPadding.data(), static_cast<uint32_t>(badPadding.size()),
                                         plain.data(), length);
         },
         STriskResult::UNKNOWN, "STriskSessionInstance::symmetricDecrypt: C_Decrypt failed: Function failed"},
        {"derive_key_size_40_bits", [&] { return session.deriveKey(pair, pair, 2, out); },
         STriskResult::INVALID_KEY,
         "STriskSessionInstance::deriveKey: C_DeriveKeyEx failed: Key size is invalid"},
        {"symmetric_import_of_wrong_size",
         [&] {
             Bytes raw = patternOf(20, 1);
             return session.unwrapSymmetricKey(raw.data(), 20, 1, out);
         },
         STriskResult::INVALID_KEY,
         "STriskSessionInstance::unwrapKey: C_UnwrapKey failed: Key size is invalid"},
    };
    for (auto& row : rows) {
        log.clear();
        EXPECT_EQ(row.call(), row.result) << row.id;
        std::vector<std::string> lines = sdkLines();
        EXPECT_EQ(lines, std::vector<std::string>{row.line}) << row.id;
        EXPECT_FALSE(out.hasKey()) << row.id;
    }
    // A failed decryption leaves no operation running: the key still decrypts.
    ASSERT_EQ(aes.symmetricDecrypt(cipher.data(), static_cast<uint32_t>(cipher.size()), plain.data(), length),
              STriskResult::SUCCESS);
    EXPECT_EQ(Bytes(plain.begin(), plain.begin() + length), patternOf(40, 1));
}

TEST_F(Holders, EmptyKeyHolder) {
    STriskKey key;
    Bytes buffer(240);
    uint32_t length = 0;
    EXPECT_FALSE(key.hasKey());
    EXPECT_EQ(key.wrappedKeySize(), 1u);
    EXPECT_EQ(key.decryptedSizeBound(100), 1u);
    EXPECT_EQ(key.encryptedSizeBound(100), 1u);
    EXPECT_EQ(key.wrapKey(buffer.data(), length), STriskResult::MISUSE);
    EXPECT_EQ(key.symmetricDecrypt(buffer.data(), 16, buffer.data(), length), STriskResult::MISUSE);
    EXPECT_EQ(key.symmetricEncrypt(buffer.data(), 16, buffer.data(), length), STriskResult::MISUSE);
    key.deleteKey();
    EXPECT_FALSE(key.hasKey());

    STriskSession closed;
    STriskKey other;
    EXPECT_EQ(closed.generateKeyPair(key), STriskResult::MISUSE);
    EXPECT_EQ(closed.unwrapKey(buffer.data(), 240, key), STriskResult::MISUSE);
    EXPECT_EQ(closed.deriveKey(key, other, 1, key), STriskResult::MISUSE);
    STriskSession open;
    ASSERT_EQ(open.open(), STriskResult::SUCCESS);
    EXPECT_EQ(open.deriveKey(key, other, 1, key), STriskResult::MISUSE) << "empty key holders";
    EXPECT_TRUE(sdkLines().empty());
}

TEST_F(Holders, KeysAreDeletedWhileTheirSessionIsOpenAndOnlyThen) {
    STriskSession session, witness;
    ASSERT_EQ(session.open(), STriskResult::SUCCESS);
    ASSERT_EQ(witness.open(), STriskResult::SUCCESS);
    uint32_t witnessId = witness.instance()->id();

    // Deleted while open: gone from the key manager.
    STriskKey pair;
    ASSERT_EQ(session.generateKeyPair(pair), STriskResult::SUCCESS);
    uint32_t deleted = pair.keyInstance()->keyId;
    pair.deleteKey();
    EXPECT_FALSE(pair.hasKey());
    EXPECT_EQ(C_DeleteKey(witnessId, deleted), TRISK_KMM_INVALID);

    // A new key for the holder deletes the one it held.
    STriskKey key;
    ASSERT_EQ(session.generateKeyPair(key), STriskResult::SUCCESS);
    uint32_t replaced = key.keyInstance()->keyId;
    ASSERT_EQ(session.generateKeyPair(key), STriskResult::SUCCESS);
    EXPECT_NE(key.keyInstance()->keyId, replaced);
    EXPECT_EQ(C_DeleteKey(witnessId, replaced), TRISK_KMM_INVALID);

    // After its session closed, the holder lets go but the key stays in the key manager.
    uint32_t kept = key.keyInstance()->keyId;
    session.close();
    EXPECT_EQ(key.sessionInstance()->id(), 0u);
    Bytes buffer(240);
    uint32_t length = 0;
    EXPECT_EQ(key.wrapKey(buffer.data(), length), STriskResult::MISUSE);
    key.deleteKey();
    EXPECT_FALSE(key.hasKey());
    EXPECT_EQ(C_DeleteKey(witnessId, kept), TRISK_OK);
    EXPECT_TRUE(sdkLines().empty());
}

} // namespace
} // namespace TriskSDK
} // namespace VantrelFramework
