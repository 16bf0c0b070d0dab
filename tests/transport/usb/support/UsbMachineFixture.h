#pragma once

// A fake USB machine with every log line captured, and the readers the hub-walk tests share.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/diag/Diagnostics.h"
#include "framework/log/SLogCapture.h"
#include "platform/handles/PlatformObject.h"
#include "platform/usb/FakeUsbMachine.h"
#include "transport/usb/enum/SUSBDeviceHandle.h"

namespace VantrelFramework {
namespace USBSDK {
namespace Testing {

class UsbMachineFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The log outputs open what they need on their first line; that is not the walk's.
        logPrint(getLogger("VF_USB_SDK"), "warm-up %ts", getSystemErrorText(2).cString());
        log.clear();
        objectsBefore = qxLiveObjectCount();
    }

    // Lines of a channel without their line end.
    std::vector<std::string> lines(const std::string& channel = "VF_USB_SDK") const {
        std::vector<std::string> result;
        for (std::string text : log.texts(channel)) {
            if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
                text.resize(text.size() - 2);
            result.push_back(text);
        }
        return result;
    }

    // Hub requests of one kind, in order.
    std::vector<QxUsb::FakeIoRecord> ioctls(uint32_t code) const {
        std::vector<QxUsb::FakeIoRecord> result;
        for (const QxUsb::FakeIoRecord& record : machine.records)
            if (record.kind == QxUsb::FakeIoRecord::Kind::Ioctl && record.code == code)
                result.push_back(record);
        return result;
    }

    bool opened(const std::string& path) const {
        for (const QxUsb::FakeIoRecord& record : machine.records)
            if (record.kind == QxUsb::FakeIoRecord::Kind::Open && record.path == path)
                return true;
        return false;
    }

    // Every set, key and file of the walk was closed.
    void expectNothingLeftOpen() const {
        EXPECT_EQ(machine.openFiles(), 0u);
        EXPECT_EQ(qxLiveObjectCount(), objectsBefore);
    }

    static std::string text(const SString& s) { return s.cString() ? s.cString() : ""; }

    SLogCapture log;
    QxUsb::FakeUsbMachine machine;
    unsigned objectsBefore = 0;
};

} // namespace Testing
} // namespace USBSDK
} // namespace VantrelFramework
