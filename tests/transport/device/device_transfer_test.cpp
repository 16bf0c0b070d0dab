#include <algorithm>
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

class DeviceTransfer : public DeviceFixture {};

struct ChunkLimitRow {
    const char* id;
    uint32_t configuredLimit;
    uint32_t firstLimit;
    uint32_t secondLimit;
};

const ChunkLimitRow kChunkLimits[] = {
    {"fixed limit", 5000, 5000, 5000},
    {"size-based limit", 0, 65536 / 50 + 5000, 4464 / 50 + 5000},
};

TEST_F(DeviceTransfer, LargeWriteGoesOutInChunksWithTheirLimits) {
    std::vector<uint8_t> data = pattern(70000);
    for (const ChunkLimitRow& row : kChunkLimits) {
        SCOPED_TRACE(row.id);
        openDevice();
        ASSERT_TRUE(device.setWriteTimeout(row.configuredLimit));
        SDeviceBuffer entry = {data.data(), 70000};
        uint32_t written = 0;
        EXPECT_EQ(device.write(&entry, 1, written, true), SDeviceResult::SUCCESS);
        EXPECT_EQ(written, 70000u);

        std::vector<FakePortCall> writes = script->callsOf(Kind::Write);
        ASSERT_EQ(writes.size(), 2u);
        EXPECT_EQ(writes[0].length, 65536u);
        EXPECT_EQ(writes[0].timeoutMs, row.firstLimit);
        EXPECT_EQ(writes[1].length, 4464u);
        EXPECT_EQ(writes[1].timeoutMs, row.secondLimit);
        EXPECT_EQ(script->bytesOffered(), data);
        EXPECT_EQ(deviceLines(),
                  (std::vector<std::string>{"DEVICE WRITE: buffer = 0, remaining size = 70000",
                                            "DEVICE WRITE: buffer = 0, remaining size = 4464"}));
        device.close();
    }
}

TEST_F(DeviceTransfer, SizeBasedReadLimitAfterOpen) {
    openDevice();
    ASSERT_TRUE(device.setReadTimeout(0));
    script->reads.push_back(FakePortStep::deliver(pattern(65536)));
    script->reads.push_back(FakePortStep::deliver(pattern(100)));
    std::vector<uint8_t> buffer(65636);
    uint32_t received = 0;
    EXPECT_EQ(device.read(buffer.data(), 65636, received, false), SDeviceResult::SUCCESS);
    EXPECT_EQ(received, 65636u);
    std::vector<FakePortCall> reads = script->callsOf(Kind::Read);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].length, 65536u);
    EXPECT_EQ(reads[0].timeoutMs, 6310u);
    EXPECT_EQ(reads[1].length, 100u);
    EXPECT_EQ(reads[1].timeoutMs, 5002u);
    EXPECT_EQ(deviceLines(), (std::vector<std::string>{"DEVICE READ: remaining size = 65636",
                                                       "DEVICE READ: remaining size = 100"}));
}

TEST_F(DeviceTransfer, ZeroChunkSizeMeansTheDefault) {
    info.withMaxChunkSize(0);
    openDevice();
    std::vector<uint8_t> data = pattern(70000);
    SDeviceBuffer entry = {data.data(), 70000};
    uint32_t written = 0;
    EXPECT_EQ(device.write(&entry, 1, written, false), SDeviceResult::SUCCESS);
    std::vector<FakePortCall> writes = script->callsOf(Kind::Write);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].length, 65536u);
    EXPECT_EQ(writes[1].length, 4464u);
}

TEST_F(DeviceTransfer, GatherListGoesOutInOrder) {
    info.withMaxChunkSize(4);
    openDevice();
    std::vector<uint8_t> a = {1, 2, 3, 4, 5, 6}, c = {7, 8, 9};
    SDeviceBuffer list[] = {{a.data(), 6}, {nullptr, 0}, {c.data(), 3}};
    uint32_t written = 0;
    EXPECT_EQ(device.write(list, 3, written, false), SDeviceResult::SUCCESS);
    EXPECT_EQ(written, 9u);
    EXPECT_EQ(script->bytesOffered(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(deviceLines(), (std::vector<std::string>{"DEVICE WRITE: buffer = 0, remaining size = 6",
                                                       "DEVICE WRITE: buffer = 0, remaining size = 2",
                                                       "DEVICE WRITE: buffer = 1, remaining size = 0",
                                                       "DEVICE WRITE: buffer = 2, remaining size = 3"}));
}

// One operation of the engine, run against time-outs from the port.
enum class Operation { Write, Read, EndpointZero };

const char* operationName(Operation op) {
    switch (op) {
    case Operation::Write:
        return "write";
    case Operation::Read:
        return "read";
    default:
        return "endpoint zero";
    }
}

std::deque<FakePortStep>& queueOf(FakePortScript& script, Operation op) {
    switch (op) {
    case Operation::Write:
        return script.writes;
    case Operation::Read:
        return script.reads;
    default:
        return script.endpointZero;
    }
}

Kind kindOf(Operation op) {
    switch (op) {
    case Operation::Write:
        return Kind::Write;
    case Operation::Read:
        return Kind::Read;
    default:
        return Kind::EndpointZero;
    }
}

SDeviceResult run(SDevice& device, Operation op, bool retry, uint32_t& moved) {
    static uint8_t buffer[10];
    switch (op) {
    case Operation::Write: {
        SDeviceBuffer entry = {buffer, 10};
        return device.write(&entry, 1, moved, retry);
    }
    case Operation::Read:
        return device.read(buffer, 10, moved, retry);
    default:
        return device.requestOnEndpointZero(0xC1, 0x99, 0, 0, buffer, 10, moved, 700, retry);
    }
}

const char* errorLine(Operation op) {
    switch (op) {
    case Operation::Write:
        return "DEVICE WRITE: error: TIMEOUT";
    case Operation::Read:
        return "DEVICE READ: error: TIMEOUT";
    default:
        return "DEVICE EP0 request: error: TIMEOUT";
    }
}

struct RetryRow {
    Operation op;
    bool retry;
    size_t attempts;
    uint64_t slept;
};

const RetryRow kRetries[] = {
    {Operation::Write, true, 3, 2000},        {Operation::Write, false, 1, 0},
    {Operation::Read, true, 3, 2000},         {Operation::Read, false, 1, 0},
    {Operation::EndpointZero, true, 3, 2000}, {Operation::EndpointZero, false, 1, 0},
};

TEST_F(DeviceTransfer, TimeOutsAreRetriedAfterThePause) {
    for (const RetryRow& row : kRetries) {
        SCOPED_TRACE(std::string(operationName(row.op)) + (row.retry ? " with retry" : " without retry"));
        openDevice();
        for (int i = 0; i < 5; ++i)
            queueOf(*script, row.op).push_back(FakePortStep::fail(SPortResult::TIMEOUT));
        uint64_t sleptBefore = QxClock::sleptMilliseconds();
        uint32_t moved = 99;
        EXPECT_EQ(run(device, row.op, row.retry, moved), SDeviceResult::TIMEOUT);
        EXPECT_EQ(moved, 0u);
        EXPECT_EQ(QxClock::sleptMilliseconds() - sleptBefore, row.slept);
        std::vector<FakePortCall> calls = script->callsOf(kindOf(row.op));
        ASSERT_EQ(calls.size(), row.attempts);
        for (size_t i = 1; i < calls.size(); ++i)
            EXPECT_EQ(calls[i].tick - calls[i - 1].tick, 1000u);
        EXPECT_EQ(deviceLines("error").size(), row.attempts);
        EXPECT_EQ(deviceLines("error").back(), errorLine(row.op));
        queueOf(*script, row.op).clear();
        device.close();
    }
}

TEST_F(DeviceTransfer, TheRetryPauseAndCountComeFromTheDescription) {
    info.withRetryDelay(250).withRetryCount(4);
    openDevice();
    for (int i = 0; i < 9; ++i)
        script->writes.push_back(FakePortStep::fail(SPortResult::TIMEOUT));
    uint64_t sleptBefore = QxClock::sleptMilliseconds();
    uint32_t moved = 0;
    EXPECT_EQ(run(device, Operation::Write, true, moved), SDeviceResult::TIMEOUT);
    EXPECT_EQ(script->callsOf(Kind::Write).size(), 5u);
    EXPECT_EQ(QxClock::sleptMilliseconds() - sleptBefore, 1000u);
}

TEST_F(DeviceTransfer, MovedDataRenewsTheAllowance) {
    info.withMaxChunkSize(10);
    openDevice();
    for (int chunk = 0; chunk < 3; ++chunk) {
        script->writes.push_back(FakePortStep::fail(SPortResult::TIMEOUT));
        script->writes.push_back(FakePortStep::fail(SPortResult::TIMEOUT));
        script->writes.push_back(FakePortStep::takeAll());
    }
    std::vector<uint8_t> data = pattern(30);
    SDeviceBuffer entry = {data.data(), 30};
    uint32_t written = 0;
    EXPECT_EQ(device.write(&entry, 1, written, true), SDeviceResult::SUCCESS);
    EXPECT_EQ(written, 30u);
    EXPECT_EQ(script->callsOf(Kind::Write).size(), 9u);
}

TEST_F(DeviceTransfer, ExhaustedTotalLimitCallsNoPort) {
    info.withTotalTimeout(0);
    openDevice();
    uint8_t buffer[8] = {};
    uint32_t moved = 0;
    SDeviceBuffer entry = {buffer, 8};
    EXPECT_EQ(device.write(&entry, 1, moved, true), SDeviceResult::TIMEOUT);
    EXPECT_EQ(device.read(buffer, 8, moved, true), SDeviceResult::TIMEOUT);
    EXPECT_EQ(device.readSome(buffer, 8, moved, true), SDeviceResult::TIMEOUT);
    EXPECT_EQ(device.execute(buffer, buffer, 8, 8, moved, true), SDeviceResult::TIMEOUT);
    EXPECT_EQ(device.requestOnEndpointZero(0xC1, 0x99, 0, 0, buffer, 8, moved, 1000, true),
              SDeviceResult::TIMEOUT);
    EXPECT_TRUE(script->calls.empty());
}

TEST_F(DeviceTransfer, TotalLimitEndsTheRetries) {
    info.withTotalTimeout(2500).withWriteTimeout(1000);
    openDevice();
    for (int i = 0; i < 3; ++i)
        script->writes.push_back(FakePortStep::fail(SPortResult::TIMEOUT).spendingLimit());
    uint32_t moved = 0;
    EXPECT_EQ(run(device, Operation::Write, true, moved), SDeviceResult::TIMEOUT);
    // 1000 ms attempt, 1000 ms pause, 1000 ms attempt: the limit has passed before the third.
    EXPECT_EQ(script->callsOf(Kind::Write).size(), 2u);
}

// A chunk limit far past the overall one (a script's -1 read time limit) is cut, attempt by
// attempt, to what is left of the overall limit.
TEST_F(DeviceTransfer, NoWaitOutlastsWhatIsLeftOfTheOverallLimit) {
    const uint32_t kForever = 0xFFFFFFFFu;
    struct Row {
        Operation op;
        uint32_t firstAttemptMs; // the first attempt times out after this long
        std::vector<uint32_t> limits;
    };
    const Row rows[] = {
        {Operation::Write, 0, {60000}},
        {Operation::Read, 0, {60000}},
        {Operation::EndpointZero, 0, {60000}},
        // 20000 ms attempt, 1000 ms pause: 39000 ms are left for the second one.
        {Operation::Write, 20000, {60000, 39000}},
        {Operation::Read, 20000, {60000, 39000}},
        {Operation::EndpointZero, 20000, {60000, 39000}},
    };
    uint8_t buffer[10] = {};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(operationName(row.op)) + ", first attempt " +
                     std::to_string(row.firstAttemptMs) + " ms");
        info.withWriteTimeout(kForever).withReadTimeout(kForever);
        openDevice();
        std::deque<FakePortStep>& queue = queueOf(*script, row.op);
        if (row.firstAttemptMs != 0)
            queue.push_back(FakePortStep::fail(SPortResult::TIMEOUT).spending(row.firstAttemptMs));
        for (int i = 0; i < 3; ++i)
            queue.push_back(FakePortStep::fail(SPortResult::TIMEOUT).spendingLimit());
        uint32_t start = GetTickCount();
        uint32_t moved = 0;
        SDeviceResult result;
        if (row.op == Operation::Write) {
            SDeviceBuffer entry = {buffer, 10};
            result = device.write(&entry, 1, moved, true);
        } else if (row.op == Operation::Read) {
            result = device.read(buffer, 10, moved, true);
        } else {
            result = device.requestOnEndpointZero(0xC1, 0x99, 0, 0, buffer, 10, moved, kForever, true);
        }
        EXPECT_EQ(result, SDeviceResult::TIMEOUT);
        EXPECT_EQ(GetTickCount() - start, 60000u);
        std::vector<FakePortCall> calls = script->callsOf(kindOf(row.op));
        ASSERT_EQ(calls.size(), row.limits.size());
        for (size_t i = 0; i < calls.size(); ++i)
            EXPECT_EQ(calls[i].timeoutMs, row.limits[i]) << "attempt " << i;
        EXPECT_EQ(deviceLines("error"), std::vector<std::string>(calls.size(), errorLine(row.op)));
        queue.clear();
        device.close();
    }
}

TEST_F(DeviceTransfer, ExecuteReadsWithinWhatTheWriteLeft) {
    info.withReadTimeout(0xFFFFFFFFu);
    openDevice();
    script->writes.push_back(FakePortStep::takeAll().spending(10000));
    script->reads.push_back(FakePortStep::fail(SPortResult::TIMEOUT).spendingLimit());
    uint8_t request[4] = {1, 2, 3, 4};
    uint8_t reply[8] = {};
    uint32_t received = 0;
    uint32_t start = GetTickCount();
    EXPECT_EQ(device.execute(request, reply, 4, 8, received, true), SDeviceResult::TIMEOUT);
    EXPECT_EQ(GetTickCount() - start, 60000u);
    std::vector<FakePortCall> reads = script->callsOf(Kind::Read);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].timeoutMs, 50000u);
}

// A retry pause that uses up the overall limit leaves no time for another wait.
TEST_F(DeviceTransfer, NoAttemptAfterAPauseThatUsedUpTheLimit) {
    info.withTotalTimeout(1500).withReadTimeout(5000);
    openDevice();
    script->reads.push_back(FakePortStep::fail(SPortResult::TIMEOUT).spending(1000));
    script->reads.push_back(FakePortStep::fail(SPortResult::TIMEOUT).spendingLimit());
    uint8_t buffer[10] = {};
    uint32_t received = 0;
    uint32_t start = GetTickCount();
    EXPECT_EQ(device.read(buffer, 10, received, true), SDeviceResult::TIMEOUT);
    EXPECT_EQ(script->callsOf(Kind::Read).size(), 1u);
    EXPECT_EQ(GetTickCount() - start, 2000u) << "the attempt, then the pause";
    EXPECT_EQ(deviceLines(),
              (std::vector<std::string>{"DEVICE READ: remaining size = 10", "DEVICE READ: error: TIMEOUT",
                                        "DEVICE READ: remaining size = 10"}));
}

TEST_F(DeviceTransfer, PortThatMovesNothingOnSuccess) {
    openDevice();
    script->writes.push_back(FakePortStep::take(0));
    uint8_t buffer[10] = {};
    SDeviceBuffer entry = {buffer, 10};
    uint32_t moved = 0;
    EXPECT_EQ(device.write(&entry, 1, moved, true), SDeviceResult::UNKNOWN);
    EXPECT_EQ(script->callsOf(Kind::Write).size(), 1u);
    EXPECT_EQ(deviceLines().back(), "DEVICE WRITE: port didn't process data, unexpected behavior");

    script->reads.push_back(FakePortStep::deliver(std::vector<uint8_t>{}));
    EXPECT_EQ(device.read(buffer, 10, moved, true), SDeviceResult::UNKNOWN);
    EXPECT_EQ(deviceLines().back(), "DEVICE READ: port returned EOF, unexpected behavior");

    script->reads.push_back(FakePortStep::deliver("four"));
    script->reads.push_back(FakePortStep::deliver(std::vector<uint8_t>{}));
    EXPECT_EQ(device.execute(buffer, buffer, 2, 10, moved, true), SDeviceResult::UNKNOWN);
    EXPECT_EQ(moved, 4u);
    EXPECT_EQ(deviceLines().back(), "DEVICE READ: port returned EOF, unexpected behavior");

    // readSome takes the one read as it comes, empty or not.
    script->reads.push_back(FakePortStep::deliver(std::vector<uint8_t>{}));
    EXPECT_EQ(device.readSome(buffer, 10, moved, true), SDeviceResult::SUCCESS);
    EXPECT_EQ(moved, 0u);
    script->reads.push_back(FakePortStep::deliver("abc"));
    EXPECT_EQ(device.readSome(buffer, 10, moved, true), SDeviceResult::SUCCESS);
    EXPECT_EQ(moved, 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "abc");
}

TEST_F(DeviceTransfer, ExecuteWritesPausesAndReadsTheWholeReply) {
    info.withWriteReadDelay(30);
    openDevice();
    std::vector<uint8_t> reply = pattern(255);
    script->reads.push_back(FakePortStep::deliver(std::vector<uint8_t>(reply.begin(), reply.begin() + 200)));
    script->reads.push_back(FakePortStep::deliver(std::vector<uint8_t>(reply.begin() + 200, reply.end())));
    const uint8_t request[4] = {0x1B, 0x51, 0x00, 0x01};
    std::vector<uint8_t> buffer(255);
    uint32_t received = 0;
    EXPECT_EQ(device.execute(request, buffer.data(), 4, 255, received, true), SDeviceResult::SUCCESS);
    EXPECT_EQ(received, 255u);
    EXPECT_EQ(buffer, reply);

    std::vector<FakePortCall> calls = script->transfers();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].data, std::vector<uint8_t>(request, request + 4));
    EXPECT_EQ(calls[1].tick - calls[0].tick, 30u);
    EXPECT_EQ(calls[1].length, 255u);
    EXPECT_EQ(calls[2].length, 55u);
}

TEST_F(DeviceTransfer, ExecuteStopsAtTheFirstFailure) {
    openDevice();
    script->writes.push_back(FakePortStep::fail(SPortResult::ACCESS_ERROR));
    uint8_t buffer[4] = {};
    uint32_t received = 7;
    EXPECT_EQ(device.execute(buffer, buffer, 4, 4, received, true), SDeviceResult::ACCESS_ERROR);
    EXPECT_EQ(received, 0u);
    EXPECT_TRUE(script->callsOf(Kind::Read).empty());
    EXPECT_EQ(deviceLines().back(), "DEVICE WRITE: unrecoverable error: ACCESS_ERROR");

    script->reads.push_back(FakePortStep::fail(SPortResult::IO_ERROR));
    EXPECT_EQ(device.execute(buffer, buffer, 4, 4, received, true), SDeviceResult::IO_ERROR);
    EXPECT_EQ(deviceLines().back(), "DEVICE READ: unrecoverable error: IO_ERROR");
}

TEST_F(DeviceTransfer, ReportedCountAboveTheRequestFailsTheTransfer) {
    openDevice();
    uint8_t buffer[16] = {};
    uint32_t moved = 0;

    script->writes.push_back(FakePortStep::take(11));
    SDeviceBuffer entry = {buffer, 10};
    EXPECT_EQ(device.write(&entry, 1, moved, true), SDeviceResult::UNKNOWN);
    EXPECT_EQ(moved, 0u);
    EXPECT_EQ(script->callsOf(Kind::Write).size(), 1u);

    script->reads.push_back(FakePortStep::deliver("abcd").reporting(300));
    EXPECT_EQ(device.read(buffer, 10, moved, true), SDeviceResult::UNKNOWN);
    EXPECT_EQ(moved, 0u);

    script->reads.push_back(FakePortStep::deliver("abcd").reporting(11));
    EXPECT_EQ(device.readSome(buffer, 10, moved, true), SDeviceResult::UNKNOWN);
    EXPECT_EQ(moved, 0u);

    script->endpointZero.push_back(FakePortStep::deliver("WAKE-UP!").reporting(9));
    EXPECT_EQ(device.requestOnEndpointZero(0xC1, 0x99, 0, 0, buffer, 8, moved, 1000, true),
              SDeviceResult::UNKNOWN);
    EXPECT_EQ(moved, 0u);
    EXPECT_EQ(deviceLines("more data than requested").size(), 4u);
}

TEST_F(DeviceTransfer, BytesMovedBeforeATimeOutAreKept) {
    openDevice();
    std::vector<uint8_t> data = pattern(100);
    script->writes.push_back(FakePortStep::fail(SPortResult::TIMEOUT, 40));
    script->writes.push_back(FakePortStep::takeAll());
    SDeviceBuffer entry = {data.data(), 100};
    uint32_t written = 0;
    EXPECT_EQ(device.write(&entry, 1, written, true), SDeviceResult::SUCCESS);
    EXPECT_EQ(written, 100u);
    std::vector<FakePortCall> writes = script->callsOf(Kind::Write);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1].length, 60u);
    EXPECT_EQ(writes[1].data, std::vector<uint8_t>(data.begin() + 40, data.end()));

    std::vector<uint8_t> reply = pattern(50);
    FakePortStep partial = FakePortStep::deliver(std::vector<uint8_t>(reply.begin(), reply.begin() + 30));
    partial.result = SPortResult::TIMEOUT;
    script->reads.push_back(partial);
    script->reads.push_back(FakePortStep::deliver(std::vector<uint8_t>(reply.begin() + 30, reply.end())));
    std::vector<uint8_t> buffer(50);
    uint32_t received = 0;
    EXPECT_EQ(device.read(buffer.data(), 50, received, true), SDeviceResult::SUCCESS);
    EXPECT_EQ(received, 50u);
    EXPECT_EQ(buffer, reply);
    std::vector<FakePortCall> reads = script->callsOf(Kind::Read);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[1].length, 20u);

    // Without retry the bytes still count.
    FakePortStep late = FakePortStep::deliver(std::vector<uint8_t>{9, 9, 9});
    late.result = SPortResult::TIMEOUT;
    script->reads.push_back(late);
    EXPECT_EQ(device.read(buffer.data(), 50, received, false), SDeviceResult::TIMEOUT);
    EXPECT_EQ(received, 3u);

    // A time-out that came after the last byte leaves nothing to retry.
    script->writes.push_back(FakePortStep::fail(SPortResult::TIMEOUT, 100));
    EXPECT_EQ(device.write(&entry, 1, written, false), SDeviceResult::SUCCESS);
    EXPECT_EQ(written, 100u);
}

TEST_F(DeviceTransfer, EmptyTransfersAndClosedDevice) {
    uint8_t buffer[4] = {};
    uint32_t moved = 5;
    SDeviceBuffer entry = {buffer, 4};
    EXPECT_EQ(device.write(&entry, 0, moved, true), SDeviceResult::MISUSE);
    EXPECT_EQ(moved, 0u);
    EXPECT_EQ(device.read(buffer, 0, moved, true), SDeviceResult::MISUSE);
    EXPECT_EQ(device.readSome(buffer, 4, moved, true), SDeviceResult::MISUSE);
    EXPECT_EQ(device.execute(buffer, buffer, 4, 4, moved, true), SDeviceResult::MISUSE);
    EXPECT_EQ(device.requestOnEndpointZero(0, 0, 0, 0, buffer, 4, moved, 0, true), SDeviceResult::MISUSE);
    EXPECT_FALSE(device.flush());

    openDevice();
    EXPECT_EQ(device.write(&entry, 0, moved, true), SDeviceResult::SUCCESS);
    EXPECT_EQ(device.read(buffer, 0, moved, true), SDeviceResult::SUCCESS);
    EXPECT_TRUE(script->calls.empty());
}

TEST_F(DeviceTransfer, UnusableBuffersReachNoPort) {
    openDevice();
    uint8_t buffer[4] = {};
    SDeviceBuffer holed[] = {{buffer, 4}, {nullptr, 3}};
    SDeviceBuffer empty[] = {{nullptr, 0}};
    uint32_t moved = 0;
    struct Row {
        const char* id;
        SDeviceResult result;
        SDeviceResult expected;
    } rows[] = {
        {"null list", device.write(nullptr, 2, moved, true), SDeviceResult::MISUSE},
        {"null entry", device.write(holed, 2, moved, true), SDeviceResult::MISUSE},
        {"null read buffer", device.read(nullptr, 4, moved, true), SDeviceResult::MISUSE},
        {"null readSome buffer", device.readSome(nullptr, 4, moved, true), SDeviceResult::MISUSE},
        {"null request", device.execute(static_cast<const uint8_t*>(nullptr), buffer, 4, 4, moved, true),
         SDeviceResult::MISUSE},
        {"null reply", device.execute(buffer, nullptr, 4, 4, moved, true), SDeviceResult::MISUSE},
        {"null list to execute", device.execute(holed, buffer, 2, 4, moved, true), SDeviceResult::MISUSE},
        {"null control buffer", device.requestOnEndpointZero(0, 0, 0, 0, nullptr, 4, moved, 0, true),
         SDeviceResult::MISUSE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(row.result, row.expected);
    }
    EXPECT_TRUE(script->calls.empty());
    // Nothing to point at is fine when there is nothing to move.
    EXPECT_EQ(device.read(nullptr, 0, moved, true), SDeviceResult::SUCCESS);
    EXPECT_EQ(device.write(nullptr, 0, moved, true), SDeviceResult::SUCCESS);
    EXPECT_EQ(device.write(empty, 1, moved, true), SDeviceResult::SUCCESS);
}

TEST_F(DeviceTransfer, EndpointZeroRequestReachesThePortUnchanged) {
    openDevice();
    script->endpointZero.push_back(FakePortStep::deliver("INQUIRY-REPLY"));
    uint8_t buffer[32] = {0x55};
    uint32_t moved = 0;
    EXPECT_EQ(device.requestOnEndpointZero(0xC1, 0x42, 0x1234, 0x0002, buffer, 32, moved, 777, false),
              SDeviceResult::SUCCESS);
    EXPECT_EQ(moved, 13u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 13), "INQUIRY-REPLY");
    std::vector<FakePortCall> calls = script->callsOf(Kind::EndpointZero);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].bmRequestType, 0xC1);
    EXPECT_EQ(calls[0].bRequest, 0x42);
    EXPECT_EQ(calls[0].wValue, 0x1234);
    EXPECT_EQ(calls[0].wIndex, 0x0002);
    EXPECT_EQ(calls[0].length, 32u);
    EXPECT_EQ(calls[0].timeoutMs, 777u);

    // A port without endpoint zero fails at once, without a retry.
    EXPECT_EQ(device.requestOnEndpointZero(0xC1, 0x42, 0, 0, buffer, 32, moved, 777, true),
              SDeviceResult::NOT_SUPPORTED);
    EXPECT_EQ(script->callsOf(Kind::EndpointZero).size(), 2u);
    EXPECT_EQ(deviceLines().back(), "DEVICE EP0 request: unrecoverable error: NOT_SUPPORTED");
}

// Records every question and answers from a script.
class RecordingProgress : public ISDeviceProgressCallback {
public:
    struct Call {
        SPortResult last;
        uint32_t done, total, elapsed, limit;
    };

    bool onProgress(SPortResult last, uint32_t done, uint32_t total, uint32_t elapsed,
                    uint32_t limit) override {
        calls.push_back({last, done, total, elapsed, limit});
        bool answer = answers.empty() ? true : answers.front();
        if (!answers.empty())
            answers.erase(answers.begin());
        return answer;
    }

    std::vector<Call> calls;
    std::vector<bool> answers;
};

TEST_F(DeviceTransfer, ProgressObserverSeesEveryAttemptAndTheEnd) {
    info.withMaxChunkSize(4).withTotalTimeout(3000);
    openDevice();
    RecordingProgress progress;
    EXPECT_EQ(device.setProgressCallback(&progress), nullptr);
    EXPECT_EQ(device.progressCallback(), &progress);

    // 4-byte request, then a 6-byte reply after one time-out that lasts past the total limit.
    script->reads.push_back(FakePortStep::fail(SPortResult::TIMEOUT).spending(4000));
    script->reads.push_back(FakePortStep::deliver("abcd"));
    script->reads.push_back(FakePortStep::deliver("ef"));
    uint8_t request[4] = {1, 2, 3, 4};
    uint8_t reply[6] = {};
    uint32_t received = 0;
    // The total limit has run out after the time-out, so the read ends there.
    EXPECT_EQ(device.execute(request, reply, 4, 6, received, true), SDeviceResult::TIMEOUT);
    ASSERT_EQ(progress.calls.size(), 4u);
    EXPECT_EQ(progress.calls[0].last, SPortResult::SUCCESS);
    EXPECT_EQ(progress.calls[0].done, 0u);
    EXPECT_EQ(progress.calls[0].total, 10u);
    EXPECT_EQ(progress.calls[1].last, SPortResult::SUCCESS); // end of the write
    EXPECT_EQ(progress.calls[1].done, 4u);
    EXPECT_EQ(progress.calls[2].done, 4u); // before the first read
    EXPECT_EQ(progress.calls[3].last, SPortResult::TIMEOUT);
    EXPECT_EQ(progress.calls[3].elapsed, 3000u); // kept within the total limit
    EXPECT_EQ(progress.calls[3].limit, 3000u);

    // False before an attempt stops at once, without the end call.
    progress.calls.clear();
    progress.answers = {false};
    script->calls.clear();
    EXPECT_EQ(device.read(reply, 6, received, true), SDeviceResult::CANCEL);
    EXPECT_EQ(progress.calls.size(), 1u);
    EXPECT_TRUE(script->calls.empty());

    // False at the end turns a success into CANCEL.
    script->reads.clear();
    script->reads.push_back(FakePortStep::deliver("abcd"));
    progress.calls.clear();
    progress.answers = {true, false};
    EXPECT_EQ(device.readSome(reply, 6, received, true), SDeviceResult::CANCEL);
    ASSERT_EQ(progress.calls.size(), 2u);
    EXPECT_EQ(progress.calls[1].done, 4u);
    EXPECT_EQ(progress.calls[1].total, 6u);

    EXPECT_EQ(device.setProgressCallback(nullptr), &progress);
}

TEST_F(DeviceTransfer, FlushAndLocalAddressGoToThePort) {
    openDevice();
    script->localAddressText = "192.0.2.1";
    SString text;
    EXPECT_TRUE(device.getLocalIpAddress(text));
    EXPECT_STREQ(text.cString(), "192.0.2.1");
    uint8_t v4[4];
    EXPECT_FALSE(device.getLocalIpAddress(v4));
    EXPECT_TRUE(device.flush());
    script->flushResult = false;
    EXPECT_FALSE(device.flush());
}

TEST_F(DeviceTransfer, HandlersAnswerWhenNothingIsQueued) {
    openDevice();
    // A tiny device model: the reply echoes the request backwards.
    std::vector<uint8_t> lastRequest;
    script->writeHandler = [&](const FakePortCall& call) {
        lastRequest = call.data;
        return FakePortStep::takeAll();
    };
    script->readHandler = [&](const FakePortCall& call) {
        std::vector<uint8_t> reply(lastRequest.rbegin(), lastRequest.rend());
        reply.resize(std::min<size_t>(reply.size(), call.length));
        return FakePortStep::deliver(reply);
    };
    script->reads.push_back(FakePortStep::deliver("x"));
    const uint8_t request[3] = {1, 2, 3};
    uint8_t reply[3] = {};
    uint32_t received = 0;
    EXPECT_EQ(device.execute(request, reply, 3, 3, received, false), SDeviceResult::SUCCESS);
    // The queued step came first, the handler gave the rest.
    EXPECT_EQ(std::vector<uint8_t>(reply, reply + 3), (std::vector<uint8_t>{'x', 3, 2}));
}

} // namespace
} // namespace Testing
} // namespace Common
} // namespace VantrelFramework
