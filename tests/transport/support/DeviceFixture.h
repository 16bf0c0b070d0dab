#pragma once

// A device over a fake port, on the virtual clock, with every log line captured.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/log/SLogCapture.h"
#include "platform/clock/Clock.h"
#include "tests/transport/support/FakeDevicePort.h"
#include "transport/device/SDevice.h"

namespace VantrelFramework {
namespace Common {
namespace Testing {

class DeviceFixture : public ::testing::Test {
protected:
    DeviceFixture()
        : script(std::make_shared<FakePortScript>())
        , info(script) {}

    void SetUp() override {
        QxClock::setVirtualClock(true);
        QxClock::setTickCount(100000);
    }

    void openDevice() {
        ASSERT_EQ(device.open(info), SDeviceResult::SUCCESS);
        script->calls.clear();
        log.clear();
    }

    // Lines of the device channel without their line end.
    std::vector<std::string> deviceLines(const std::string& fragment = "") const {
        std::vector<std::string> result;
        for (std::string text : log.texts("VF_CMN_DEVICE")) {
            if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
                text.resize(text.size() - 2);
            if (fragment.empty() || text.find(fragment) != std::string::npos)
                result.push_back(text);
        }
        return result;
    }

    static std::vector<uint8_t> pattern(size_t n) {
        std::vector<uint8_t> bytes(n);
        for (size_t i = 0; i < n; ++i)
            bytes[i] = static_cast<uint8_t>(i * 7 + 3);
        return bytes;
    }

    SLogCapture log;
    std::shared_ptr<FakePortScript> script;
    FakeDeviceInfo info;
    SDevice device;
};

} // namespace Testing
} // namespace Common
} // namespace VantrelFramework
