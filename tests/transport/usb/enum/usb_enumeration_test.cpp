#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/diag/Diagnostics.h"
#include "tests/transport/usb/support/UsbMachineFixture.h"
#include "transport/usb/enum/SUSBHostController.h"

namespace VantrelFramework {
namespace USBSDK {
namespace {

using QxUsb::FakeUsbDevice;
using QxUsb::UsbRegistryValue;
using Testing::UsbMachineFixture;

class UsbEnumerationTest : public UsbMachineFixture {
protected:
    uint32_t walkAll(std::vector<SUSBDeviceHandle>& devices) {
        std::vector<SUSBHostController> hubs;
        uint32_t result = SUSBHostController::GetUSBHostControllers(hubs);
        if (result != 0)
            return result;
        for (const SUSBHostController& hub : hubs)
            if ((result = hub.getUSBDevices(devices)) != 0)
                return result;
        return 0;
    }

    static std::string systemText(uint32_t code) { return getSystemErrorText(code).cString(); }
};

UsbRegistryValue value(const std::string& name, uint32_t type, std::vector<uint8_t> data,
                       uint32_t moreData = 0) {
    UsbRegistryValue v;
    v.name = name;
    v.type = type;
    v.data = std::move(data);
    v.moreDataAnswers = moreData;
    return v;
}

std::string propertyText(const SUSBPropertyMap& map) {
    std::string out;
    for (const auto& entry : map) {
        out += entry.first.cString();
        out += "=" + std::to_string(entry.second.kind) + ":";
        out += entry.second.kind == SUSBPropertyValue::TEXT ? std::string(entry.second.text.cString())
                                                            : std::to_string(entry.second.number);
        out += ";";
    }
    return out;
}

TEST_F(UsbEnumerationTest, WalkListsPrinterDevicesOfEveryHubInPortOrder) {
    int first = machine.addHub(4);
    int second = machine.addHub(2);
    FakeUsbDevice& a =
        machine.attach(first, 1, FakeUsbDevice::printer(0x1111, 0x2222, u"Maker", u"Scanner", u"SN1"));
    FakeUsbDevice hubDevice = FakeUsbDevice::printer(0x0001, 0x0002);
    hubDevice.isHub = true;
    machine.attach(first, 2, hubDevice);
    FakeUsbDevice unlisted = FakeUsbDevice::printer(0x3333, 0x4444);
    unlisted.nodeListed = false;
    FakeUsbDevice& lost = machine.attach(first, 4, unlisted);
    FakeUsbDevice composite = FakeUsbDevice::printer(0x5555, 0x6666, u"Other", u"Combo", u"C7");
    composite.printerOnChild = true;
    composite.bNumConfigurations = 2;
    FakeUsbDevice& c = machine.attach(second, 1, composite);
    FakeUsbDevice noPrinter = FakeUsbDevice::printer(0x7777, 0x8888);
    noPrinter.hasPrinter = false;
    FakeUsbDevice& plain = machine.attach(second, 2, noPrinter);

    std::vector<SUSBHostController> hubs;
    ASSERT_EQ(SUSBHostController::GetUSBHostControllers(hubs), 0u);
    ASSERT_EQ(hubs.size(), 2u);
    EXPECT_EQ(text(hubs[0].devicePath()), machine.hub(first).path);
    EXPECT_EQ(text(hubs[1].devicePath()), machine.hub(second).path);

    std::vector<SUSBDeviceHandle> devices;
    ASSERT_EQ(hubs[0].getUSBDevices(devices), 0u);
    ASSERT_EQ(hubs[1].getUSBDevices(devices), 0u);
    ASSERT_EQ(devices.size(), 2u);

    EXPECT_TRUE(devices[0].isValid());
    EXPECT_EQ(devices[0].descriptor().idVendor, 0x1111);
    EXPECT_EQ(devices[0].descriptor().idProduct, 0x2222);
    EXPECT_EQ(text(devices[0].descriptor().serialNumber), "SN1");
    EXPECT_EQ(text(devices[0].descriptor().product), "Scanner");
    EXPECT_EQ(text(devices[0].descriptor().manufacturer), "Maker");
    EXPECT_EQ(devices[0].descriptor().bNumConfigurations, 1u);
    EXPECT_EQ(text(devices[0].devicePath()), a.printerPath);
    // The id keeps its two length bytes; the leading zero byte shows as "*".
    std::string id = "MFG:Maker;MDL:Scanner;CLS:SCANNER;";
    EXPECT_EQ(text(devices[0].deviceId()), "*" + std::string(1, static_cast<char>(id.size() + 2)) + id);
    EXPECT_EQ(propertyText(devices[0].miscInfo()), "Base Name=2:USB;Port Number=0:1;");

    EXPECT_EQ(text(devices[1].devicePath()), c.printerPath);
    EXPECT_EQ(devices[1].descriptor().idVendor, 0x5555);
    EXPECT_EQ(text(devices[1].descriptor().product), "Combo");
    EXPECT_EQ(devices[1].descriptor().bNumConfigurations, 2u);

    // The hub on port 2 and the empty port 3 are not asked for strings or driver keys.
    std::vector<uint32_t> asked;
    for (const QxUsb::FakeIoRecord& record : ioctls(IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME))
        if (record.path == machine.hub(first).path)
            asked.push_back(record.port);
    EXPECT_EQ(asked, (std::vector<uint32_t>{1, 4}));
    std::vector<std::string> expected = {
        "[ERROR] USB GetDeviceInstanceId: driver key name '" + lost.driverKey + "' not found",
        "[ERROR] USB GetChildDevicePath: device instance id '" + plain.instanceId + "' not found",
    };
    EXPECT_EQ(lines(), expected);
    expectNothingLeftOpen();
}

struct DeviceCase {
    const char* id;
    std::function<void(FakeUsbDevice&)> setUp;
    bool listed;
    std::string serial, product, manufacturer;
    // Empty: not checked; "-" for an empty id.
    std::string deviceId;
    std::string properties;            // not checked when empty
    std::vector<std::string> logLines; // "%path%" and "%sys:N%" are filled in
};

std::string fill(std::string line, const FakeUsbDevice& device) {
    size_t at;
    while ((at = line.find("%path%")) != std::string::npos)
        line.replace(at, 6, device.printerPath);
    while ((at = line.find("%sys:")) != std::string::npos) {
        size_t end = line.find('%', at + 1);
        uint32_t code = static_cast<uint32_t>(std::stoul(line.substr(at + 5, end - at - 5)));
        line.replace(at, end - at + 1, getSystemErrorText(code).cString());
    }
    return line;
}

const char* kSz = "Base Name=2:USB;";
const char* kDword = "Port Number=0:1;";

const DeviceCase kDeviceCases[] = {
    DeviceCase{"no serial string",
               [](FakeUsbDevice& d) { d.iSerialNumber = 0; },
               true,
               "",
               "Scanner",
               "Maker",
               "",
               "",
               {}},
    DeviceCase{"a string request fails",
               [](FakeUsbDevice& d) { d.failingStrings = {2}; },
               true,
               "SN0001",
               "",
               "Maker",
               "",
               "",
               {"[INFO] USB GetStringDescriptor: failed to get string descriptor, error 0x1F : %sys:31%"}},
    DeviceCase{"string text bounded by the descriptor length",
               [](FakeUsbDevice& d) { d.rawStrings[2] = {6, 3, 'A', 0, 'B', 0, 'C', 0, 'D', 0}; },
               true,
               "SN0001",
               "AB",
               "Maker",
               "",
               "",
               {}},
    DeviceCase{"string descriptor shorter than its head",
               [](FakeUsbDevice& d) { d.rawStrings[2] = {1}; },
               true,
               "SN0001",
               "",
               "Maker",
               "",
               "",
               {}},
    DeviceCase{
        "not connected", [](FakeUsbDevice& d) { d.connectionStatus = 0; }, false, "", "", "", "", "", {}},
    DeviceCase{"driver key request fails",
               [](FakeUsbDevice& d) { d.driverKeyFails = true; },
               false,
               "",
               "",
               "",
               "",
               "",
               {"[INFO] USB GetPortDriverName: failed to get node driver name"}},
    DeviceCase{"printer on a child node",
               [](FakeUsbDevice& d) { d.printerOnChild = true; },
               true,
               "SN0001",
               "Scanner",
               "Maker",
               "",
               std::string(kSz) + kDword,
               {}},
    DeviceCase{"no device-id answer",
               [](FakeUsbDevice& d) { d.idAnswers.clear(); },
               true,
               "SN0001",
               "Scanner",
               "Maker",
               "-",
               "",
               {}},
    DeviceCase{"id from the third request",
               [](FakeUsbDevice& d) {
                   d.idAnswers.clear();
                   d.idAnswers[IOCTL_USBPRINT_GET_1284_ID_ALT] = {'A', 'B', 'C'};
               },
               true,
               "SN0001",
               "Scanner",
               "Maker",
               "ABC",
               "",
               {}},
    DeviceCase{"device file does not open",
               [](FakeUsbDevice& d) { d.openError = 5; },
               true,
               "SN0001",
               "Scanner",
               "Maker",
               "-",
               "",
               {"[ERROR] USB GetDeviceId: can't create device file '%path%', error 0x5 : %sys:5%"}},
    DeviceCase{"big-endian dword and qword",
               [](FakeUsbDevice& d) {
                   d.registryValues = {value("Port Number", 5, {0, 0, 1, 2}),
                                       value("Base Name", REG_QWORD, {1, 0, 0, 0, 1, 0, 0, 0})};
               },
               true,
               "SN0001",
               "Scanner",
               "Maker",
               "",
               "Base Name=1:4294967297;Port Number=0:258;",
               {}},
    DeviceCase{"byte block left out without a message",
               [](FakeUsbDevice& d) {
                   d.registryValues = {value("Port Number", REG_BINARY, {1, 2}),
                                       value("Base Name", REG_SZ, {'U', 'S', 'B', 0})};
               },
               true,
               "SN0001",
               "Scanner",
               "Maker",
               "",
               kSz,
               {}},
    DeviceCase{"text without its terminator is bounded by its size",
               [](FakeUsbDevice& d) {
                   d.registryValues = {value("Port Number", REG_DWORD, {1, 0, 0, 0}),
                                       value("Base Name", REG_EXPAND_SZ, {'L', 'P', 'T'})};
               },
               true,
               "SN0001",
               "Scanner",
               "Maker",
               "",
               "Base Name=2:LPT;Port Number=0:1;",
               {}},
    DeviceCase{"value grows once, read on the second try",
               [](FakeUsbDevice& d) { d.registryValues[1].moreDataAnswers = 1; },
               true,
               "SN0001",
               "Scanner",
               "Maker",
               "",
               std::string(kSz) + kDword,
               {}},
    DeviceCase{"value keeps growing",
               [](FakeUsbDevice& d) { d.registryValues[0].moreDataAnswers = 3; },
               true,
               "SN0001",
               "Scanner",
               "Maker",
               "",
               kSz,
               {"[ERROR] USB AddMiscInfoEntry(Port Number): can't get value after 3 tries, giving up"}},
    DeviceCase{"value missing",
               [](FakeUsbDevice& d) { d.registryValues.resize(1); },
               true,
               "SN0001",
               "Scanner",
               "Maker",
               "",
               kDword,
               {"[ERROR] USB AddMiscInfoEntry(Base Name): RegQueryValueEx error 2"}},
    DeviceCase{"interface key does not open",
               [](FakeUsbDevice& d) { d.registryKeyOpens = false; },
               true,
               "SN0001",
               "Scanner",
               "Maker",
               "",
               "",
               {"[ERROR] USB FillMiscInfoMap: SetupDiOpenDeviceInterfaceRegKey error 0x2: %sys:2%"}}};

TEST_F(UsbEnumerationTest, OneDeviceOnOnePort) {
    for (const DeviceCase& c : kDeviceCases) {
        SCOPED_TRACE(c.id);
        log.clear();
        QxUsb::FakeUsbMachine local;
        int hub = local.addHub(1);
        FakeUsbDevice device = FakeUsbDevice::printer(0x1234, 0x5678);
        c.setUp(device);
        FakeUsbDevice& attached = local.attach(hub, 1, device);

        std::vector<SUSBDeviceHandle> devices;
        ASSERT_EQ(walkAll(devices), 0u);
        ASSERT_EQ(devices.size(), c.listed ? 1u : 0u);
        std::vector<std::string> expected;
        for (const std::string& line : c.logLines)
            expected.push_back(fill(line, attached));
        EXPECT_EQ(lines(), expected);
        EXPECT_EQ(local.openFiles(), 0u);
        EXPECT_EQ(qxLiveObjectCount(), objectsBefore);
        if (!c.listed)
            continue;
        const SUSBDeviceHandle& found = devices[0];
        EXPECT_EQ(text(found.descriptor().serialNumber), c.serial);
        EXPECT_EQ(text(found.descriptor().product), c.product);
        EXPECT_EQ(text(found.descriptor().manufacturer), c.manufacturer);
        if (!c.deviceId.empty()) {
            EXPECT_EQ(text(found.deviceId()), c.deviceId == "-" ? "" : c.deviceId);
        }
        if (!c.properties.empty()) {
            EXPECT_EQ(propertyText(found.miscInfo()), c.properties);
        }
    }
}

TEST_F(UsbEnumerationTest, DeviceIdSizeAnswerSetsTheRequestSize) {
    struct Row {
        const char* id;
        bool hasSize;
        uint32_t size;
        uint32_t asked;
    } rows[] = {{"no size answer", false, 0, 255},
                {"size kept", true, 40, 40},
                {"size capped", true, 0x12345, 0xFFFF}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        QxUsb::FakeUsbMachine local;
        int hub = local.addHub(1);
        FakeUsbDevice device = FakeUsbDevice::printer(1, 2);
        device.hasIdSize = row.hasSize;
        device.idSize = row.size;
        local.attach(hub, 1, device);
        std::vector<SUSBDeviceHandle> devices;
        ASSERT_EQ(walkAll(devices), 0u);
        ASSERT_EQ(devices.size(), 1u);
        bool seen = false;
        for (const QxUsb::FakeIoRecord& record : local.records)
            if (record.kind == QxUsb::FakeIoRecord::Kind::Ioctl && record.code == IOCTL_PAR_QUERY_DEVICE_ID) {
                EXPECT_EQ(record.size, row.asked);
                seen = true;
            }
        EXPECT_TRUE(seen);
    }
}

TEST_F(UsbEnumerationTest, StringRequestsAskIndexesOfTheDescriptorInOrder) {
    int hub = machine.addHub(1);
    FakeUsbDevice device = FakeUsbDevice::printer(1, 2);
    device.iSerialNumber = 0;
    device.iManufacturer = 7;
    device.strings[7] = u"Seven";
    machine.attach(hub, 1, device);
    std::vector<SUSBDeviceHandle> devices;
    ASSERT_EQ(walkAll(devices), 0u);
    std::vector<QxUsb::FakeIoRecord> asked = ioctls(IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].setupValue, 0x0302);
    EXPECT_EQ(asked[1].setupValue, 0x0307);
    // Connection index, then wValue, wIndex 0 and wLength 1028, little-endian, in 1040 bytes.
    ASSERT_EQ(asked[0].input.size(), 1040u);
    EXPECT_EQ(std::vector<uint8_t>(asked[0].input.begin(), asked[0].input.begin() + 12),
              (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 2, 3, 0, 0, 4, 4}));
    EXPECT_EQ(text(devices[0].descriptor().manufacturer), "Seven");
}

TEST_F(UsbEnumerationTest, OlderConnectionRequestServesEveryPort) {
    int hub = machine.addHub(2);
    machine.hub(hub).onlyOldConnectionInfo = true;
    machine.attach(hub, 1, FakeUsbDevice::printer(1, 2));
    std::vector<SUSBDeviceHandle> devices;
    ASSERT_EQ(walkAll(devices), 0u);
    EXPECT_EQ(devices.size(), 1u);
    const std::string fallback =
        "[INFO] USB GetPortConnectionInfo: failed to get node connection information, try to "
        "use supporting for Win2000";
    EXPECT_EQ(lines(), (std::vector<std::string>{fallback, fallback}));
}

TEST_F(UsbEnumerationTest, FailuresOfTheWalkAndTheirLines) {
    const std::string fallback =
        "[INFO] USB GetPortConnectionInfo: failed to get node connection information, try to "
        "use supporting for Win2000";
    struct Row {
        const char* id;
        std::function<void(QxUsb::FakeUsbMachine&, int)> setUp;
        uint32_t result;
        std::vector<std::string> lines;
    } rows[] = {
        {"hubs not listed",
         [](QxUsb::FakeUsbMachine& m, int) { m.hubListError = 5; },
         1,
         {"[ERROR] SUSBHostController::GetUSBHostControllers: SetupDiGetClassDevs failed with error 0x5: "
          "%sys:5%"}},
        {"hub detail size fails",
         [](QxUsb::FakeUsbMachine& m, int h) { m.hub(h).detailSizeError = 87; },
         1,
         {"[ERROR] SUSBHostController::GetUSBHostControllers: can't get device info length"}},
        {"hub detail fails",
         [](QxUsb::FakeUsbMachine& m, int h) { m.hub(h).detailError = 87; },
         1,
         {"[ERROR] SUSBHostController::GetUSBHostControllers: can't get device info"}},
        {"hub does not open",
         [](QxUsb::FakeUsbMachine& m, int h) { m.hub(h).openError = 5; },
         1,
         {"[ERROR] SUSBHostController::getUSBDevices: can't create hub file '%hub%', error 0x5 : %sys:5%"}},
        {"node information fails",
         [](QxUsb::FakeUsbMachine& m, int h) { m.hub(h).nodeInfoFails = true; },
         1,
         {"[ERROR] SUSBHostController::getUSBDevices: error obtaining node info for file '%hub%', error 0x1F "
          ": "
          "%sys:31%"}},
        {"both connection requests fail",
         [](QxUsb::FakeUsbMachine& m, int h) { m.hub(h).failingPorts = {1}; },
         0,
         {fallback, "[INFO] USB GetPortConnectionInfo: failed to get node connection information"}},
        {"devices not listed",
         [](QxUsb::FakeUsbMachine& m, int) { m.allClassesError = 8; },
         0,
         {"[ERROR] USB GetDeviceInstanceId: device classes enumeration error 0x8: %sys:8%"}},
        {"instance id too long for its buffer",
         [](QxUsb::FakeUsbMachine& m, int h) { m.device(h, 1).instanceId = std::string(5000, 'I'); },
         0,
         {"[ERROR] USB GetDeviceInstanceId: device instance id retrieval error 0x7A: %sys:122%"}},
        {"printers not listed",
         [](QxUsb::FakeUsbMachine& m, int) { m.printerListError = 8; },
         0,
         {"[ERROR] USB GetChildDevicePath: device interfaces enumeration error 0x8: %sys:8%"}},
        {"printer path too long for its buffer",
         [](QxUsb::FakeUsbMachine& m, int h) {
             m.device(h, 1).printerPath = "\\\\?\\" + std::string(5000, 'p');
         },
         0,
         {"[ERROR] USB GetChildDevicePath: device interface detail retrieval error 0x7A: %sys:122%"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        log.clear();
        QxUsb::FakeUsbMachine local;
        int hub = local.addHub(1);
        local.attach(hub, 1, FakeUsbDevice::printer(1, 2));
        row.setUp(local, hub);
        std::vector<SUSBDeviceHandle> devices;
        EXPECT_EQ(walkAll(devices), row.result);
        EXPECT_TRUE(devices.empty());
        std::vector<std::string> expected;
        QxUsb::FakeUsbDevice dummy;
        for (std::string line : row.lines) {
            size_t at = line.find("%hub%");
            if (at != std::string::npos)
                line.replace(at, 5, local.hub(hub).path);
            expected.push_back(fill(line, dummy));
        }
        EXPECT_EQ(lines(), expected);
        EXPECT_EQ(local.openFiles(), 0u);
        EXPECT_EQ(qxLiveObjectCount(), objectsBefore);
    }
}

TEST_F(UsbEnumerationTest, HandlesShareOneRecordAndResetKeepsProperties) {
    int hub = machine.addHub(1);
    machine.attach(hub, 1, FakeUsbDevice::printer(1, 2));
    std::vector<SUSBDeviceHandle> devices;
    ASSERT_EQ(walkAll(devices), 0u);
    ASSERT_EQ(devices.size(), 1u);
    SUSBDeviceHandle copy = devices[0];
    copy.reset();
    EXPECT_FALSE(devices[0].isValid());
    EXPECT_FALSE(devices[0].hasPath());
    EXPECT_EQ(text(devices[0].deviceId()), "");
    EXPECT_EQ(devices[0].descriptor().idVendor, 0);
    EXPECT_EQ(devices[0].miscInfo().size(), 2u);

    SUSBDeviceHandle fresh;
    EXPECT_TRUE(static_cast<bool>(fresh.record()));
    EXPECT_FALSE(fresh.isValid());
    EXPECT_FALSE(fresh.hasPath());

    SUSBDeviceHandle none{SSP<Inner::SUSBDeviceInfoImpl>()};
    EXPECT_EQ(&none.descriptor(), &emptyDescriptorInfo);
    EXPECT_EQ(&none.devicePath(), &emptyUSBString);
    EXPECT_EQ(&none.deviceId(), &emptyUSBString);
    EXPECT_EQ(&none.miscInfo(), &emptyPropertyMap);
    EXPECT_FALSE(none.isValid());
    EXPECT_FALSE(none.hasPath());
    none.reset();
}

TEST_F(UsbEnumerationTest, PropertyInsertKeepsTheFirstEntryAndNamesCompareWithCase) {
    SUSBPropertyMap map;
    map.insert(std::make_pair(SString("Base Name"), SUSBPropertyValue::textValue(SString("first"))));
    map.insert(std::make_pair(SString("Base Name"), SUSBPropertyValue::textValue(SString("second"))));
    map.insert(std::make_pair(SString("base name"), SUSBPropertyValue::number32(3)));
    EXPECT_EQ(propertyText(map), "Base Name=2:first;base name=0:3;");
}

} // namespace
} // namespace USBSDK
} // namespace VantrelFramework
