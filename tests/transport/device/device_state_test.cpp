#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/transport/support/DeviceFixture.h"

namespace VantrelFramework {
namespace Common {
namespace Testing {
namespace {

using Kind = FakePortCall::Kind;

class DeviceState : public DeviceFixture {};

struct Parameters {
    uint32_t writeTimeout, readTimeout, writeReadDelay, totalTimeout, retryDelay, retryCount, maxChunkSize;
};

Parameters readParameters(const SDevice& device) {
    Parameters p = {};
    EXPECT_TRUE(device.writeTimeout(p.writeTimeout));
    EXPECT_TRUE(device.readTimeout(p.readTimeout));
    EXPECT_TRUE(device.writeReadDelay(p.writeReadDelay));
    EXPECT_TRUE(device.totalTimeout(p.totalTimeout));
    EXPECT_TRUE(device.retryDelay(p.retryDelay));
    EXPECT_TRUE(device.retryCount(p.retryCount));
    EXPECT_TRUE(device.maxChunkSize(p.maxChunkSize));
    uint32_t second = 0;
    EXPECT_TRUE(device.delayBetweenWriteAndRead(second));
    EXPECT_EQ(second, p.writeReadDelay);
    return p;
}

void expectParameters(const SDevice& device, const Parameters& expected) {
    Parameters p = readParameters(device);
    EXPECT_EQ(p.writeTimeout, expected.writeTimeout);
    EXPECT_EQ(p.readTimeout, expected.readTimeout);
    EXPECT_EQ(p.writeReadDelay, expected.writeReadDelay);
    EXPECT_EQ(p.totalTimeout, expected.totalTimeout);
    EXPECT_EQ(p.retryDelay, expected.retryDelay);
    EXPECT_EQ(p.retryCount, expected.retryCount);
    EXPECT_EQ(p.maxChunkSize, expected.maxChunkSize);
}

const Parameters kDefaults = {5000, 5000, 0, 60000, 1000, 2, 0x10000};

TEST_F(DeviceState, OpenTakesTheParametersAndCloseRestoresThem) {
    expectParameters(device, kDefaults);
    info.withConnectTimeout(1)
        .withWriteTimeout(11)
        .withReadTimeout(12)
        .withWriteReadDelay(13)
        .withTotalTimeout(14)
        .withRetryDelay(15)
        .withRetryCount(16)
        .withMaxChunkSize(17);
    EXPECT_FALSE(device.isOpen());
    ASSERT_EQ(device.open(info), SDeviceResult::SUCCESS);
    EXPECT_TRUE(device.isOpen());
    expectParameters(device, {11, 12, 13, 14, 15, 16, 17});

    EXPECT_TRUE(device.setReadTimeout(0));
    EXPECT_TRUE(device.setDelayBetweenWriteAndRead(21));
    EXPECT_TRUE(device.setDelayBeforeRetry(22));
    expectParameters(device, {11, 0, 21, 14, 22, 16, 17});

    EXPECT_TRUE(device.close());
    EXPECT_FALSE(device.isOpen());
    expectParameters(device, kDefaults);
    EXPECT_EQ(script->portsDeleted, 1);
    EXPECT_EQ(script->callsOf(Kind::Close).size(), 2u); // close, then release closes again

    // Setters work on a closed device too; the next open overwrites them.
    EXPECT_TRUE(device.setRetryCount(9));
    ASSERT_EQ(device.open(info), SDeviceResult::SUCCESS);
    uint32_t count = 0;
    device.retryCount(count);
    EXPECT_EQ(count, 16u);
}

TEST_F(DeviceState, OpenOnAnOpenDeviceChangesNothing) {
    ASSERT_EQ(device.open(info), SDeviceResult::SUCCESS);
    device.setReadTimeout(123);
    EXPECT_EQ(device.open(info), SDeviceResult::SUCCESS);
    EXPECT_EQ(script->portsCreated, 1);
    uint32_t limit = 0;
    device.readTimeout(limit);
    EXPECT_EQ(limit, 123u);
}

TEST_F(DeviceState, PortThatLostItsConnectionIsReplacedOnOpen) {
    ASSERT_EQ(device.open(info), SDeviceResult::SUCCESS);
    script->portOpen = false;
    EXPECT_FALSE(device.isOpen());
    EXPECT_EQ(device.open(info), SDeviceResult::SUCCESS);
    EXPECT_EQ(script->portsCreated, 2);
    EXPECT_EQ(script->portsDeleted, 1);
}

TEST_F(DeviceState, FailedOpens) {
    script->makesPort = false;
    EXPECT_EQ(device.open(info), SDeviceResult::UNKNOWN);
    EXPECT_FALSE(device.isOpen());
    script->createThrows = true;
    EXPECT_EQ(device.open(info), SDeviceResult::UNKNOWN);
    EXPECT_FALSE(device.isOpen());
    script->createThrows = false;
    EXPECT_TRUE(log.texts("VF_CMN_DEVICE").empty());

    struct Row {
        SPortResult port;
        SDeviceResult device;
    } rows[] = {{SPortResult::ACCESS_ERROR, SDeviceResult::ACCESS_ERROR},
                {SPortResult::MISUSE, SDeviceResult::MISUSE},
                {SPortResult::CORRUPTED, SDeviceResult::IO_ERROR},
                {SPortResult::TIMEOUT, SDeviceResult::TIMEOUT}};
    script->makesPort = true;
    int created = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(portResultName(row.port));
        script->openResult = row.port;
        EXPECT_EQ(device.open(info.withReadTimeout(7)), row.device);
        ++created;
        EXPECT_FALSE(device.isOpen());
        EXPECT_EQ(script->portsCreated, created);
        EXPECT_EQ(script->portsDeleted, created);
        uint32_t limit = 0;
        device.readTimeout(limit);
        EXPECT_EQ(limit, 5000u);
    }
}

enum class Failing { Write, Read, EndpointZero };

TEST_F(DeviceState, CorruptedPortBreaksTheDevice) {
    for (Failing failing : {Failing::Write, Failing::Read, Failing::EndpointZero}) {
        SCOPED_TRACE(static_cast<int>(failing));
        info.withReadTimeout(77);
        openDevice();
        uint8_t buffer[8] = {1, 2, 3, 4};
        uint32_t moved = 0;
        SDeviceResult result;
        const char* line;
        switch (failing) {
        case Failing::Write:
            script->writes.push_back(FakePortStep::fail(SPortResult::CORRUPTED));
            result = device.execute(buffer, buffer, 4, 4, moved, true);
            line = "DEVICE WRITE: unrecoverable error: CORRUPTED";
            break;
        case Failing::Read:
            script->reads.push_back(FakePortStep::fail(SPortResult::CORRUPTED));
            result = device.read(buffer, 8, moved, true);
            line = "DEVICE READ: unrecoverable error: CORRUPTED";
            break;
        default:
            script->endpointZero.push_back(FakePortStep::fail(SPortResult::CORRUPTED));
            result = device.requestOnEndpointZero(0xC1, 0x99, 0, 0, buffer, 8, moved, 1000, true);
            line = "DEVICE EP0 request: unrecoverable error: CORRUPTED";
            break;
        }
        EXPECT_EQ(result, SDeviceResult::IO_ERROR);
        EXPECT_EQ(deviceLines().back(), line);
        // The port is gone on the spot; the device stays "open" and refuses every transfer.
        EXPECT_EQ(script->portsDeleted, script->portsCreated);
        EXPECT_TRUE(device.isOpen());
        size_t callsBefore = script->calls.size();
        SDeviceBuffer entry = {buffer, 4};
        EXPECT_EQ(device.execute(buffer, buffer, 4, 4, moved, true), SDeviceResult::IO_ERROR);
        EXPECT_EQ(device.write(&entry, 1, moved, true), SDeviceResult::IO_ERROR);
        EXPECT_EQ(device.read(buffer, 4, moved, true), SDeviceResult::IO_ERROR);
        EXPECT_EQ(device.readSome(buffer, 4, moved, true), SDeviceResult::IO_ERROR);
        EXPECT_EQ(device.requestOnEndpointZero(0, 0, 0, 0, buffer, 4, moved, 0, true),
                  SDeviceResult::IO_ERROR);
        EXPECT_FALSE(device.flush());
        SString text;
        EXPECT_FALSE(device.getLocalIpAddress(text));
        int created = script->portsCreated;
        EXPECT_EQ(device.open(info), SDeviceResult::SUCCESS);
        EXPECT_EQ(script->portsCreated, created);
        EXPECT_EQ(script->calls.size(), callsBefore);
        // The broken close already restored the defaults.
        uint32_t limit = 0;
        device.readTimeout(limit);
        EXPECT_EQ(limit, 5000u);

        EXPECT_TRUE(device.close());
        EXPECT_FALSE(device.isOpen());
        ASSERT_EQ(device.open(info), SDeviceResult::SUCCESS);
        EXPECT_TRUE(device.isOpen());
        device.readTimeout(limit);
        EXPECT_EQ(limit, 77u);
        device.close();
    }
}

TEST_F(DeviceState, DestroyingTheDeviceReleasesItsPort) {
    {
        SDevice other;
        ASSERT_EQ(other.open(info), SDeviceResult::SUCCESS);
        EXPECT_EQ(script->portsDeleted, 0);
    }
    EXPECT_EQ(script->portsDeleted, 1);
    EXPECT_FALSE(script->portOpen);
}

TEST_F(DeviceState, CloseReportsTheCloseOfThePort) {
    EXPECT_TRUE(device.close());
    openDevice();
    script->closeResult = false;
    EXPECT_FALSE(device.close());
    EXPECT_FALSE(device.isOpen());
    EXPECT_EQ(script->portsDeleted, 1);
}

} // namespace
} // namespace Testing
} // namespace Common
} // namespace VantrelFramework
