// Allocation failures while the port opens. This program replaces the non-throwing operator
// new, which is what the port and the USB layer allocate with, so it runs alone.

#include <atomic>
#include <new>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "tests/transport/usb/io/UsbIoFixture.h"
#include "transport/descriptions/SUSBDeviceInfo.h"
#include "transport/usb/io/SUSBDevice.h"
#include "transport/usb/port/SUSBDevicePort.h"

namespace {
// 0: no failure; n: the n-th non-throwing allocation from now fails.
std::atomic<int> failAt{0};
} // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (failAt.load() > 0 && failAt.fetch_sub(1) == 1)
        return nullptr;
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

namespace VantrelFramework {
namespace Common {
namespace USB {
namespace {

class UsbPortAllocationTest : public USBSDK::Testing::UsbIoFixture {
protected:
    void TearDown() override { failAt = 0; }
};

TEST_F(UsbPortAllocationTest, EveryFailedAllocationFailsTheOpenAndLeavesNothingOpen) {
    USBSDK::SUSBDeviceHandle device = USBSDK::Testing::foundDevice(path);
    SUSBDeviceInfo info(0, 0, nullptr, nullptr, nullptr, nullptr, SUSBDeviceInfo::PipesAndEPZ, device);
    std::set<std::string> failureLines;
    bool opened = false;
    for (int n = 1; n <= 20 && !opened; ++n) {
        SCOPED_TRACE(n);
        SUSBDevicePort port(info, SUSBDeviceInfo::PipesAndEPZ, device);
        log.clear();
        failAt = n;
        SPortResult result = port.open();
        failAt = 0;
        if (result == SPortResult::SUCCESS) {
            opened = true;
            EXPECT_TRUE(port.isOpen());
            continue;
        }
        EXPECT_EQ(result, SPortResult::UNKNOWN);
        EXPECT_FALSE(port.isOpen());
        EXPECT_EQ(machine.openFiles(), 0u);
        ASSERT_FALSE(lines("VF_CMN_USB").empty());
        failureLines.insert(lines("VF_CMN_USB").back());
    }
    EXPECT_TRUE(opened) << "the open succeeds once no allocation of its own fails";
    EXPECT_EQ(failureLines, (std::set<std::string>{
                                "ERROR: SUSBDevicePort::open (can't allocate memory)",
                                "ERROR: SUSBDevicePort::open (didn't open device)",
                                "ERROR: SUSBDevicePort::open (didn't open EP0 port)",
                                "ERROR: SUSBDevicePort::open (didn't open pipes port)",
                            }));
}

TEST_F(UsbPortAllocationTest, FrontsWithoutImplementation) {
    USBSDK::SUSBDeviceHandle found = USBSDK::Testing::foundDevice(path);
    failAt = 1;
    USBSDK::SUSBDevice device(found);
    failAt = 0;
    EXPECT_EQ(device.open(), USBSDK::SUSBResult::UNKNOWN);
    EXPECT_FALSE(device.isOpen());
    EXPECT_FALSE(device.close());

    failAt = 1;
    USBSDK::SUSBDeviceControl control(device);
    failAt = 1;
    USBSDK::SUSBInterface pipes(device);
    failAt = 0;
    uint8_t buffer[4];
    uint16_t count16 = 0;
    uint32_t count = 0;
    EXPECT_EQ(control.open(), USBSDK::SUSBResult::UNKNOWN);
    EXPECT_FALSE(control.isOpen());
    control.close();
    EXPECT_EQ(control.controlTransfer(0xC1, 1, 0, 0, buffer, 4, 100, count16), USBSDK::SUSBResult::UNKNOWN);
    EXPECT_EQ(control.resetDevice(), USBSDK::SUSBResult::NOT_SUPPORTED);
    EXPECT_EQ(pipes.open(), USBSDK::SUSBResult::UNKNOWN);
    EXPECT_FALSE(pipes.isOpen());
    pipes.close();
    EXPECT_EQ(pipes.bulkRead(buffer, 4, 100, count), USBSDK::SUSBResult::UNKNOWN);
    EXPECT_EQ(pipes.bulkWrite(buffer, 4, 100, count), USBSDK::SUSBResult::UNKNOWN);
    EXPECT_EQ(pipes.abortPipe(1), USBSDK::SUSBResult::NOT_SUPPORTED);
}

} // namespace
} // namespace USB
} // namespace Common
} // namespace VantrelFramework
