#pragma once

// A printer on a fake USB machine, on the virtual clock, with every log line captured.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/log/SLogCapture.h"
#include "platform/clock/Clock.h"
#include "platform/usb/FakeUsbMachine.h"
#include "transport/usb/enum/SUSBDeviceHandle.h"

namespace VantrelFramework {
namespace USBSDK {
namespace Testing {

// A record as the hub walk builds it, for a path of the machine.
inline SUSBDeviceHandle foundDevice(const std::string& path) {
    SUSBDescriptorInfo descriptor(0x1234, 0x5678, SString("SN0001"), SString("Scanner"), SString("Maker"), 1);
    SSP<Inner::SUSBDeviceInfoImpl> record(
        new Inner::SUSBDeviceInfoImpl(SString(path.c_str()), descriptor, SString(), SUSBPropertyMap(), true));
    return SUSBDeviceHandle(record);
}

class UsbIoFixture : public ::testing::Test {
protected:
    void SetUp() override {
        QxClock::setVirtualClock(true);
        QxClock::setTickCount(100000);
        hub = machine.addHub();
        scanner = &machine.attach(hub, 1, QxUsb::FakeUsbDevice::printer(0x1234, 0x5678));
        path = scanner->printerPath;
    }

    std::vector<QxUsb::FakeIoRecord> recordsOf(QxUsb::FakeIoRecord::Kind kind) const {
        std::vector<QxUsb::FakeIoRecord> result;
        for (const QxUsb::FakeIoRecord& record : machine.records)
            if (record.kind == kind && record.path == path)
                result.push_back(record);
        return result;
    }

    // Lines of a channel without their line end.
    std::vector<std::string> lines(const std::string& channel) const {
        std::vector<std::string> result;
        for (std::string text : log.texts(channel)) {
            if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
                text.resize(text.size() - 2);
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
    QxUsb::FakeUsbMachine machine;
    int hub = 0;
    QxUsb::FakeUsbDevice* scanner = nullptr;
    std::string path;
};

} // namespace Testing
} // namespace USBSDK
} // namespace VantrelFramework
