#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock/Clock.h"
#include "tests/transport/support/FakeDevicePort.h"
#include "transport/dm/SPacketBasedDevicePort.h"

namespace VantrelFramework {
namespace Common {
namespace Testing {
namespace {

class PacketPort : public SPacketBasedDevicePort {
public:
    bool release() override { return close(); }
};

class PacketBuffering : public ::testing::Test {
protected:
    PacketBuffering()
        : script(std::make_shared<FakePortScript>())
        , info(script)
        , inner(info) {}

    void SetUp() override {
        QxClock::setVirtualClock(true);
        ASSERT_EQ(inner.open(), SPortResult::SUCCESS);
        port.setInnerPort(&inner);
        port.setPacketSize(1024);
    }

    // Bytes the inner port hands out, numbered on through the whole test.
    std::vector<uint8_t> nextBytes(uint32_t n) {
        std::vector<uint8_t> bytes(n);
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>(m_counter++ * 7 + 3);
        return bytes;
    }

    std::vector<uint32_t> innerReadLengths() const {
        std::vector<uint32_t> lengths;
        for (const FakePortCall& call : script->callsOf(FakePortCall::Read))
            lengths.push_back(call.length);
        return lengths;
    }

public:
    std::shared_ptr<FakePortScript> script;
    FakeDeviceInfo info;
    FakeDevicePort inner;
    PacketPort port;

private:
    uint32_t m_counter = 0;
};

TEST_F(PacketBuffering, ReadsComeInWholePacketsAndTheRestWaits) {
    struct Read {
        uint32_t size;
        int64_t innerLength; // -1: served from the buffer, no inner read
        uint32_t delivered;  // bytes the inner read brings
        uint32_t received;
    };
    struct Row {
        const char* id;
        uint32_t packetSize;
        std::vector<Read> reads;
    };
    const std::vector<Row> rows = {
        {"short packet", 1024, {{255, 1024, 255, 255}, {10, 1024, 1024, 10}}},
        {"long packet served across reads",
         1024,
         {{255, 1024, 300, 255}, {100, -1, 0, 45}, {10, 1024, 20, 10}}},
        {"rest first, even for a large read",
         1024,
         {{255, 1024, 300, 255}, {65536, -1, 0, 45}, {65536, 65536, 65536, 65536}}},
        {"whole packets go straight to the caller",
         1024,
         {{65536, 65536, 65536, 65536}, {1500, 1024, 1024, 1024}, {476, 1024, 1024, 476}, {600, -1, 0, 548}}},
        {"a short whole-packet read passes unchanged", 1024, {{2048, 2048, 100, 100}, {10, 1024, 5, 5}}},
        {"size 0", 1024, {{0, 0, 0, 0}}},
        {"empty packet", 1024, {{10, 1024, 0, 0}, {10, 1024, 4, 4}}},
        {"no buffering", 0, {{255, 255, 255, 255}, {10, 10, 3, 3}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        script->calls.clear();
        port.setPacketSize(row.packetSize);
        std::vector<uint8_t> delivered;
        std::vector<uint8_t> served;
        std::vector<uint32_t> expectedLengths;
        for (size_t i = 0; i < row.reads.size(); ++i) {
            const Read& read = row.reads[i];
            SCOPED_TRACE("read " + std::to_string(i));
            if (read.innerLength >= 0) {
                std::vector<uint8_t> bytes = nextBytes(read.delivered);
                script->reads.push_back(FakePortStep::deliver(bytes));
                delivered.insert(delivered.end(), bytes.begin(), bytes.end());
                expectedLengths.push_back(static_cast<uint32_t>(read.innerLength));
            }
            std::vector<uint8_t> buffer(read.size + 1, 0xEE);
            uint32_t received = 12345;
            ASSERT_EQ(port.read(buffer.data(), read.size, received, 77), SPortResult::SUCCESS);
            ASSERT_EQ(received, read.received);
            EXPECT_EQ(buffer[read.size], 0xEE) << "nothing past the caller's size";
            served.insert(served.end(), buffer.begin(), buffer.begin() + received);
            EXPECT_EQ(innerReadLengths(), expectedLengths);
        }
        ASSERT_LE(served.size(), delivered.size());
        EXPECT_TRUE(std::equal(served.begin(), served.end(), delivered.begin()))
            << "bytes in order, none lost";
        for (const FakePortCall& call : script->callsOf(FakePortCall::Read))
            EXPECT_EQ(call.timeoutMs, 77u);
        port.setPacketSize(1024);
    }
}

TEST_F(PacketBuffering, FailedOrOvercountedPacketLeavesNothing) {
    struct Row {
        const char* id;
        FakePortStep step;
        SPortResult result;
    };
    FakePortStep overcountedTimeOut = FakePortStep::deliver(std::vector<uint8_t>(10, 1)).reporting(1100);
    overcountedTimeOut.result = SPortResult::TIMEOUT;
    const Row rows[] = {
        {"time-out before any byte", FakePortStep::fail(SPortResult::TIMEOUT), SPortResult::TIMEOUT},
        {"corrupted", FakePortStep::fail(SPortResult::CORRUPTED), SPortResult::CORRUPTED},
        // The inner port claims bytes past the packet that cannot be there.
        {"more than the packet", FakePortStep::deliver(std::vector<uint8_t>(10, 1)).reporting(1100),
         SPortResult::UNKNOWN},
        {"more than the packet, then a time-out", overcountedTimeOut, SPortResult::UNKNOWN},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        script->calls.clear();
        script->reads.push_back(row.step);
        uint8_t buffer[16];
        uint32_t received = 9;
        EXPECT_EQ(port.read(buffer, 16, received, 100), row.result);
        EXPECT_EQ(received, 0u);
        script->reads.push_back(FakePortStep::deliver(std::vector<uint8_t>{1, 2, 3}));
        EXPECT_EQ(port.read(buffer, 16, received, 100), SPortResult::SUCCESS);
        EXPECT_EQ(received, 3u) << "the next read fetches a new packet";
        EXPECT_EQ(innerReadLengths(), (std::vector<uint32_t>{1024, 1024}));
    }
}

// A packet that timed out part-way is served like any other: the caller gets what fits with
// the TIMEOUT, and the rest waits for the next read.
TEST_F(PacketBuffering, BytesOfATimedOutPacketAreKept) {
    struct Row {
        const char* id;
        uint32_t size;
        uint32_t arrived;
    };
    const Row rows[] = {
        {"fewer than asked", 16, 5},
        {"as many as asked", 5, 5},
        {"more than asked", 3, 5},
        {"a whole packet", 100, 1024},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        port.flush();
        script->calls.clear();
        std::vector<uint8_t> arrived = nextBytes(row.arrived);
        FakePortStep partial = FakePortStep::deliver(arrived);
        partial.result = SPortResult::TIMEOUT;
        script->reads.push_back(partial);
        std::vector<uint8_t> buffer(2048, 0xEE);
        uint32_t received = 0;
        EXPECT_EQ(port.read(buffer.data(), row.size, received, 100), SPortResult::TIMEOUT);
        uint32_t handed = std::min(row.size, row.arrived);
        ASSERT_EQ(received, handed);
        EXPECT_EQ(buffer[row.size], 0xEE) << "nothing past the caller's size";
        std::vector<uint8_t> served(buffer.begin(), buffer.begin() + received);

        // The next read takes the rest first; only then is a new packet fetched.
        std::vector<uint8_t> fresh = nextBytes(3);
        script->reads.push_back(FakePortStep::deliver(fresh));
        ASSERT_EQ(port.read(buffer.data(), 2048, received, 100), SPortResult::SUCCESS);
        served.insert(served.end(), buffer.begin(), buffer.begin() + received);
        if (row.arrived > row.size) {
            EXPECT_EQ(served, arrived);
            EXPECT_EQ(innerReadLengths(), std::vector<uint32_t>{1024});
            script->reads.clear();
        } else {
            arrived.insert(arrived.end(), fresh.begin(), fresh.end());
            EXPECT_EQ(served, arrived);
            EXPECT_EQ(innerReadLengths(), (std::vector<uint32_t>{1024, 2048}));
        }
    }
}

TEST_F(PacketBuffering, EverythingButOpenDropsTheRest) {
    struct Row {
        const char* id;
        std::function<void(PacketBuffering&)> act;
        bool dropped;
    };
    const std::vector<Row> rows = {
        {"flush", [](PacketBuffering& t) { EXPECT_TRUE(t.port.flush()); }, true},
        {"close",
         [](PacketBuffering& t) {
             EXPECT_TRUE(t.port.close());
             EXPECT_EQ(t.port.open(), SPortResult::SUCCESS);
         },
         true},
        {"packet size", [](PacketBuffering& t) { t.port.setPacketSize(1024); }, true},
        {"inner port", [](PacketBuffering& t) { t.port.setInnerPort(&t.inner); }, true},
        {"open", [](PacketBuffering& t) { EXPECT_EQ(t.port.open(), SPortResult::SUCCESS); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        port.flush();
        script->calls.clear();
        script->reads.push_back(FakePortStep::deliver(std::vector<uint8_t>(300, 0x11)));
        uint8_t buffer[255];
        uint32_t received = 0;
        ASSERT_EQ(port.read(buffer, 255, received, 100), SPortResult::SUCCESS);
        row.act(*this);
        script->reads.push_back(FakePortStep::deliver(std::vector<uint8_t>(10, 0x22)));
        ASSERT_EQ(port.read(buffer, 100, received, 100), SPortResult::SUCCESS);
        if (row.dropped) {
            EXPECT_EQ(received, 10u);
            EXPECT_EQ(buffer[0], 0x22);
        } else {
            EXPECT_EQ(received, 45u);
            EXPECT_EQ(buffer[0], 0x11);
            script->reads.clear();
        }
    }
}

TEST_F(PacketBuffering, OtherOperationsGoStraightThrough) {
    std::vector<uint8_t> data(5000, 0x5A);
    uint32_t written = 0;
    script->writes.push_back(FakePortStep::take(4000));
    EXPECT_EQ(port.write(data.data(), 5000, written, 33), SPortResult::SUCCESS);
    EXPECT_EQ(written, 4000u);
    script->endpointZero.push_back(FakePortStep::deliver(std::vector<uint8_t>{9, 8}));
    uint8_t ep0[2000] = {};
    uint32_t transferred = 0;
    EXPECT_EQ(port.requestOnEndpointZero(0xC1, 7, 0x1234, 0x5678, ep0, 2000, transferred, 44),
              SPortResult::SUCCESS);
    EXPECT_EQ(ep0[0], 9);
    std::vector<FakePortCall> calls = script->transfers();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].length, 5000u) << "never split";
    EXPECT_EQ(calls[0].timeoutMs, 33u);
    std::vector<FakePortCall> requests = script->callsOf(FakePortCall::EndpointZero);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].bmRequestType, 0xC1);
    EXPECT_EQ(requests[0].bRequest, 7);
    EXPECT_EQ(requests[0].wValue, 0x1234);
    EXPECT_EQ(requests[0].wIndex, 0x5678);
    EXPECT_EQ(requests[0].length, 2000u);
    EXPECT_EQ(requests[0].timeoutMs, 44u);

    EXPECT_TRUE(port.isOpen());
    script->flushResult = false;
    EXPECT_FALSE(port.flush());
    script->localAddressText = "127.0.0.1";
    SString text;
    EXPECT_TRUE(port.getLocalIpAddress(text));
    EXPECT_STREQ(text.cString(), "127.0.0.1");
    script->closeResult = false;
    EXPECT_FALSE(port.close());
}

TEST(PacketBufferingWithoutInnerPort, RefusesEverything) {
    PacketPort port;
    port.setPacketSize(1024);
    uint8_t buffer[8];
    uint32_t count = 42;
    EXPECT_EQ(port.open(), SPortResult::MISUSE);
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.write(buffer, 8, count, 10), SPortResult::MISUSE);
    EXPECT_EQ(port.read(buffer, 8, count, 10), SPortResult::MISUSE);
    EXPECT_EQ(count, 42u) << "output untouched";
    EXPECT_EQ(port.requestOnEndpointZero(0, 0, 0, 0, buffer, 8, count, 10), SPortResult::MISUSE);
    EXPECT_FALSE(port.flush());
    EXPECT_FALSE(port.close());
    uint8_t ipv4[4];
    uint8_t ipv6[16];
    SString text;
    EXPECT_FALSE(port.getLocalIpAddress(ipv4));
    EXPECT_FALSE(port.getLocalIpAddress(ipv6));
    EXPECT_FALSE(port.getLocalIpAddress(text));
}

} // namespace
} // namespace Testing
} // namespace Common
} // namespace VantrelFramework
