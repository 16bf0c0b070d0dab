// Runs a test body on each AES path: the processor's 256-bit and 128-bit AES instructions and the
// table code.
#pragma once

#include "quandril/block/aes/Aes.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace cipher_test {

enum class AesPath { wideInstructions, instructions, tableCode };

inline const char* aesPathText(AesPath path) {
    switch (path) {
    case AesPath::wideInstructions:
        return "WideAesInstructions";
    case AesPath::instructions:
        return "AesInstructions";
    default:
        return "TableCode";
    }
}

inline void PrintTo(AesPath path, std::ostream* os) {
    *os << aesPathText(path);
}

inline void useAesPath(AesPath path) {
    aes_forceTableCode(path == AesPath::tableCode);
    aes_forceNarrowInstructions(path == AesPath::instructions);
}

inline bool aesInstructionsPresent() {
    useAesPath(AesPath::wideInstructions);
    return aes_instructionsInUse();
}

class AesPathTest : public ::testing::TestWithParam<AesPath> {
protected:
    void SetUp() override {
        useAesPath(AesPath::wideInstructions);
        bool present = GetParam() == AesPath::wideInstructions ? aes_wideInstructionsInUse()
                       : GetParam() == AesPath::instructions   ? aes_instructionsInUse()
                                                               : true;
        if (!present) {
            useAesPath(AesPath::wideInstructions);
            GTEST_SKIP()
                << "this processor lacks these AES instructions; the other paths run in the other rows";
        }
        useAesPath(GetParam());
        ASSERT_EQ(GetParam() != AesPath::tableCode, aes_instructionsInUse());
        ASSERT_EQ(GetParam() == AesPath::wideInstructions, aes_wideInstructionsInUse());
    }
    void TearDown() override { useAesPath(AesPath::wideInstructions); }
};

inline std::string aesPathName(const ::testing::TestParamInfo<AesPath>& info) {
    return aesPathText(info.param);
}

} // namespace cipher_test

// Instantiates the AesPathTest suite `suite` on every path.
#define QX_AES_EVERY_PATH(suite)                                                                             \
    INSTANTIATE_TEST_SUITE_P(Paths, suite,                                                                   \
                             ::testing::Values(cipher_test::AesPath::wideInstructions,                       \
                                               cipher_test::AesPath::instructions,                           \
                                               cipher_test::AesPath::tableCode),                             \
                             cipher_test::aesPathName)
