#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/transport/usb/support/UsbMachineFixture.h"
#include "transport/usb/finder/SUSBDeviceFinder.h"

namespace VantrelFramework {
namespace USBSDK {
namespace {

using QxUsb::FakeUsbDevice;

// Two hubs: A and B on the first, C on the second.
class UsbFinderTest : public Testing::UsbMachineFixture {
protected:
    void SetUp() override {
        UsbMachineFixture::SetUp();
        first = machine.addHub(2);
        second = machine.addHub(1);
        machine.attach(first, 1, FakeUsbDevice::printer(0x1111, 0x2222, u"Maker", u"Scanner", u"SN1"));
        machine.attach(first, 2, FakeUsbDevice::printer(0x1111, 0x3333, u"Maker", u"Other", u"SN2"));
        machine.attach(second, 1, FakeUsbDevice::printer(0x4444, 0x2222, u"Else", u"Scanner", u"sn1"));
    }

    static std::string serials(const std::vector<SUSBDeviceHandle>& devices) {
        std::string out;
        for (const SUSBDeviceHandle& device : devices)
            out += std::string(device.descriptor().serialNumber.cString()) + ",";
        return out;
    }

    int first = 0;
    int second = 0;
};

// Hands on the first n devices, then stops the walk.
class StopAfter : public SUSBDeviceFinder::SFunctor {
public:
    explicit StopAfter(int n)
        : left(n) {}
    bool operator()(const SUSBDeviceHandle& device) override {
        seen.push_back(device);
        return --left > 0;
    }
    int left;
    std::vector<SUSBDeviceHandle> seen;
};

TEST_F(UsbFinderTest, FiltersMatchEveryCriterionExactly) {
    const std::string pathOfC = machine.device(second, 1).printerPath;
    struct Row {
        const char* id;
        uint16_t vendor, product;
        const char *serial, *productName, *manufacturer;
        std::string path;
        const char* expected;
    } rows[] = {
        {"no criteria", 0, 0, "", "", "", "", "SN1,SN2,sn1,"},
        {"vendor", 0x1111, 0, "", "", "", "", "SN1,SN2,"},
        {"product id", 0, 0x2222, "", "", "", "", "SN1,sn1,"},
        {"vendor and product id", 0x1111, 0x2222, "", "", "", "", "SN1,"},
        {"serial with its case", 0, 0, "SN1", "", "", "", "SN1,"},
        {"serial in another case", 0, 0, "Sn1", "", "", "", ""},
        {"product name", 0, 0, "", "Scanner", "", "", "SN1,sn1,"},
        {"manufacturer", 0, 0, "", "", "Else", "", "sn1,"},
        {"path", 0, 0, "", "", "", pathOfC, "sn1,"},
        {"path of no device", 0, 0, "", "", "", "\\\\?\\nothing", ""},
        {"criteria that exclude each other", 0x1111, 0, "", "", "Else", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        std::vector<SUSBDeviceHandle> devices(1);
        EXPECT_EQ(SUSBDeviceFinder::findAll(row.vendor, row.product, SString(row.serial),
                                            SString(row.productName), SString(row.manufacturer),
                                            SString(row.path.c_str()), devices),
                  0u);
        EXPECT_EQ(serials(devices), row.expected);

        // The filter over a caller's function object passes the same devices on.
        StopAfter all(100);
        EXPECT_EQ(SUSBDeviceFinder::find(row.vendor, row.product, SString(row.serial),
                                         SString(row.productName), SString(row.manufacturer),
                                         SString(row.path.c_str()), all),
                  0u);
        EXPECT_EQ(serials(all.seen), row.expected);
    }
}

TEST_F(UsbFinderTest, FindAllClearsTheListAndKeepsHubAndPortOrder) {
    std::vector<SUSBDeviceHandle> devices(3);
    EXPECT_EQ(SUSBDeviceFinder::findAll(devices), 0u);
    EXPECT_EQ(serials(devices), "SN1,SN2,sn1,");
    EXPECT_TRUE(devices[0].isValid());
    expectNothingLeftOpen();
}

TEST_F(UsbFinderTest, FunctionObjectThatStopsEndsTheSearch) {
    StopAfter one(1);
    EXPECT_EQ(SUSBDeviceFinder::find(one), 0u);
    EXPECT_EQ(serials(one.seen), "SN1,");
    EXPECT_FALSE(opened(machine.hub(second).path));

    // Through a filter the inner object alone decides: the first match stops it.
    StopAfter firstMatch(1);
    EXPECT_EQ(SUSBDeviceFinder::find(0, 0x2222, SString(), SString(), SString(), SString(), firstMatch), 0u);
    EXPECT_EQ(serials(firstMatch.seen), "SN1,");
}

TEST_F(UsbFinderTest, FailingHubEndsTheSearchWithWhatWasCollected) {
    machine.hub(second).openError = 5;
    std::vector<SUSBDeviceHandle> devices;
    EXPECT_EQ(SUSBDeviceFinder::findAll(devices), 1u);
    EXPECT_EQ(serials(devices), "SN1,SN2,");

    StopAfter all(100);
    EXPECT_EQ(SUSBDeviceFinder::find(0x1111, 0x2222, SString(), SString(), SString(), SString(), all), 1u);
    EXPECT_EQ(serials(all.seen), "SN1,");

    machine.hubListError = 5;
    EXPECT_EQ(SUSBDeviceFinder::findAll(devices), 1u);
    EXPECT_TRUE(devices.empty());
    expectNothingLeftOpen();
}

} // namespace
} // namespace USBSDK
} // namespace VantrelFramework
