#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/diag/Diagnostics.h"
#include "tests/transport/usb/io/UsbIoFixture.h"
#include "transport/usb/io/SUSBDevice.h"

namespace VantrelFramework {
namespace USBSDK {
namespace Testing {
namespace {

using QxUsb::FakeIoRecord;
using QxUsb::FakeIoStep;
using Kind = FakeIoStep::Kind;

std::string errorLine(const char* head, uint32_t code) {
    char hex[16];
    std::snprintf(hex, sizeof(hex), "0x%X", code);
    return std::string(head) + hex + ": " + getSystemErrorText(code).cString();
}

class UsbDeviceOpenTest : public UsbIoFixture {};

TEST_F(UsbDeviceOpenTest, OpensTheRecordsPathOrTranslatesTheFailure) {
    struct Case {
        const char* id;
        uint32_t openError;
        SUSBResult expected;
    };
    const Case cases[] = {
        {"opens", 0, SUSBResult::SUCCESS},    {"gone", 2, SUSBResult::NO_ACCESS},
        {"denied", 5, SUSBResult::NO_ACCESS}, {"busy", 170, SUSBResult::BUSY},
        {"pipe busy", 231, SUSBResult::BUSY}, {"general", 31, SUSBResult::IO_FAILURE},
        {"other", 87, SUSBResult::UNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        scanner->openError = c.openError;
        log.clear();
        SUSBDevice device(foundDevice(path));
        EXPECT_EQ(device.open(), c.expected);
        EXPECT_EQ(device.isOpen(), c.openError == 0);
        std::vector<std::string> usb = lines("VF_USB_SDK");
        if (c.openError == 0) {
            EXPECT_TRUE(usb.empty());
        } else {
            ASSERT_EQ(usb.size(), 1u);
            EXPECT_EQ(usb[0],
                      errorLine("[ERROR] SUSBDeviceImpl::open: cannot open device, error ", c.openError));
        }
    }
}

TEST_F(UsbDeviceOpenTest, PathThatNoLongerExistsIsNoAccess) {
    SUSBDevice device(foundDevice(path));
    machine.detach(hub, 1);
    EXPECT_EQ(device.open(), SUSBResult::NO_ACCESS);
    EXPECT_TRUE(log.contains("VF_USB_SDK", getSystemErrorText(2).cString()));
}

TEST_F(UsbDeviceOpenTest, MisuseWithoutPathOrWhenOpenAlready) {
    SUSBDevice empty{SUSBDeviceHandle()};
    EXPECT_EQ(empty.open(), SUSBResult::MISUSE);
    SUSBDeviceHandle reset = foundDevice(path);
    reset.reset();
    SUSBDevice wasReset(reset);
    EXPECT_EQ(wasReset.open(), SUSBResult::MISUSE);

    SUSBDevice device(foundDevice(path));
    ASSERT_EQ(device.open(), SUSBResult::SUCCESS);
    EXPECT_EQ(device.open(), SUSBResult::MISUSE);
    EXPECT_TRUE(device.close());
    EXPECT_FALSE(device.close());
    EXPECT_EQ(machine.openFiles(), 0u);
    EXPECT_TRUE(log.texts("VF_USB_SDK").empty());
}

TEST_F(UsbDeviceOpenTest, OneControlAndOneInterfaceAtATime) {
    SUSBDevice device(foundDevice(path));
    SUSBDeviceControl first(device);
    SUSBDeviceControl second(device);
    SUSBInterface pipes(device);
    SUSBInterface otherPipes(device);
    EXPECT_EQ(first.open(), SUSBResult::MISUSE) << "device not open";
    EXPECT_EQ(pipes.open(), SUSBResult::MISUSE) << "device not open";

    ASSERT_EQ(device.open(), SUSBResult::SUCCESS);
    EXPECT_EQ(first.open(), SUSBResult::SUCCESS);
    EXPECT_EQ(first.open(), SUSBResult::MISUSE);
    EXPECT_EQ(second.open(), SUSBResult::MISUSE);
    EXPECT_EQ(pipes.open(), SUSBResult::SUCCESS);
    EXPECT_EQ(otherPipes.open(), SUSBResult::MISUSE);
    EXPECT_FALSE(device.close()) << "halves still attached";

    first.close();
    EXPECT_FALSE(first.isOpen());
    EXPECT_EQ(second.open(), SUSBResult::SUCCESS);
    second.close();
    EXPECT_FALSE(device.close()) << "interface still attached";
    pipes.close();
    EXPECT_TRUE(device.close());
    EXPECT_EQ(machine.openFiles(), 0u);

    // The events outlive the close and serve the next open.
    ASSERT_EQ(device.open(), SUSBResult::SUCCESS);
    EXPECT_EQ(first.open(), SUSBResult::SUCCESS);
    EXPECT_EQ(pipes.open(), SUSBResult::SUCCESS);
}

TEST_F(UsbDeviceOpenTest, ObjectsDestroyedInAnyOrderReleaseTheFile) {
    {
        SUSBDevice device(foundDevice(path));
        SUSBDeviceControl* control = new SUSBDeviceControl(device);
        SUSBInterface* pipes = new SUSBInterface(device);
        ASSERT_EQ(device.open(), SUSBResult::SUCCESS);
        ASSERT_EQ(control->open(), SUSBResult::SUCCESS);
        ASSERT_EQ(pipes->open(), SUSBResult::SUCCESS);
        delete control;
        delete pipes;
        EXPECT_EQ(machine.openFiles(), 1u);
    }
    EXPECT_EQ(machine.openFiles(), 0u);
}

TEST_F(UsbDeviceOpenTest, OperationsThisPlatformDoesNotOffer) {
    SUSBDevice device(foundDevice(path));
    SUSBDeviceControl control(device);
    SUSBInterface pipes(device);
    uint8_t status = 0;
    uint8_t buffer[4];
    uint32_t count = 0;
    EXPECT_FALSE(device.selectConfiguration(1, 0));
    EXPECT_EQ(control.resetDevice(), SUSBResult::NOT_SUPPORTED);
    EXPECT_EQ(control.getPortStatus(status), SUSBResult::NOT_SUPPORTED);
    EXPECT_EQ(pipes.resetPipe(1), SUSBResult::NOT_SUPPORTED);
    EXPECT_EQ(pipes.interruptTransfer(0x81, buffer, 4, 100, count), SUSBResult::NOT_SUPPORTED);
    EXPECT_EQ(pipes.abortPipe(1), SUSBResult::NOT_SUPPORTED);
}

class UsbTransferTest : public UsbIoFixture {
protected:
    void SetUp() override {
        UsbIoFixture::SetUp();
        device.reset(new SUSBDevice(foundDevice(path)));
        control.reset(new SUSBDeviceControl(*device));
        pipes.reset(new SUSBInterface(*device));
        ASSERT_EQ(device->open(), SUSBResult::SUCCESS);
        ASSERT_EQ(control->open(), SUSBResult::SUCCESS);
        ASSERT_EQ(pipes->open(), SUSBResult::SUCCESS);
        machine.records.clear();
        log.clear();
    }
    void TearDown() override {
        pipes.reset();
        control.reset();
        device.reset();
        EXPECT_EQ(machine.openFiles(), 0u);
    }

    std::unique_ptr<SUSBDevice> device;
    std::unique_ptr<SUSBDeviceControl> control;
    std::unique_ptr<SUSBInterface> pipes;
};

FakeIoStep stallThatFinishes(Kind kind, std::vector<uint8_t> data) {
    FakeIoStep step = FakeIoStep::stalled(kind);
    step.finishOnCancel = true;
    step.data = std::move(data);
    return step;
}

TEST_F(UsbTransferTest, ControlRequests) {
    struct Case {
        const char* id;
        uint8_t type;
        uint16_t length;
        std::vector<FakeIoStep> steps;
        SUSBResult expected;
        uint16_t count;
        uint32_t code; // 0: no request reaches the device
        std::string line;
    };
    const std::vector<uint8_t> eight = {1, 2, 3, 4, 5, 6, 7, 8};
    FakeIoStep overReport = FakeIoStep::control(eight);
    overReport.count = 20;
    FakeIoStep pendingDone = FakeIoStep::control({9, 8, 7});
    pendingDone.pending = true;
    const Case cases[] = {
        {"vendor", 0xC1, 8, {FakeIoStep::control({0x4D, 0x50, 0x53})}, SUSBResult::SUCCESS, 3, 0x22003C, ""},
        {"class", 0xA1, 8, {FakeIoStep::control(eight)}, SUSBResult::SUCCESS, 8, 0x220034, ""},
        {"length 0", 0xC1, 0, {}, SUSBResult::SUCCESS, 0, 0, ""},
        {"length 0 any type", 0x40, 0, {}, SUSBResult::SUCCESS, 0, 0, ""},
        {"host-to-device", 0x40, 8, {}, SUSBResult::DATA_ERROR, 0, 0, ""},
        {"standard", 0x80, 8, {}, SUSBResult::DATA_ERROR, 0, 0, ""},
        {"pending, then done", 0xC1, 8, {pendingDone}, SUSBResult::SUCCESS, 3, 0x22003C, ""},
        {"driver over-reports", 0xC1, 8, {overReport}, SUSBResult::SUCCESS, 8, 0x22003C, ""},
        {"crc",
         0xC1,
         8,
         {FakeIoStep::failing(Kind::Control, 23)},
         SUSBResult::DATA_ERROR,
         0,
         0x22003C,
         errorLine("[ERROR] SUSBDeviceControlImpl::controlTransfer: error ", 23)},
        {"gen failure",
         0xC1,
         8,
         {FakeIoStep::failing(Kind::Control, 31)},
         SUSBResult::IO_FAILURE,
         0,
         0x22003C,
         errorLine("[ERROR] SUSBDeviceControlImpl::controlTransfer: error ", 31)},
        {"stalls", 0xC1, 8, {FakeIoStep::stalled(Kind::Control)}, SUSBResult::TIMEOUT, 0, 0x22003C, ""},
        {"cancelled after some bytes",
         0xC1,
         8,
         {FakeIoStep::stalledAfterReading(Kind::Control, {7, 6, 5})},
         SUSBResult::TIMEOUT,
         3,
         0x22003C,
         ""},
        {"done as the wait ends",
         0xC1,
         8,
         {stallThatFinishes(Kind::Control, {5, 6})},
         SUSBResult::SUCCESS,
         2,
         0x22003C,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        machine.records.clear();
        log.clear();
        scanner->io.assign(c.steps.begin(), c.steps.end());
        uint8_t buffer[8] = {};
        uint16_t count = 77;
        EXPECT_EQ(control->controlTransfer(c.type, 0x99, 0x1234, 0x0056, buffer, c.length, 20, count),
                  c.expected);
        EXPECT_EQ(count, c.count);
        std::vector<FakeIoRecord> ioctls = recordsOf(FakeIoRecord::Kind::Ioctl);
        if (c.code == 0) {
            EXPECT_TRUE(ioctls.empty());
        } else {
            ASSERT_EQ(ioctls.size(), 1u);
            EXPECT_EQ(ioctls[0].code, c.code);
            EXPECT_EQ(ioctls[0].input, (std::vector<uint8_t>{0x99, 0x12, 0x34, 0x00, 0x56}));
            EXPECT_EQ(ioctls[0].size, c.length);
        }
        std::vector<std::string> usb = lines("VF_USB_SDK");
        if (c.line.empty()) {
            EXPECT_TRUE(usb.empty());
        } else {
            ASSERT_EQ(usb.size(), 1u);
            EXPECT_EQ(usb[0], c.line);
        }
    }
    // The timed-out request was cancelled, and waited for.
    EXPECT_TRUE(scanner->io.empty());
}

TEST_F(UsbTransferTest, TransfersOnClosedObjectsAreMisuse) {
    pipes->close();
    control->close();
    uint8_t buffer[16];
    uint16_t count16 = 5;
    uint32_t count = 5;
    EXPECT_EQ(control->controlTransfer(0xC1, 1, 0, 0, buffer, 0, 100, count16), SUSBResult::MISUSE);
    EXPECT_EQ(count16, 0);
    EXPECT_EQ(pipes->bulkRead(buffer, 16, 100, count), SUSBResult::MISUSE);
    EXPECT_EQ(count, 0u);
    count = 5;
    EXPECT_EQ(pipes->bulkWrite(buffer, 16, 100, count), SUSBResult::MISUSE);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(machine.records.empty());
}

TEST_F(UsbTransferTest, BulkReads) {
    struct Case {
        const char* id;
        uint32_t size;
        std::vector<FakeIoStep> steps;
        SUSBResult expected;
        uint32_t count;
        uint32_t asked; // 0: no read reaches the device
        std::string line;
    };
    FakeIoStep overReport = FakeIoStep::readBytes(pattern(16));
    overReport.count = 4097;
    FakeIoStep pendingDone = FakeIoStep::readBytes(pattern(300));
    pendingDone.pending = true;
    FakeIoStep cancelledOverReport = FakeIoStep::stalledAfterReading(Kind::Read, pattern(16));
    cancelledOverReport.count = 4097;
    const Case cases[] = {
        {"one piece of a large read",
         10000,
         {FakeIoStep::readBytes(pattern(4096))},
         SUSBResult::SUCCESS,
         4096,
         4096,
         ""},
        {"short", 255, {FakeIoStep::readBytes(pattern(100))}, SUSBResult::SUCCESS, 100, 255, ""},
        {"pending, then done", 1024, {pendingDone}, SUSBResult::SUCCESS, 300, 1024, ""},
        {"size 0", 0, {}, SUSBResult::SUCCESS, 0, 0, ""},
        {"stalls",
         1024,
         {FakeIoStep::stalled(Kind::Read)},
         SUSBResult::TIMEOUT,
         0,
         1024,
         "[ERROR] SUSBInterfaceImpl::bulkRead: timed out"},
        {"done as the wait ends",
         1024,
         {stallThatFinishes(Kind::Read, pattern(64))},
         SUSBResult::SUCCESS,
         64,
         1024,
         ""},
        {"cancelled after some bytes",
         1024,
         {FakeIoStep::stalledAfterReading(Kind::Read, pattern(64))},
         SUSBResult::TIMEOUT,
         64,
         1024,
         "[ERROR] SUSBInterfaceImpl::bulkRead: timed out"},
        {"cancelled, claiming more than the piece",
         10000,
         {cancelledOverReport},
         SUSBResult::DATA_ERROR,
         0,
         4096,
         errorLine("[ERROR] SUSBInterfaceImpl::bulkRead: error ", 23)},
        {"aborted",
         1024,
         {FakeIoStep::failing(Kind::Read, 995)},
         SUSBResult::IO_FAILURE,
         0,
         1024,
         errorLine("[ERROR] SUSBInterfaceImpl::bulkRead: error ", 995)},
        {"crc",
         1024,
         {FakeIoStep::failing(Kind::Read, 23)},
         SUSBResult::DATA_ERROR,
         0,
         1024,
         errorLine("[ERROR] SUSBInterfaceImpl::bulkRead: error ", 23)},
        {"driver over-reports",
         10000,
         {overReport},
         SUSBResult::DATA_ERROR,
         0,
         4096,
         errorLine("[ERROR] SUSBInterfaceImpl::bulkRead: error ", 23)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        machine.records.clear();
        log.clear();
        scanner->io.assign(c.steps.begin(), c.steps.end());
        std::vector<uint8_t> buffer(10000, 0xEE);
        uint32_t count = 77;
        EXPECT_EQ(pipes->bulkRead(buffer.data(), c.size, 20, count), c.expected);
        EXPECT_EQ(count, c.count);
        std::vector<FakeIoRecord> reads = recordsOf(FakeIoRecord::Kind::Read);
        if (c.asked == 0) {
            EXPECT_TRUE(reads.empty());
        } else {
            ASSERT_EQ(reads.size(), 1u);
            EXPECT_EQ(reads[0].size, c.asked);
        }
        if (c.count > 0) {
            EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + c.count, c.steps[0].data.begin()));
        }
        EXPECT_EQ(buffer[4096], 0xEE) << "nothing past the piece";
        std::vector<std::string> usb = lines("VF_USB_SDK");
        if (c.line.empty()) {
            EXPECT_TRUE(usb.empty());
        } else {
            ASSERT_EQ(usb.size(), 1u);
            EXPECT_EQ(usb[0], c.line);
        }
    }
}

TEST_F(UsbTransferTest, BulkWritesInPiecesUnderOneLimit) {
    struct Case {
        const char* id;
        uint32_t limit;
        std::vector<FakeIoStep> steps;
        SUSBResult expected;
        uint32_t count;
        std::vector<uint32_t> pieces;
        std::string line;
    };
    FakeIoStep slow = FakeIoStep::writeAll();
    slow.delayMs = 500;
    FakeIoStep shortPiece = FakeIoStep::writeAll();
    shortPiece.count = 1000;
    FakeIoStep overReport = FakeIoStep::writeAll();
    overReport.count = 5000;
    FakeIoStep stallPartly = FakeIoStep::stalled(Kind::Write);
    stallPartly.finishOnCancel = true;
    stallPartly.count = 100;
    stallPartly.delayMs = 20;
    const FakeIoStep all = FakeIoStep::writeAll();
    const Case cases[] = {
        {"all", 5000, {all, all, all}, SUSBResult::SUCCESS, 10000, {4096, 4096, 1808}, ""},
        {"limit used up after two pieces",
         1000,
         {slow, slow},
         SUSBResult::TIMEOUT,
         8192,
         {4096, 4096},
         "[ERROR] SUSBInterfaceImpl::bulkWrite: timed out"},
        {"short piece goes on from there",
         5000,
         {shortPiece, all, all, all},
         SUSBResult::SUCCESS,
         10000,
         {4096, 4096, 4096, 808},
         ""},
        {"second piece fails",
         5000,
         {FakeIoStep::writeAll(), FakeIoStep::failing(Kind::Write, 31)},
         SUSBResult::IO_FAILURE,
         4096,
         {4096, 4096},
         errorLine("[ERROR] SUSBInterfaceImpl::bulkWrite: error ", 31)},
        {"first piece stalls",
         20,
         {FakeIoStep::stalled(Kind::Write)},
         SUSBResult::TIMEOUT,
         0,
         {4096},
         "[ERROR] SUSBInterfaceImpl::bulkWrite: timed out"},
        {"stalled piece done as the wait ends",
         20,
         {stallPartly},
         SUSBResult::TIMEOUT,
         100,
         {4096},
         "[ERROR] SUSBInterfaceImpl::bulkWrite: timed out"},
        {"driver over-reports",
         5000,
         {overReport},
         SUSBResult::DATA_ERROR,
         0,
         {4096},
         errorLine("[ERROR] SUSBInterfaceImpl::bulkWrite: error ", 23)},
        {"first piece cancelled after some bytes",
         20,
         {FakeIoStep::stalledAfterWriting(100)},
         SUSBResult::TIMEOUT,
         100,
         {4096},
         "[ERROR] SUSBInterfaceImpl::bulkWrite: timed out"},
        {"second piece cancelled after some bytes",
         20,
         {all, FakeIoStep::stalledAfterWriting(1000)},
         SUSBResult::TIMEOUT,
         5096,
         {4096, 4096},
         "[ERROR] SUSBInterfaceImpl::bulkWrite: timed out"},
        {"cancelled piece claims more than it was given",
         20,
         {FakeIoStep::stalledAfterWriting(4097)},
         SUSBResult::DATA_ERROR,
         0,
         {4096},
         errorLine("[ERROR] SUSBInterfaceImpl::bulkWrite: error ", 23)},
    };
    const std::vector<uint8_t> data = pattern(10000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        machine.records.clear();
        log.clear();
        scanner->io.assign(c.steps.begin(), c.steps.end());
        uint32_t count = 77;
        EXPECT_EQ(pipes->bulkWrite(data.data(), 10000, c.limit, count), c.expected);
        EXPECT_EQ(count, c.count);
        std::vector<uint32_t> pieces;
        std::vector<uint8_t> sent;
        for (const FakeIoRecord& record : recordsOf(FakeIoRecord::Kind::Write)) {
            pieces.push_back(record.size);
            sent.insert(sent.end(), record.input.begin(), record.input.end());
        }
        EXPECT_EQ(pieces, c.pieces);
        // Each piece starts where the bytes taken so far end.
        if (c.id == std::string("all")) {
            EXPECT_EQ(sent, data);
        }
        std::vector<std::string> usb = lines("VF_USB_SDK");
        if (c.line.empty()) {
            EXPECT_TRUE(usb.empty());
        } else {
            ASSERT_EQ(usb.size(), 1u);
            EXPECT_EQ(usb[0], c.line);
        }
    }
    uint32_t count = 3;
    EXPECT_EQ(pipes->bulkWrite(data.data(), 0, 100, count), SUSBResult::SUCCESS);
    EXPECT_EQ(count, 0u);
}

} // namespace
} // namespace Testing
} // namespace USBSDK
} // namespace VantrelFramework
