#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/transport/dm/DmFixture.h"
#include "transport/device/SDevice.h"

namespace VantrelFramework {
namespace Common {
namespace Testing {
namespace {

using FakeDm::Answer;
using Strings = std::vector<std::string>;

class PacketDmPort : public DmFixture {
protected:
    void SetUp() override {
        DmFixture::SetUp();
        DM::SDMDeviceInfo info = description();
        ASSERT_EQ(device.open(info), SDeviceResult::SUCCESS);
        clearRecords();
    }

    std::vector<int64_t> readSizes() const {
        std::vector<int64_t> sizes;
        for (const FakeDm::Call& call : fake->callsOf("DeviceRead"))
            sizes.push_back(call.args.at(0));
        return sizes;
    }

    SDevice device;
};

TEST_F(PacketDmPort, PacketLargerThanTheReadIsServedAcrossReads) {
    std::vector<uint8_t> packet(300);
    for (size_t i = 0; i < packet.size(); ++i)
        packet[i] = static_cast<uint8_t>(i);
    fake->script("DeviceRead", Answer::deliver(packet));
    std::vector<uint8_t> buffer(1024);
    uint32_t received = 0;
    ASSERT_EQ(device.read(buffer.data(), 255, received, false), SDeviceResult::SUCCESS);
    EXPECT_EQ(received, 255u);
    EXPECT_EQ(buffer[254], 254);
    EXPECT_EQ(readSizes(), (std::vector<int64_t>{1024}));
    std::string dump = "SDMDevicePort::read buffer: 1024 bytes:";
    char hex[8];
    for (int i = 0; i < 200; ++i) {
        snprintf(hex, sizeof(hex), " %02x", i);
        dump += hex;
    }
    EXPECT_EQ(dmLines(), (Strings{dump + "......", "SUCCESS: SDMDevicePort::read"}));

    clearRecords();
    ASSERT_EQ(device.read(buffer.data(), 45, received, false), SDeviceResult::SUCCESS);
    EXPECT_EQ(buffer[0], 255);
    EXPECT_EQ(buffer[44], 43) << "byte 299";
    EXPECT_TRUE(fake->calls.empty());
    EXPECT_TRUE(dmLines().empty());

    fake->script("DeviceRead", Answer::deliver({7}));
    ASSERT_EQ(device.read(buffer.data(), 1, received, false), SDeviceResult::SUCCESS);
    EXPECT_EQ(buffer[0], 7);
    EXPECT_EQ(readSizes(), (std::vector<int64_t>{1024}));
}

TEST_F(PacketDmPort, EngineReadsBecomePacketReads) {
    struct Row {
        uint32_t size;
        std::vector<int64_t> libraryReads;
    };
    const Row rows[] = {
        {65536, {65536}},
        {1500, {1024, 1024}},
        {4, {1024}},
    };
    std::vector<uint8_t> buffer(65536);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        device.flush();
        fake->calls.clear();
        uint32_t received = 0;
        ASSERT_EQ(device.read(buffer.data(), row.size, received, false), SDeviceResult::SUCCESS);
        EXPECT_EQ(received, row.size);
        EXPECT_EQ(readSizes(), row.libraryReads);
    }
}

TEST_F(PacketDmPort, FlushDropsTheRestAndEndpointZeroIsRefused) {
    fake->script("DeviceRead", Answer::deliver(std::vector<uint8_t>(300, 1)));
    uint8_t buffer[255];
    uint32_t received = 0;
    ASSERT_EQ(device.read(buffer, 255, received, false), SDeviceResult::SUCCESS);
    EXPECT_TRUE(device.flush());
    fake->script("DeviceRead", Answer::deliver({2, 2}));
    ASSERT_EQ(device.read(buffer, 2, received, false), SDeviceResult::SUCCESS);
    EXPECT_EQ(buffer[0], 2);
    EXPECT_EQ(readSizes(), (std::vector<int64_t>{1024, 1024}));

    log.clear();
    uint32_t transferred = 0;
    EXPECT_EQ(device.requestOnEndpointZero(0xC0, 1, 0, 0, buffer, 8, transferred, 100, false),
              SDeviceResult::NOT_SUPPORTED);
    EXPECT_EQ(dmLines(), (Strings{"NOT SUPPORTED: SDMDevicePort::requestOnEndpointZero"}));
    EXPECT_TRUE(device.isOpen());
}

TEST_F(PacketDmPort, ClosingClosesThenReleases) {
    EXPECT_TRUE(device.close());
    EXPECT_EQ(fake->names(), (Strings{"DeviceClose", "PortRelease"}));
    EXPECT_EQ(dmLines(), (Strings{"SUCCESS: SDMDevicePort::close (port closing)",
                                  "SUCCESS: SDMDevicePort::close (port releasing)"}));
}

} // namespace
} // namespace Testing
} // namespace Common
} // namespace VantrelFramework
