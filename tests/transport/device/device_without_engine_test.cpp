#include <cstdint>
#include <new>

#include <gtest/gtest.h>

#include "tests/transport/support/FakeDevicePort.h"
#include "transport/device/SDevice.h"

namespace {
bool failNothrowNew = false;
}

// This program's nothrow allocation can be made to fail, so that a device is built without its
// engine.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (failNothrowNew)
        return nullptr;
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

namespace VantrelFramework {
namespace Common {
namespace Testing {
namespace {

TEST(DeviceWithoutEngine, AnswersUnknownFalseAndNull) {
    failNothrowNew = true;
    SDevice device;
    failNothrowNew = false;

    auto script = std::make_shared<FakePortScript>();
    FakeDeviceInfo info(script);
    EXPECT_EQ(device.open(info), SDeviceResult::UNKNOWN);
    EXPECT_EQ(script->portsCreated, 0);
    EXPECT_FALSE(device.isOpen());
    EXPECT_FALSE(device.close());
    EXPECT_FALSE(device.flush());

    uint8_t buffer[4] = {};
    uint32_t moved = 9;
    SDeviceBuffer entry = {buffer, 4};
    EXPECT_EQ(device.write(&entry, 1, moved, true), SDeviceResult::UNKNOWN);
    EXPECT_EQ(moved, 0u);
    EXPECT_EQ(device.read(buffer, 4, moved, true), SDeviceResult::UNKNOWN);
    EXPECT_EQ(device.readSome(buffer, 4, moved, true), SDeviceResult::UNKNOWN);
    EXPECT_EQ(device.execute(buffer, buffer, 4, 4, moved, true), SDeviceResult::UNKNOWN);
    EXPECT_EQ(device.requestOnEndpointZero(0, 0, 0, 0, buffer, 4, moved, 0, true), SDeviceResult::UNKNOWN);

    SString text;
    EXPECT_FALSE(device.getLocalIpAddress(text));
    uint8_t v4[4];
    EXPECT_FALSE(device.getLocalIpAddress(v4));
    uint8_t v6[16];
    EXPECT_FALSE(device.getLocalIpAddress(v6));

    EXPECT_EQ(device.setProgressCallback(nullptr), nullptr);
    EXPECT_EQ(device.progressCallback(), nullptr);
    uint32_t value = 0;
    EXPECT_FALSE(device.setReadTimeout(1));
    EXPECT_FALSE(device.readTimeout(value));
    EXPECT_FALSE(device.setDelayBeforeRetry(1));
    EXPECT_FALSE(device.delayBetweenWriteAndRead(value));
}

} // namespace
} // namespace Testing
} // namespace Common
} // namespace VantrelFramework
