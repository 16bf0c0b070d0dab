#include "platform/bcrypt/BCrypt.h"

#include <gtest/gtest.h>
#include <vector>

TEST(BCryptGenRandom, FillsTheWholeBufferFromTheSystemSource) {
    std::vector<uint8_t> a(4096, 0), b(4096, 0);
    ASSERT_EQ(BCryptGenRandom(nullptr, a.data(), 4096, BCRYPT_USE_SYSTEM_PREFERRED_RNG), STATUS_SUCCESS);
    ASSERT_EQ(BCryptGenRandom(nullptr, b.data(), 4096, BCRYPT_USE_SYSTEM_PREFERRED_RNG), STATUS_SUCCESS);
    EXPECT_NE(a, b);
    // Not one 64-byte stretch left as it was.
    for (size_t at = 0; at < a.size(); at += 64)
        EXPECT_NE(std::vector<uint8_t>(a.begin() + at, a.begin() + at + 64), std::vector<uint8_t>(64, 0))
            << at;
    EXPECT_EQ(BCryptGenRandom(nullptr, nullptr, 0, BCRYPT_USE_SYSTEM_PREFERRED_RNG), STATUS_SUCCESS);
}

TEST(BCryptGenRandom, OnlyTheSystemPreferredGeneratorIsOffered) {
    uint8_t byte = 0;
    int algorithm = 0;
    EXPECT_EQ(BCryptGenRandom(nullptr, &byte, 1, 0), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(BCryptGenRandom(&algorithm, &byte, 1, BCRYPT_USE_SYSTEM_PREFERRED_RNG),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(BCryptGenRandom(nullptr, nullptr, 1, BCRYPT_USE_SYSTEM_PREFERRED_RNG),
              STATUS_INVALID_PARAMETER);
}
