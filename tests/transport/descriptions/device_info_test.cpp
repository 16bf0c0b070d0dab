#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/transport/support/FakeDevicePort.h"
#include "transport/descriptions/SDMDeviceInfo.h"
#include "transport/descriptions/SNetDeviceInfo.h"
#include "transport/descriptions/SUSBDeviceInfo.h"

namespace VantrelFramework {
namespace Common {
namespace {

void expectDefaults(const ISDeviceInfo& info) {
    EXPECT_EQ(info.connectTimeout(), 60000u);
    EXPECT_EQ(info.writeTimeout(), 5000u);
    EXPECT_EQ(info.readTimeout(), 5000u);
    EXPECT_EQ(info.writeReadDelay(), 0u);
    EXPECT_EQ(info.totalTimeout(), 60000u);
    EXPECT_EQ(info.retryDelay(), 1000u);
    EXPECT_EQ(info.retryCount(), 2u);
    EXPECT_EQ(info.maxChunkSize(), 0x10000u);
}

TEST(DeviceInfo, EveryKindStartsWithTheDefaults) {
    Net::STCPDeviceInfo tcp("192.0.2.7", 9400);
    Net::SUDPDeviceInfo udp("192.0.2.8", 9401, 9402);
    Net::SUDPPairDeviceInfo pair("192.0.2.9", 9403, 9404, 9405, 9406);
    DM::SDMDeviceInfo dm(0x1234, 0x5678, "Model", -1, SString(), 0x20);
    USB::SUSBDeviceInfo usb(0x1111, 0x2222, "Product");
    const ISDeviceInfo* all[] = {&tcp, &udp, &pair, &dm, &usb};
    for (const ISDeviceInfo* info : all)
        expectDefaults(*info);

    EXPECT_STREQ(tcp.host().cString(), "192.0.2.7");
    EXPECT_EQ(tcp.port(), 9400);
    EXPECT_EQ(udp.localPort(), 9402);
    EXPECT_EQ(pair.port(), 9403);
    EXPECT_EQ(pair.localPort(), 9404);
    EXPECT_EQ(pair.outgoingRemotePort(), 9405);
    EXPECT_EQ(pair.outgoingLocalPort(), 9406);
    EXPECT_EQ(usb.mode(), USB::SUSBDeviceInfo::PipesAndEPZ);
    EXPECT_TRUE(usb.devicePath().isEmpty());
}

TEST(DeviceInfo, CopiesKeepEveryField) {
    DM::SDMDeviceInfo dm(0x04B8, 0x0142, "Scanner X", 3, SString("custom.dll"), 0x20);
    DM::SDMDeviceInfo dmCopy(dm);
    expectDefaults(dmCopy);
    EXPECT_EQ(dmCopy.vid(), 0x04B8);
    EXPECT_EQ(dmCopy.pid(), 0x0142);
    EXPECT_STREQ(dmCopy.id().cString(), "Scanner X");
    EXPECT_EQ(dmCopy.deviceSelect(), 3);
    EXPECT_STREQ(dmCopy.dmLibrary().cString(), "custom.dll");
    EXPECT_EQ(dmCopy.acquireFlags(), 0x20);
    EXPECT_EQ(dmCopy.openDelay(), 0u);
    EXPECT_EQ(dmCopy.readDelay(), 0u);
    EXPECT_EQ(dmCopy.writeDelay(), 0u);
    // The copy owns its texts.
    EXPECT_NE(dmCopy.id().cString(), dm.id().cString());

    USB::SUSBDeviceInfo usb(1, 2, "P", "\\\\?\\usb#1", "SN1", "Maker", USB::SUSBDeviceInfo::OnlyEPZ);
    USB::SUSBDeviceInfo usbCopy(usb);
    EXPECT_STREQ(usbCopy.devicePath().cString(), "\\\\?\\usb#1");
    EXPECT_STREQ(usbCopy.serialNumber().cString(), "SN1");
    EXPECT_STREQ(usbCopy.manufacturer().cString(), "Maker");
    EXPECT_EQ(usbCopy.mode(), USB::SUSBDeviceInfo::OnlyEPZ);

    Net::SUDPPairDeviceInfo pair("h", 1, 2, 3, 4);
    Net::SUDPPairDeviceInfo pairCopy(pair);
    EXPECT_STREQ(pairCopy.host().cString(), "h");
    EXPECT_EQ(pairCopy.outgoingLocalPort(), 4);
}

TEST(DeviceInfo, NullTextsGiveEmptyStrings) {
    Net::STCPDeviceInfo tcp(nullptr, 0);
    EXPECT_TRUE(tcp.host().isEmpty());
    DM::SDMDeviceInfo dm(0, 0, nullptr, -1, SString(), 0);
    EXPECT_TRUE(dm.id().isEmpty());
    EXPECT_TRUE(dm.dmLibrary().isEmpty());
}

TEST(DeviceInfo, IdSettersChangeTheCriteria) {
    DM::SDMDeviceInfo dm(1, 2, "a", -1, SString(), 0);
    USB::SUSBDeviceInfo usb(1, 2, "a");
    ISIdDeviceInfo* all[] = {&dm, &usb};
    for (ISIdDeviceInfo* info : all) {
        info->setVid(0xAAAA);
        info->setPid(0xBBBB);
        info->setId("first");
        EXPECT_STREQ(info->id().cString(), "first");
        info->setId(SString("second"));
        EXPECT_EQ(info->vid(), 0xAAAA);
        EXPECT_EQ(info->pid(), 0xBBBB);
        EXPECT_STREQ(info->id().cString(), "second");
    }
}

TEST(DeviceInfo, TheBareNetworkDescriptionMakesNoPort) {
    Net::SNetDeviceInfo net("h", 1);
    ISDevicePort* port = net.createPort();
    EXPECT_EQ(port, nullptr);
    net.destroyPort(port);
}

TEST(DeviceInfo, FactoriesHandTheirPortsBack) {
    Net::STCPDeviceInfo tcp("h", 1);
    Net::SUDPDeviceInfo udp("h", 1, 2);
    Net::SUDPPairDeviceInfo pair("h", 1, 2, 3, 4);
    DM::SDMDeviceInfo dm(1, 2, "m", -1, SString(), 0x20);
    USB::SUSBDeviceInfo usb(1, 2, "p");
    const ISDeviceInfo* all[] = {&tcp, &udp, &pair, &dm, &usb};
    // Whatever a factory makes goes back through the same description (ASan sees a leak).
    for (const ISDeviceInfo* info : all)
        info->destroyPort(info->createPort());
    udp.destroyPort(udp.createUDPPort());
    pair.destroyPort(pair.createUDPPairPort());
}

TEST(DeviceInfo, DescriptionsThatMakePortsDeleteThem) {
    auto script = std::make_shared<Testing::FakePortScript>();
    Testing::FakeDeviceInfo fake(script);
    Net::STCPDeviceInfo tcp("h", 1);
    Net::SUDPDeviceInfo udp("h", 1, 2);
    Net::SUDPPairDeviceInfo pair("h", 1, 2, 3, 4);
    DM::SDMDeviceInfo dm(1, 2, "m", -1, SString(), 0x20);
    USB::SUSBDeviceInfo usb(1, 2, "p");
    const ISDeviceInfo* makers[] = {&tcp, &udp, &pair, &dm, &usb};
    int deleted = 0;
    for (const ISDeviceInfo* info : makers) {
        info->destroyPort(fake.createPort());
        EXPECT_EQ(script->portsDeleted, ++deleted);
    }

    // The plain network description makes no port, so it leaves any argument alone.
    Net::SNetDeviceInfo net("h", 1);
    ISDevicePort* port = fake.createPort();
    net.destroyPort(port);
    EXPECT_EQ(script->portsDeleted, deleted);
    fake.destroyPort(port);
    EXPECT_EQ(script->portsDeleted, deleted + 1);
}

TEST(DeviceInfo, ReleasedPortTakesItsCopyAlong) {
    auto script = std::make_shared<Testing::FakePortScript>();
    {
        Testing::FakeDeviceInfo fake(script);
        fake.withReadTimeout(1234);
        ISDevicePort* port = fake.createPort();
        ASSERT_NE(port, nullptr);
        // The port holds its own copy of the description (and so of the script).
        EXPECT_EQ(script.use_count(), 4);
        ASSERT_EQ(port->open(), SPortResult::SUCCESS);
        EXPECT_TRUE(port->release());
        EXPECT_EQ(script->portsDeleted, 1);
        EXPECT_FALSE(script->portOpen);
        EXPECT_EQ(script.use_count(), 2);
        EXPECT_EQ(fake.readTimeout(), 1234u);
    }
    EXPECT_EQ(script.use_count(), 1);
}

} // namespace
} // namespace Common
} // namespace VantrelFramework
