#define OPENSSL_SUPPRESS_DEPRECATED
#include "trisk/kmm/KeyWrap.h"

#include "tests/quandril/ec/JsonReader.h"
#include "tests/quandril/support/VectorFolder.h"

#include <openssl/aes.h>
#include <openssl/rand.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> hex(const std::string& s) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        out.push_back(uint8_t(std::strtoul(s.substr(i, 2).c_str(), nullptr, 16)));
    return out;
}

// False when the file is absent; a file that does not parse fails the test.
bool readVectors(const char* name, JsonValue& root) {
    const std::string file = vectors::path(std::string("wycheproof/") + name);
    if (file.empty())
        return false;
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(JsonReader(text.str()).parse(root)) << file << " does not parse";
    return true;
}

TEST(KeyWrapTest, WycheproofAesWrap) {
    JsonValue root;
    if (!readVectors("aes_wrap_test.json", root))
        QX_VECTORS_MISSING() << "wycheproof/aes_wrap_test.json";
    int checked = 0;
    for (const JsonValue& group : root["testGroups"].items) {
        for (const JsonValue& t : group["tests"].items) {
            const int id = int(t["tcId"].number);
            const std::vector<uint8_t> key = hex(t["key"].text);
            const std::vector<uint8_t> msg = hex(t["msg"].text);
            const std::vector<uint8_t> ct = hex(t["ct"].text);
            const bool valid = t["result"].text != "invalid";
            AES_KEY enc, dec;
            ASSERT_EQ(AES_set_encrypt_key(key.data(), int(key.size() * 8), &enc), 0) << id;
            ASSERT_EQ(AES_set_decrypt_key(key.data(), int(key.size() * 8), &dec), 0) << id;
            std::vector<uint8_t> out(ct.size() + 16, 0);
            const bool unwrapped = kmm_aesUnwrap(&dec, ct.data(), uint32_t(ct.size()), out.data());
            if (valid) {
                EXPECT_TRUE(unwrapped) << "tcId " << id;
                EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + msg.size()), msg) << "tcId " << id;
                std::vector<uint8_t> wrapped(msg.size() + 8);
                EXPECT_TRUE(kmm_aesWrap(&enc, msg.data(), uint32_t(msg.size()), wrapped.data()))
                    << "tcId " << id;
                EXPECT_EQ(wrapped, ct) << "tcId " << id;
            } else {
                EXPECT_FALSE(unwrapped) << "tcId " << id;
                if (msg.size() % 8 != 0 || msg.empty()) {
                    std::vector<uint8_t> wrapped(msg.size() + 8);
                    EXPECT_FALSE(kmm_aesWrap(&enc, msg.data(), uint32_t(msg.size()), wrapped.data()))
                        << "tcId " << id;
                }
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 100);
}

// OpenSSL's own wrap serves inputs of 16 bytes and more; ours must agree with it there.
TEST(KeyWrapTest, AgreesWithOpenSslForTwoSemiblocksAndMore) {
    for (uint32_t length : {16u, 24u, 32u, 40u, 80u, 520u}) {
        for (int keyBits : {128, 192, 256}) {
            uint8_t key[32], plain[520], ours[528], theirs[528], back[520];
            ASSERT_EQ(RAND_bytes(key, sizeof(key)), 1);
            ASSERT_EQ(RAND_bytes(plain, sizeof(plain)), 1);
            AES_KEY enc, dec;
            AES_set_encrypt_key(key, keyBits, &enc);
            AES_set_decrypt_key(key, keyBits, &dec);
            ASSERT_TRUE(kmm_aesWrap(&enc, plain, length, ours)) << length;
            ASSERT_EQ(AES_wrap_key(&enc, nullptr, theirs, plain, length), int(length + 8)) << length;
            EXPECT_EQ(0, memcmp(ours, theirs, length + 8)) << length << " bytes, AES-" << keyBits;
            ASSERT_TRUE(kmm_aesUnwrap(&dec, theirs, length + 8, back)) << length;
            EXPECT_EQ(0, memcmp(back, plain, length)) << length;
            theirs[length] ^= 1;
            EXPECT_FALSE(kmm_aesUnwrap(&dec, theirs, length + 8, back)) << length;
            EXPECT_EQ(back[0], 0xcc);
        }
    }
}

TEST(KeyWrapTest, WrappedSizeRoundsUpToSemiblocksPlusIntegrityBlock) {
    const struct {
        uint32_t n, w;
    } rows[] = {{0, 8},   {1, 16},  {8, 16},  {9, 24},  {16, 24},
                {20, 32}, {24, 32}, {32, 40}, {72, 80}, {512, 520}};
    for (const auto& r : rows)
        EXPECT_EQ(kmm_wrappedSize(r.n), r.w) << r.n;
}

} // namespace
