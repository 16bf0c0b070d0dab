#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/usb/LinuxUsbMachine.h"
#include "tests/transport/usb/support/UsbMachineFixture.h"
#include "transport/usb/finder/SUSBDeviceFinder.h"

namespace VantrelFramework {
namespace USBSDK {
namespace {

// A small sysfs tree in a temporary folder: root hub usb1 with a printer on port 1 and an
// external hub on port 2, which holds a printer on port 3 and a device of another class on 4.
class UsbLinuxSysfsTest : public Testing::UsbMachineFixture {
protected:
    void SetUp() override {
        UsbMachineFixture::SetUp();
        char pattern[] = "/tmp/qx-usb-sysfs-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        top = pattern;
        root = top + "/devices";
        dev = top + "/dev";
        mkdir(root.c_str(), 0700);
        mkdir(dev.c_str(), 0700);
        device("usb1",
               {{"idVendor", "1d6b"}, {"idProduct", "0002"}, {"bDeviceClass", "09"}, {"maxchild", "2"}});
        device("1-1", {{"idVendor", "04a9"},
                       {"idProduct", "1234"},
                       {"bDeviceClass", "00"},
                       {"manufacturer", "Maker"},
                       {"product", "Scanner 5"},
                       {"serial", "ABC123"},
                       {"bNumConfigurations", "1"}});
        device("1-1:1.0", {{"bInterfaceClass", "07"}});
        mkdir((root + "/1-1:1.0/usbmisc").c_str(), 0700);
        mkdir((root + "/1-1:1.0/usbmisc/lp3").c_str(), 0700);
        device("1-2",
               {{"idVendor", "05e3"}, {"idProduct", "0608"}, {"bDeviceClass", "09"}, {"maxchild", "4"}});
        device("1-2.3",
               {{"idVendor", "0abc"}, {"idProduct", "0001"}, {"bDeviceClass", "00"}, {"product", "Inner"}});
        // Its descriptor names only a product string, at index 1, and two configurations.
        std::vector<uint8_t> descriptor = {18, 1, 0, 2, 0, 0, 0, 64, 0xBC, 0x0A, 1, 0, 0, 1, 0, 1, 0, 2};
        write("1-2.3/descriptors", std::string(descriptor.begin(), descriptor.end()));
        device("1-2.3:1.0", {{"bInterfaceClass", "07"}});
        mkdir((root + "/1-2.3:1.0/usbmisc").c_str(), 0700);
        mkdir((root + "/1-2.3:1.0/usbmisc/lp0").c_str(), 0700);
        device("1-2.4", {{"idVendor", "0def"}, {"idProduct", "0002"}, {"bDeviceClass", "00"}});
        device("1-2.4:1.0", {{"bInterfaceClass", "08"}});
    }

    void TearDown() override { std::system(("rm -rf '" + top + "'").c_str()); }

    void write(const std::string& file, const std::string& content) {
        std::ofstream out(root + "/" + file, std::ios::binary);
        out << content;
    }

    void device(const std::string& name, const std::vector<std::pair<std::string, std::string>>& attributes) {
        mkdir((root + "/" + name).c_str(), 0700);
        for (const auto& attribute : attributes)
            write(name + "/" + attribute.first, attribute.second + "\n");
    }

    std::string top, root, dev;
};

TEST_F(UsbLinuxSysfsTest, PrintersOfEveryHubAreFoundWithTheirDescriptorsAndStrings) {
    QxUsb::LinuxUsbMachine sysfsMachine(root, dev);
    QxUsb::UsbMachine* before = QxUsb::setMachine(&sysfsMachine);
    std::vector<SUSBDeviceHandle> devices;
    uint32_t result = SUSBDeviceFinder::findAll(devices);
    QxUsb::setMachine(before);
    ASSERT_EQ(result, 0u);
    ASSERT_EQ(devices.size(), 2u);

    // Hubs come in name order: 1-2 before usb1.
    EXPECT_EQ(text(devices[0].devicePath()), dev + "/lp0");
    EXPECT_EQ(devices[0].descriptor().idVendor, 0x0ABC);
    EXPECT_EQ(devices[0].descriptor().idProduct, 0x0001);
    EXPECT_EQ(text(devices[0].descriptor().product), "Inner");
    EXPECT_EQ(text(devices[0].descriptor().serialNumber), "");
    EXPECT_EQ(devices[0].descriptor().bNumConfigurations, 2u);

    EXPECT_EQ(text(devices[1].devicePath()), dev + "/lp3");
    EXPECT_EQ(devices[1].descriptor().idVendor, 0x04A9);
    EXPECT_EQ(devices[1].descriptor().idProduct, 0x1234);
    EXPECT_EQ(text(devices[1].descriptor().manufacturer), "Maker");
    EXPECT_EQ(text(devices[1].descriptor().product), "Scanner 5");
    EXPECT_EQ(text(devices[1].descriptor().serialNumber), "ABC123");
    ASSERT_EQ(devices[1].miscInfo().count(SString("Port Number")), 1u);
    EXPECT_EQ(devices[1].miscInfo().at(SString("Port Number")).number, 3u);
    EXPECT_EQ(text(devices[1].miscInfo().at(SString("Base Name")).text), "lp");
    // No character device in the temporary folder: the id stays empty.
    EXPECT_EQ(text(devices[1].deviceId()), "");
}

TEST_F(UsbLinuxSysfsTest, MissingTreeListsNoHubs) {
    QxUsb::LinuxUsbMachine sysfsMachine(top + "/absent", dev);
    QxUsb::UsbMachine* before = QxUsb::setMachine(&sysfsMachine);
    std::vector<SUSBDeviceHandle> devices;
    EXPECT_EQ(SUSBDeviceFinder::findAll(devices), 0u);
    QxUsb::setMachine(before);
    EXPECT_TRUE(devices.empty());
}

} // namespace
} // namespace USBSDK
} // namespace VantrelFramework
