// Runs a test body on each AES path: the processor's AES instructions and the table code.
#pragma once

#include "quandril/block/aes/Aes.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace cipher_test {

enum class AesPath { instructions, tableCode };

inline void PrintTo(AesPath path, std::ostream* os) {
    *os << (path == AesPath::instructions ? "AES instructions" : "table code");
}

inline bool aesInstructionsPresent() {
    aes_forceTableCode(false);
    return aes_instructionsInUse();
}

class AesPathTest : public ::testing::TestWithParam<AesPath> {
protected:
    void SetUp() override {
        if (GetParam() == AesPath::instructions && !aesInstructionsPresent()) {
            GTEST_SKIP() << "this processor has no AES instructions; the table code runs in the other half";
        }
        aes_forceTableCode(GetParam() == AesPath::tableCode);
        ASSERT_EQ(GetParam() == AesPath::instructions, aes_instructionsInUse());
    }
    void TearDown() override { aes_forceTableCode(false); }
};

inline std::string aesPathName(const ::testing::TestParamInfo<AesPath>& info) {
    return info.param == AesPath::instructions ? "AesInstructions" : "TableCode";
}

} // namespace cipher_test

// Instantiates the AesPathTest suite `suite` on both paths.
#define QX_AES_BOTH_PATHS(suite)                                                                             \
    INSTANTIATE_TEST_SUITE_P(                                                                                \
        Paths, suite,                                                                                        \
        ::testing::Values(cipher_test::AesPath::instructions, cipher_test::AesPath::tableCode),              \
        cipher_test::aesPathName)
