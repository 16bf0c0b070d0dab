#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/diag/Diagnostics.h"
#include "tests/transport/usb/io/UsbIoFixture.h"
#include "transport/descriptions/SUSBDeviceInfo.h"
#include "transport/device/SDevice.h"
#include "transport/usb/finder/SUSBDeviceFinder.h"
#include "transport/usb/port/SPacketBasedUSBDevicePort.h"

namespace VantrelFramework {
namespace Common {
namespace USB {
namespace {

using QxUsb::FakeIoRecord;
using QxUsb::FakeIoStep;
using QxUsb::FakeUsbDevice;
using Kind = FakeIoStep::Kind;
using USBSDK::SUSBDeviceHandle;

const char* kOpened[] = {"SUSBDevicePort::open (searching for device)", "SUCCESS: SUSBDevicePort::open"};

class UsbPortTest : public USBSDK::Testing::UsbIoFixture {
protected:
    SUSBDeviceInfo description(uint32_t mode = SUSBDeviceInfo::PipesAndEPZ, uint16_t vid = 0x1234) const {
        return SUSBDeviceInfo(vid, 0x5678, "Scanner", nullptr, nullptr, nullptr, mode);
    }

    // The port as the description makes it, deleted through release.
    struct PortDeleter {
        void operator()(ISDevicePort* port) const {
            if (port != nullptr)
                port->release();
        }
    };
    using PortHolder = std::unique_ptr<ISDevicePort, PortDeleter>;

    PortHolder makePort(const SUSBDeviceInfo& info) {
        PortHolder port(info.createPort());
        EXPECT_NE(dynamic_cast<SPacketBasedUSBDevicePort*>(port.get()), nullptr);
        return port;
    }

    std::vector<std::string> portLines() const { return lines("VF_CMN_USB"); }
};

TEST_F(UsbPortTest, DescriptionMakesABufferedPortThatFindsTheOneMatchingDevice) {
    SUSBDeviceInfo info = description();
    PortHolder port = makePort(info);
    EXPECT_EQ(portLines(),
              std::vector<std::string>{"SUSBDevicePort::SUSBDevicePort - initialized port (PipesAndEPZ)"});
    log.clear();
    EXPECT_FALSE(port->isOpen());
    ASSERT_EQ(port->open(), SPortResult::SUCCESS);
    EXPECT_TRUE(port->isOpen());
    EXPECT_EQ(portLines(), std::vector<std::string>(std::begin(kOpened), std::end(kOpened)));
    EXPECT_EQ(machine.openFiles(), 1u);
    SPacketBasedUSBDevicePort* buffered = dynamic_cast<SPacketBasedUSBDevicePort*>(port.get());
    EXPECT_EQ(std::string(buffered->innerPort().currentDevice().devicePath().cString()), path);

    log.clear();
    EXPECT_EQ(port->open(), SPortResult::SUCCESS);
    EXPECT_EQ(portLines(), std::vector<std::string>{"SUCCESS: SUSBDevicePort::open (already open)"});
    EXPECT_TRUE(port->close());
    EXPECT_EQ(machine.openFiles(), 0u);
    log.clear();
    EXPECT_TRUE(port->close());
    EXPECT_EQ(portLines(), std::vector<std::string>{"SUCCESS: SUSBDevicePort::close (already close)"});

    // A device found by a search is searched for again; released while open, the wrapper
    // closes the port and the file goes with it.
    log.clear();
    ASSERT_EQ(port->open(), SPortResult::SUCCESS);
    EXPECT_EQ(portLines(), std::vector<std::string>(std::begin(kOpened), std::end(kOpened)));
    EXPECT_TRUE(port.release()->release());
    EXPECT_EQ(machine.openFiles(), 0u);
    // A port never opened goes back through the description alike.
    info.destroyPort(info.createPort());
}

TEST_F(UsbPortTest, ModeNamesInTheConstructorLine) {
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "OnlyPipes"}, {1, "OnlyEPZ"}, {2, "PipesAndEPZ"}, {3, "UNKNOWN!"}, {0xFFFFFFFF, "UNKNOWN!"}};
    for (const auto& c : cases) {
        log.clear();
        SUSBDevicePort port(description(c.first), c.first, SUSBDeviceHandle());
        EXPECT_EQ(portLines()[0],
                  std::string("SUSBDevicePort::SUSBDevicePort - initialized port (") + c.second + ")")
            << c.first;
    }
}

TEST_F(UsbPortTest, OpenFailures) {
    struct Case {
        const char* id;
        void (*arrange)(QxUsb::FakeUsbMachine& machine, int hub, FakeUsbDevice& scanner);
        uint32_t mode;
        SPortResult expected;
        const char* line; // the port's last line
    };
    const Case cases[] = {
        {"no device", [](QxUsb::FakeUsbMachine& m, int h, FakeUsbDevice&) { m.detach(h, 1); }, 2,
         SPortResult::ACCESS_ERROR, "ERROR: SUSBDevicePort::open (no device found)"},
        {"two devices",
         [](QxUsb::FakeUsbMachine& m, int h, FakeUsbDevice&) {
             m.attach(h, 2, FakeUsbDevice::printer(0x1234, 0x5678));
         },
         2, SPortResult::ACCESS_ERROR, "ERROR: SUSBDevicePort::open (too many devices found)"},
        {"hubs not listed", [](QxUsb::FakeUsbMachine& m, int, FakeUsbDevice&) { m.hubListError = 5; }, 2,
         SPortResult::UNKNOWN, "ERROR: SUSBDevicePort::open (cannot enumerate devices)"},
        {"access denied", [](QxUsb::FakeUsbMachine&, int, FakeUsbDevice& s) { s.openError = 5; }, 2,
         SPortResult::ACCESS_ERROR, "ERROR: SUSBDevicePort::open (didn't open device)"},
        {"busy", [](QxUsb::FakeUsbMachine&, int, FakeUsbDevice& s) { s.openError = 170; }, 2,
         SPortResult::ACCESS_ERROR, "ERROR: SUSBDevicePort::open (didn't open device)"},
        {"general failure", [](QxUsb::FakeUsbMachine&, int, FakeUsbDevice& s) { s.openError = 31; }, 2,
         SPortResult::IO_ERROR, "ERROR: SUSBDevicePort::open (didn't open device)"},
        {"crc", [](QxUsb::FakeUsbMachine&, int, FakeUsbDevice& s) { s.openError = 23; }, 0,
         SPortResult::IO_ERROR, "ERROR: SUSBDevicePort::open (didn't open device)"},
        {"unknown mode", [](QxUsb::FakeUsbMachine&, int, FakeUsbDevice&) {}, 3, SPortResult::UNKNOWN,
         "SUSBDevicePort::open (searching for device)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        QxUsb::FakeUsbMachine machine;
        int hub = machine.addHub();
        FakeUsbDevice& scanner = machine.attach(hub, 1, FakeUsbDevice::printer(0x1234, 0x5678));
        c.arrange(machine, hub, scanner);
        SUSBDeviceInfo info = description(c.mode);
        PortHolder port = makePort(info);
        log.clear();
        EXPECT_EQ(port->open(), c.expected);
        EXPECT_FALSE(port->isOpen());
        EXPECT_EQ(machine.openFiles(), 0u) << "what was made is deleted again";
        ASSERT_FALSE(portLines().empty());
        EXPECT_EQ(portLines().back(), c.line);
    }
}

TEST_F(UsbPortTest, PreselectedDeviceIsUsedUntilASetterEmptiesIt) {
    std::vector<SUSBDeviceHandle> found;
    ASSERT_EQ(USBSDK::SUSBDeviceFinder::findAll(found), 0u);
    ASSERT_EQ(found.size(), 1u);
    // A second scanner makes any search fail, so a search shows in the result.
    machine.attach(hub, 2, FakeUsbDevice::printer(0x1234, 0x5678));
    SUSBDeviceInfo info(0x1234, 0x5678, "Scanner", nullptr, nullptr, nullptr, SUSBDeviceInfo::PipesAndEPZ,
                        found[0]);
    PortHolder port = makePort(info);
    log.clear();
    ASSERT_EQ(port->open(), SPortResult::SUCCESS);
    EXPECT_EQ(portLines(), std::vector<std::string>{"SUCCESS: SUSBDevicePort::open"});
    EXPECT_TRUE(port->close());
    ASSERT_EQ(port->open(), SPortResult::SUCCESS) << "close keeps the preselected device";
    EXPECT_TRUE(port->close());

    info.setVid(0x1234); // the port's copy shares the record that this empties
    EXPECT_FALSE(found[0].isValid());
    log.clear();
    EXPECT_EQ(port->open(), SPortResult::ACCESS_ERROR);
    EXPECT_EQ(portLines().front(), "SUSBDevicePort::open (searching for device)");
    EXPECT_EQ(portLines().back(), "ERROR: SUSBDevicePort::open (too many devices found)");
}

TEST_F(UsbPortTest, PreselectedRecordWithoutPathIsNotOperable) {
    SUSBDeviceHandle pathless = USBSDK::Testing::foundDevice("");
    SUSBDeviceInfo info(0x1234, 0x5678, "Scanner", nullptr, nullptr, nullptr, SUSBDeviceInfo::PipesAndEPZ,
                        pathless);
    PortHolder port = makePort(info);
    log.clear();
    EXPECT_EQ(port->open(), SPortResult::ACCESS_ERROR);
    EXPECT_EQ(portLines(), std::vector<std::string>{"ERROR: SUSBDevicePort::open (device not operable)"});
}

TEST_F(UsbPortTest, SearchUsesEveryCriterionOfTheDescription) {
    FakeUsbDevice other = FakeUsbDevice::printer(0x1234, 0x5678, u"Maker", u"Scanner", u"SN0002");
    machine.attach(hub, 2, other);
    struct Case {
        const char* id;
        SUSBDeviceInfo info;
        SPortResult expected;
    };
    const Case cases[] = {
        {"serial", SUSBDeviceInfo(0, 0, nullptr, nullptr, "SN0002"), SPortResult::SUCCESS},
        {"serial in other case", SUSBDeviceInfo(0, 0, nullptr, nullptr, "sn0002"), SPortResult::ACCESS_ERROR},
        {"path", SUSBDeviceInfo(0, 0, nullptr, path.c_str()), SPortResult::SUCCESS},
        {"product", SUSBDeviceInfo(0, 0, "Scanner"), SPortResult::ACCESS_ERROR},
        {"manufacturer", SUSBDeviceInfo(0, 0, nullptr, nullptr, nullptr, "Other"), SPortResult::ACCESS_ERROR},
        {"vendor", SUSBDeviceInfo(0x1235, 0, nullptr), SPortResult::ACCESS_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        PortHolder port = makePort(c.info);
        EXPECT_EQ(port->open(), c.expected);
    }
}

class UsbPortTransferTest : public UsbPortTest {
protected:
    void openPort(uint32_t mode) {
        info.reset(new SUSBDeviceInfo(description(mode)));
        port = makePort(*info);
        ASSERT_EQ(port->open(), SPortResult::SUCCESS);
        machine.records.clear();
        log.clear();
    }

    std::unique_ptr<SUSBDeviceInfo> info;
    PortHolder port;
};

TEST_F(UsbPortTransferTest, HalvesThatTheModeDidNotOpenAreNotSupported) {
    uint8_t buffer[8] = {1, 2, 3};
    uint32_t count = 9;
    openPort(SUSBDeviceInfo::OnlyPipes);
    EXPECT_EQ(port->requestOnEndpointZero(0xC1, 0x99, 0x1234, 0x0056, buffer, 8, count, 100),
              SPortResult::NOT_SUPPORTED);
    EXPECT_EQ(portLines(),
              std::vector<std::string>{"SUSBDevicePort::requestOnEndpointZero send <c1 99 1234 0056> ..."});

    openPort(SUSBDeviceInfo::OnlyEPZ);
    EXPECT_EQ(port->write(buffer, 3, count, 100), SPortResult::NOT_SUPPORTED);
    EXPECT_EQ(port->read(buffer, 8, count, 100), SPortResult::NOT_SUPPORTED);
    EXPECT_EQ(portLines(), std::vector<std::string>{"SUSBDevicePort::write buffer: 3 bytes: 01 02 03..."});
    EXPECT_TRUE(machine.records.empty());

    EXPECT_TRUE(port->close());
    log.clear();
    EXPECT_EQ(port->write(buffer, 3, count, 100), SPortResult::MISUSE);
    EXPECT_EQ(port->read(buffer, 8, count, 100), SPortResult::MISUSE);
    EXPECT_EQ(port->requestOnEndpointZero(0xC1, 1, 0, 0, buffer, 8, count, 100), SPortResult::MISUSE);
    EXPECT_EQ(portLines().size(), 2u) << "the write dump and the request line only";
}

TEST_F(UsbPortTransferTest, EndpointZeroRequestDumpsWhatArrived) {
    openPort(SUSBDeviceInfo::PipesAndEPZ);
    scanner->io.push_back(FakeIoStep::control({0xAA, 0xBB, 0xCC}));
    uint8_t buffer[8] = {};
    uint32_t count = 0;
    EXPECT_EQ(port->requestOnEndpointZero(0xC1, 0x99, 0x1234, 0x0056, buffer, 8, count, 0),
              SPortResult::SUCCESS);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(portLines(), (std::vector<std::string>{
                               "SUSBDevicePort::requestOnEndpointZero send <c1 99 1234 0056> ...",
                               "SUSBDevicePort::requestOnEndpointZero recieved: 3 bytes: aa bb cc...",
                               "SUCCESS: SUSBDevicePort::requestOnEndpointZero",
                           }));
    std::vector<FakeIoRecord> ioctls = recordsOf(FakeIoRecord::Kind::Ioctl);
    ASSERT_EQ(ioctls.size(), 1u);
    EXPECT_EQ(ioctls[0].input, (std::vector<uint8_t>{0x99, 0x12, 0x34, 0x00, 0x56}));

    log.clear();
    EXPECT_EQ(port->requestOnEndpointZero(0x40, 0x01, 0, 0, buffer, 8, count, 0), SPortResult::CORRUPTED);
    EXPECT_EQ(portLines().back(), "ERROR: SUSBDevicePort::requestOnEndpointZero");
}

TEST_F(UsbPortTransferTest, TransferFailuresMapForTheEngine) {
    struct Case {
        const char* id;
        FakeIoStep step;
        SPortResult expected;
    };
    const Case cases[] = {
        {"not found", FakeIoStep::failing(Kind::Read, 2), SPortResult::CORRUPTED},
        {"crc", FakeIoStep::failing(Kind::Read, 23), SPortResult::CORRUPTED},
        {"gen failure", FakeIoStep::failing(Kind::Read, 31), SPortResult::IO_ERROR},
        {"busy", FakeIoStep::failing(Kind::Read, 170), SPortResult::ACCESS_ERROR},
        {"other", FakeIoStep::failing(Kind::Read, 87), SPortResult::UNKNOWN},
        {"stall", FakeIoStep::stalled(Kind::Read), SPortResult::TIMEOUT},
    };
    openPort(SUSBDeviceInfo::OnlyPipes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        log.clear();
        scanner->io.assign(1, c.step);
        uint8_t buffer[2048];
        uint32_t count = 9;
        EXPECT_EQ(port->read(buffer, 2048, count, 20), c.expected);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(portLines().back(), "ERROR: SUSBDevicePort::read 2048");

        log.clear();
        FakeIoStep writeStep = c.step;
        writeStep.kind = Kind::Write;
        scanner->io.assign(1, writeStep);
        EXPECT_EQ(port->write(buffer, 16, count, 20), c.expected);
        EXPECT_EQ(portLines().back(), "ERROR: SUSBDevicePort::write");
    }
}

TEST_F(UsbPortTransferTest, ReadsComeInPacketsAndTheRestWaits) {
    openPort(SUSBDeviceInfo::OnlyPipes);
    std::vector<uint8_t> packet = pattern(300);
    scanner->io.push_back(FakeIoStep::readBytes(packet));
    uint8_t buffer[4096];
    uint32_t count = 0;
    ASSERT_EQ(port->read(buffer, 255, count, 100), SPortResult::SUCCESS);
    EXPECT_EQ(count, 255u);
    ASSERT_EQ(port->read(buffer + 255, 1000, count, 100), SPortResult::SUCCESS);
    EXPECT_EQ(count, 45u);
    EXPECT_TRUE(std::equal(packet.begin(), packet.end(), buffer));
    std::vector<FakeIoRecord> reads = recordsOf(FakeIoRecord::Kind::Read);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].size, 1024u);
    EXPECT_EQ(portLines(), std::vector<std::string>{
                               "SUSBDevicePort::read buffer: " +
                               std::string(formatHexDump(packet.data(), 300, 200).cString()) + "..."});

    // A read of whole packets goes straight to the device, one piece at a time.
    scanner->io.push_back(FakeIoStep::readBytes(pattern(4096)));
    ASSERT_EQ(port->read(buffer, 4096, count, 100), SPortResult::SUCCESS);
    EXPECT_EQ(count, 4096u);
    EXPECT_EQ(recordsOf(FakeIoRecord::Kind::Read).back().size, 4096u);

    uint8_t ip4[4];
    EXPECT_FALSE(port->getLocalIpAddress(ip4));
    EXPECT_TRUE(port->flush());
    EXPECT_EQ(portLines().back(), "NOT SUPPORTED: SUSBDevicePort::getLocalIpAddress");
}

TEST_F(UsbPortTransferTest, OverReportingDeviceFailsTheTransfer) {
    openPort(SUSBDeviceInfo::OnlyPipes);
    FakeIoStep overWrite = FakeIoStep::writeAll();
    overWrite.count = 64;
    scanner->io.push_back(overWrite);
    uint8_t buffer[1024] = {};
    uint32_t count = 9;
    EXPECT_NE(port->write(buffer, 16, count, 100), SPortResult::SUCCESS);
    EXPECT_LE(count, 16u);
    FakeIoStep overRead = FakeIoStep::readBytes(pattern(16));
    overRead.count = 2000;
    scanner->io.push_back(overRead);
    EXPECT_NE(port->read(buffer, 1024, count, 100), SPortResult::SUCCESS);
    EXPECT_EQ(count, 0u);
}

// Through the device facade: the engine's exchange over the buffered USB port.
TEST_F(UsbPortTest, DeviceExchangeOverTheUsbPort) {
    SUSBDeviceInfo info = description(SUSBDeviceInfo::PipesAndEPZ);
    SDevice device;
    ASSERT_EQ(device.open(info), SDeviceResult::SUCCESS);
    machine.records.clear();
    log.clear();

    std::vector<uint8_t> reply = pattern(255);
    scanner->io.push_back(FakeIoStep::writeAll());
    scanner->io.push_back(FakeIoStep::readBytes(reply));
    const uint8_t request[4] = {0x1B, 0xAA, 0x12, 0x00};
    uint8_t answer[255] = {};
    uint32_t received = 0;
    ASSERT_EQ(device.execute(request, answer, 4, 255, received, true), SDeviceResult::SUCCESS);
    EXPECT_EQ(received, 255u);
    EXPECT_TRUE(std::equal(reply.begin(), reply.end(), answer));
    std::vector<FakeIoRecord> writes = recordsOf(FakeIoRecord::Kind::Write);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].input, std::vector<uint8_t>(request, request + 4));
    ASSERT_EQ(recordsOf(FakeIoRecord::Kind::Read).size(), 1u);
    EXPECT_EQ(recordsOf(FakeIoRecord::Kind::Read)[0].size, 1024u);
    std::vector<std::string> usb = portLines();
    ASSERT_GE(usb.size(), 3u);
    EXPECT_EQ(usb[0], "SUSBDevicePort::write buffer: 4 bytes: 1b aa 12 00...");
    EXPECT_EQ(usb[1], "SUCCESS: SUSBDevicePort::write");

    scanner->io.push_back(FakeIoStep::control({'M', 'P', 'S'}));
    uint8_t ep0[8] = {};
    uint32_t transferred = 0;
    EXPECT_EQ(device.requestOnEndpointZero(0xC1, 0x12, 0, 0, ep0, 8, transferred, 100, false),
              SDeviceResult::SUCCESS);
    EXPECT_EQ(transferred, 3u);

    // A device that corrupts data is given up by the engine.
    scanner->io.push_back(FakeIoStep::failing(Kind::Write, 23));
    EXPECT_NE(device.execute(request, answer, 4, 255, received, false), SDeviceResult::SUCCESS);
    EXPECT_EQ(machine.openFiles(), 0u) << "the port was released";
    EXPECT_NE(device.execute(request, answer, 4, 255, received, false), SDeviceResult::SUCCESS);
}

// A transfer cancelled after its time limit keeps the bytes it had moved, through the port and
// its packet buffer up to the engine, which then moves only the rest.
TEST_F(UsbPortTest, BytesOfACancelledTransferReachTheEngine) {
    SUSBDeviceInfo info = description(SUSBDeviceInfo::OnlyPipes);
    SDevice device;
    ASSERT_EQ(device.open(info), SDeviceResult::SUCCESS);
    // The stalls wait out real milliseconds.
    ASSERT_TRUE(device.setWriteTimeout(20));
    ASSERT_TRUE(device.setReadTimeout(20));
    machine.records.clear();

    std::vector<uint8_t> data = pattern(5000);
    scanner->io.push_back(FakeIoStep::writeAll());
    scanner->io.push_back(FakeIoStep::stalledAfterWriting(500));
    scanner->io.push_back(FakeIoStep::writeAll());
    SDeviceBuffer entry = {data.data(), 5000};
    uint32_t written = 0;
    EXPECT_EQ(device.write(&entry, 1, written, true), SDeviceResult::SUCCESS);
    EXPECT_EQ(written, 5000u);
    std::vector<FakeIoRecord> writes = recordsOf(FakeIoRecord::Kind::Write);
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[1].size, 904u);
    EXPECT_EQ(writes[2].input, std::vector<uint8_t>(data.begin() + 4596, data.end()))
        << "only the rest again";

    std::vector<uint8_t> reply = pattern(10);
    scanner->io.push_back(FakeIoStep::stalledAfterReading(Kind::Read, {reply.begin(), reply.begin() + 4}));
    scanner->io.push_back(FakeIoStep::readBytes({reply.begin() + 4, reply.end()}));
    uint8_t answer[10] = {};
    uint32_t received = 0;
    EXPECT_EQ(device.read(answer, 10, received, true), SDeviceResult::SUCCESS);
    EXPECT_EQ(received, 10u);
    EXPECT_TRUE(std::equal(reply.begin(), reply.end(), answer));
    EXPECT_EQ(recordsOf(FakeIoRecord::Kind::Read).size(), 2u);
}

} // namespace
} // namespace USB
} // namespace Common
} // namespace VantrelFramework
