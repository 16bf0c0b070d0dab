#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/LastError.h"
#include "tests/transport/usb/support/UsbMachineFixture.h"

namespace {

using namespace QxUsb;

class UsbPlatformCallsTest : public VantrelFramework::USBSDK::Testing::UsbMachineFixture {
protected:
    void SetUp() override {
        UsbMachineFixture::SetUp();
        hub = machine.addHub(2);
        FakeUsbDevice composite = FakeUsbDevice::printer(1, 2);
        composite.printerOnChild = true;
        printer = &machine.attach(hub, 1, composite);
    }
    int hub = 0;
    FakeUsbDevice* printer = nullptr;
};

TEST_F(UsbPlatformCallsTest, InterfaceSetsAnswerTheSetupContract) {
    HDEVINFO set = QxUsb::SetupDiGetClassDevsA(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr,
                                               DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    ASSERT_NE(set, reinterpret_cast<HDEVINFO>(INVALID_HANDLE_VALUE));
    SP_DEVICE_INTERFACE_DATA data;
    std::memset(&data, 0, sizeof(data));
    data.cbSize = 32;
    EXPECT_FALSE(QxUsb::SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USBPRINT, 0, &data));
    data.cbSize = SP_DEVICE_INTERFACE_DATA_SIZE;
    ASSERT_TRUE(QxUsb::SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USBPRINT, 0, &data));
    EXPECT_FALSE(QxUsb::SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USBPRINT, 1, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);

    uint32_t size = 0;
    EXPECT_FALSE(QxUsb::SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &size, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(size, 4 + printer->printerPath.size() + 1);
    std::vector<uint32_t> words(size / 4 + 1, 0);
    SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail =
        reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(words.data());
    detail->cbSize = 8;
    EXPECT_FALSE(QxUsb::SetupDiGetDeviceInterfaceDetailA(set, &data, detail, size, nullptr, nullptr));
    detail->cbSize = SP_DEVICE_INTERFACE_DETAIL_DATA_A_SIZE;
    EXPECT_FALSE(QxUsb::SetupDiGetDeviceInterfaceDetailA(set, &data, detail, size - 1, nullptr, nullptr));
    SP_DEVINFO_DATA device;
    std::memset(&device, 0, sizeof(device));
    device.cbSize = sizeof(device);
    ASSERT_TRUE(QxUsb::SetupDiGetDeviceInterfaceDetailA(set, &data, detail, size, nullptr, &device));
    EXPECT_EQ(std::string(detail->DevicePath), printer->printerPath);

    // The printer node is the device's child.
    uint32_t parent = 0;
    ASSERT_EQ(QxUsb::CM_Get_Parent(&parent, device.DevInst, 0), CR_SUCCESS);
    char id[64];
    EXPECT_EQ(QxUsb::CM_Get_Device_IDA(parent, id, 4, 0), CR_BUFFER_SMALL);
    ASSERT_EQ(QxUsb::CM_Get_Device_IDA(parent, id, sizeof(id), 0), CR_SUCCESS);
    EXPECT_EQ(std::string(id), printer->instanceId);

    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    EXPECT_FALSE(QxUsb::SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USBPRINT, 0, &data));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    expectNothingLeftOpen();
}

TEST_F(UsbPlatformCallsTest, OverlappedReadsEndAsTheirStepsSay) {
    struct Row {
        const char* id;
        FakeIoStep step;
        bool startsDone;      // the call answers at once
        bool cancel;          // CancelIo before asking the result
        uint32_t resultError; // 0: GetOverlappedResult succeeds
        uint32_t count;
    };
    FakeIoStep pending = FakeIoStep::readBytes({1, 2, 3});
    pending.pending = true;
    FakeIoStep late = FakeIoStep::stalled(FakeIoStep::Kind::Read);
    late.stall = false;
    late.finishOnCancel = true;
    late.data = {9, 9};
    Row rows[] = {
        {"done at once", FakeIoStep::readBytes({1, 2, 3}), true, false, 0, 3},
        {"pending, already complete", pending, false, false, 0, 3},
        {"stalled, aborted by the cancel", FakeIoStep::stalled(FakeIoStep::Kind::Read), false, true,
         ERROR_OPERATION_ABORTED, 0},
        {"stalled, still pending", FakeIoStep::stalled(FakeIoStep::Kind::Read), false, false,
         ERROR_IO_INCOMPLETE, 0},
        {"aborted by the cancel after some bytes",
         FakeIoStep::stalledAfterReading(FakeIoStep::Kind::Read, {4, 5}), false, true,
         ERROR_OPERATION_ABORTED, 2},
        {"finishes as it is cancelled", late, false, true, 0, 2},
        {"fails", FakeIoStep::failing(FakeIoStep::Kind::Read, ERROR_CRC), false, false, ERROR_CRC, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        printer->io.clear();
        printer->io.push_back(row.step);
        HANDLE file = QxUsb::CreateFileA(printer->printerPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        HANDLE event = CreateEventA(nullptr, 1, 0, nullptr);
        QxUsb::OVERLAPPED overlapped;
        std::memset(&overlapped, 0, sizeof(overlapped));
        overlapped.hEvent = event;
        uint8_t buffer[8] = {};
        uint32_t count = 0;
        EXPECT_EQ(QxUsb::ReadFile(file, buffer, sizeof(buffer), &count, &overlapped) != 0, row.startsDone);
        if (!row.startsDone && row.step.error == 0) {
            EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
        }
        if (row.cancel) {
            EXPECT_TRUE(QxUsb::CancelIo(file));
        }
        uint32_t done = 0;
        bool ok = QxUsb::GetOverlappedResult(file, &overlapped, &done, 0) != 0;
        EXPECT_EQ(ok, row.resultError == 0);
        if (!ok) {
            EXPECT_EQ(GetLastError(), row.resultError);
        }
        EXPECT_EQ(done, row.count);
        bool signalled = WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
        EXPECT_EQ(signalled, row.resultError != ERROR_IO_INCOMPLETE);
        EXPECT_TRUE(CloseHandle(event));
        EXPECT_TRUE(CloseHandle(file));
    }
    // A plain file handle is not a USB file.
    uint32_t count = 0;
    EXPECT_FALSE(QxUsb::ReadFile(nullptr, nullptr, 0, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    expectNothingLeftOpen();
}

} // namespace
