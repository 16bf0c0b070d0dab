#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "transport/port/SPortResult.h"

namespace VantrelFramework {
namespace Common {
namespace {

struct ResultRow {
    uint32_t value;
    const char* portName;
    const char* deviceName;
    uint32_t deviceResult;
    bool timeout;
};

const ResultRow kRows[] = {
    {0, "SUCCESS", "SUCCESS", 0, false},
    {1, "UNKNOWN", "UNKNOWN", 1, false},
    {2, "MISUSE", "MISUSE", 2, false},
    {3, "NOT_SUPPORTED", "NOT_SUPPORTED", 3, false},
    {4, "ACCESS_ERROR", "ACCESS_ERROR", 4, false},
    {5, "TIMEOUT", "TIMEOUT", 5, true},
    {6, "IO_ERROR", "IO_ERROR", 6, false},
    {7, "CORRUPTED", "CANCEL", 6, false},
    {8, "UNDEFINED", "UNDEFINED", 1, false},
    {0x7FFFFFFF, "UNDEFINED", "UNDEFINED", 1, false},
    {0xFFFFFFFF, "UNDEFINED", "UNDEFINED", 1, false},
};

TEST(PortResult, NamesMappingAndTimeout) {
    for (const ResultRow& row : kRows) {
        SCOPED_TRACE("value " + std::to_string(row.value));
        SPortResult port = static_cast<SPortResult>(row.value);
        EXPECT_STREQ(portResultName(port), row.portName);
        EXPECT_STREQ(deviceResultName(static_cast<SDeviceResult>(row.value)), row.deviceName);
        EXPECT_EQ(static_cast<uint32_t>(toDeviceResult(port)), row.deviceResult);
        EXPECT_EQ(isTimeout(port), row.timeout);
    }
}

} // namespace
} // namespace Common
} // namespace VantrelFramework
