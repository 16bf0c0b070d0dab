#include <gtest/gtest.h>

#include "transport/usb/io/SUSBResult.h"

namespace VantrelFramework {
namespace USBSDK {
namespace {

struct TranslationCase {
    uint32_t code;
    SUSBResult expected;
};

TEST(SUSBResultTest, TranslatesWindowsErrors) {
    const TranslationCase cases[] = {
        {2, SUSBResult::NO_ACCESS},        {3, SUSBResult::NO_ACCESS},    {5, SUSBResult::NO_ACCESS},
        {123, SUSBResult::NO_ACCESS},      {161, SUSBResult::NO_ACCESS},  {23, SUSBResult::DATA_ERROR},
        {31, SUSBResult::IO_FAILURE},      {995, SUSBResult::IO_FAILURE}, {170, SUSBResult::BUSY},
        {231, SUSBResult::BUSY},           {0, SUSBResult::UNKNOWN},      {1, SUSBResult::UNKNOWN},
        {6, SUSBResult::UNKNOWN},          {121, SUSBResult::UNKNOWN},    {997, SUSBResult::UNKNOWN},
        {0xFFFFFFFF, SUSBResult::UNKNOWN},
    };
    for (const TranslationCase& c : cases)
        EXPECT_EQ(translateWin32Error(c.code), c.expected) << "error " << c.code;
}

TEST(SUSBResultTest, ValuesAreTheLayersNumbers) {
    EXPECT_EQ(static_cast<uint32_t>(SUSBResult::SUCCESS), 0u);
    EXPECT_EQ(static_cast<uint32_t>(SUSBResult::TIMEOUT), 5u);
    EXPECT_EQ(static_cast<uint32_t>(SUSBResult::NO_ACCESS), 6u);
    EXPECT_EQ(static_cast<uint32_t>(SUSBResult::DATA_ERROR), 9u);
    EXPECT_EQ(static_cast<uint32_t>(SUSBResult::RESERVED_10), 10u);
}

} // namespace
} // namespace USBSDK
} // namespace VantrelFramework
