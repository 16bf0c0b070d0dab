#include <gtest/gtest.h>

#include "transport/usb/port/SUSBDevicePort.h"

namespace VantrelFramework {
namespace Common {
namespace USB {
namespace {

using USBSDK::SUSBResult;

struct MappingCase {
    uint32_t usb;
    SPortResult atOpen;
    SPortResult inTransfer;
};

TEST(USBPortResultTest, MapsEveryLayerResultAtOpenAndInTransfers) {
    const MappingCase cases[] = {
        {0, SPortResult::SUCCESS, SPortResult::SUCCESS},
        {1, SPortResult::UNKNOWN, SPortResult::UNKNOWN},
        {2, SPortResult::MISUSE, SPortResult::MISUSE},
        {3, SPortResult::NOT_SUPPORTED, SPortResult::NOT_SUPPORTED},
        {4, SPortResult::ACCESS_ERROR, SPortResult::ACCESS_ERROR},
        {5, SPortResult::TIMEOUT, SPortResult::TIMEOUT},
        {6, SPortResult::ACCESS_ERROR, SPortResult::CORRUPTED},
        {7, SPortResult::IO_ERROR, SPortResult::IO_ERROR},
        {8, SPortResult::ACCESS_ERROR, SPortResult::ACCESS_ERROR},
        {9, SPortResult::IO_ERROR, SPortResult::CORRUPTED},
        {10, SPortResult::IO_ERROR, SPortResult::IO_ERROR},
        {11, SPortResult::UNKNOWN, SPortResult::UNKNOWN},
        {0xFFFFFFFF, SPortResult::UNKNOWN, SPortResult::UNKNOWN},
    };
    for (const MappingCase& c : cases) {
        SUSBResult usb = static_cast<SUSBResult>(c.usb);
        EXPECT_EQ(openResultOf(usb), c.atOpen) << "USB result " << c.usb;
        EXPECT_EQ(transferResultOf(usb), c.inTransfer) << "USB result " << c.usb;
    }
}

} // namespace
} // namespace USB
} // namespace Common
} // namespace VantrelFramework
