#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "tools/qorix-sim/model/QorixDeviceModel.h"

namespace QorixSim {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes readRequest(uint8_t cancel) {
    Bytes bytes{0x1B, 0xAA, 0x28, 0xFB, cancel};
    bytes.resize(255, 0);
    return bytes;
}

const Bytes kReadImageRequest{0x1B, 0xAA, 0x29, 0x00};

TEST(DeviceModel, StreamIsFramedAcrossCallsAndResynchronised) {
    QorixDeviceModel model;
    model.pages = {{Bytes(5, 0x42)}};
    Bytes stream{0x00, 0x17}; // noise before the first request
    Bytes read = readRequest(0);
    stream.insert(stream.end(), read.begin(), read.end());
    stream.insert(stream.end(), kReadImageRequest.begin(), kReadImageRequest.end());

    ModelReply first = model.feed(stream.data(), 100);
    EXPECT_TRUE(first.bytes.empty());
    ModelReply rest = model.feed(stream.data() + 100, stream.size() - 100);
    Bytes expected = QorixDeviceModel::readResponse(StartNewFile, 5);
    expected.insert(expected.end(), 5, 0x42);
    EXPECT_EQ(rest.bytes, expected);
    ASSERT_EQ(model.requests().size(), 2u);
    EXPECT_EQ(model.requests()[0].bytes, read);
}

TEST(DeviceModel, PageFlowAndHostCancel) {
    QorixDeviceModel model;
    model.pages = {{Bytes(3, 1), Bytes(4, 2)}, {}, {Bytes(2, 3)}};
    Bytes read = readRequest(0);
    auto ask = [&](const Bytes& request) {
        return model.handleRequest(request.data(), request.size()).bytes;
    };
    EXPECT_EQ(ask(read), QorixDeviceModel::readResponse(StartNewFile, 3));
    EXPECT_EQ(ask(kReadImageRequest), Bytes(3, 1));
    EXPECT_EQ(ask(read), QorixDeviceModel::readResponse(ContinueData, 4));
    EXPECT_EQ(ask(kReadImageRequest), Bytes(4, 2));
    EXPECT_EQ(ask(read), QorixDeviceModel::readResponse(EndOfFile, 0));
    // The empty page is skipped.
    EXPECT_EQ(ask(read), QorixDeviceModel::readResponse(StartNewFile, 2));
    EXPECT_EQ(ask(readRequest(1)), QorixDeviceModel::readResponse(EndOfScan, 0));
    EXPECT_TRUE(ask(kReadImageRequest).empty());
    EXPECT_TRUE(model.scanEnded());
    EXPECT_EQ(model.hostCancelCount(), 1u);
}

TEST(DeviceModel, AnnouncesAndSendsTheEncodedBlockAndKeepsThePagePlain) {
    QorixDeviceModel model;
    model.pages = {{Bytes(3, 1), Bytes(20, 2)}};
    int encoded = 0;
    // Grows each block to whole 16-byte units, like a padded cipher would.
    model.blockEncoder = [&encoded](const QorixDeviceModel::Block& block) {
        ++encoded;
        Bytes wire(block);
        wire.resize((block.size() / 16 + 1) * 16, 0x77);
        return wire;
    };
    Bytes read = readRequest(0);
    auto ask = [&](const Bytes& request) {
        return model.handleRequest(request.data(), request.size()).bytes;
    };
    EXPECT_EQ(ask(read), QorixDeviceModel::readResponse(StartNewFile, 16));
    Bytes first(3, 1);
    first.resize(16, 0x77);
    EXPECT_EQ(ask(kReadImageRequest), first);
    EXPECT_EQ(ask(read), QorixDeviceModel::readResponse(ContinueData, 32));
    EXPECT_EQ(ask(kReadImageRequest).size(), 32u);
    EXPECT_EQ(ask(read), QorixDeviceModel::readResponse(EndOfFile, 0));
    EXPECT_EQ(encoded, 2) << "one encoding per block";
    EXPECT_EQ(model.pages[0][0], Bytes(3, 1));
    EXPECT_EQ(model.pages[0][1], Bytes(20, 2));
}

TEST(DeviceModel, FaultsApplyToTheirOccurrences) {
    QorixDeviceModel model;
    model.pages = {{Bytes(8, 7)}};
    model.faults = {ModelFault::busy(kRead, 2, 2), ModelFault::surplus(kInquiry, 1, 3),
                    ModelFault::closeAfter(kReadImage, 1)};
    Bytes inquiry{0x1B, 0xAA, 0x12, 0x00};
    ModelReply reply = model.handleRequest(inquiry.data(), inquiry.size());
    EXPECT_EQ(reply.bytes.size(), 258u);
    Bytes read = readRequest(0);
    EXPECT_EQ(model.handleRequest(read.data(), read.size()).bytes[1], StartNewFile);
    EXPECT_EQ(model.handleRequest(read.data(), read.size()).bytes[1], Busy);
    EXPECT_EQ(model.handleRequest(read.data(), read.size()).bytes[1], Busy);
    // Busy answers leave the flow where it was.
    EXPECT_EQ(model.handleRequest(read.data(), read.size()).bytes[1], ContinueData);
    ModelReply image = model.handleRequest(kReadImageRequest.data(), kReadImageRequest.size());
    EXPECT_EQ(image.bytes, Bytes(8, 7));
    EXPECT_EQ(image.action, ModelReply::Close);
}

TEST(DeviceModel, EndpointZeroSleepsUntilWoken) {
    QorixDeviceModel model;
    model.endpointZeroMode = EndpointZeroMode::Sleeping;
    model.wakeAnswers = {WakeAnswer::Timeout, WakeAnswer::Short};
    EXPECT_EQ(model.handleEndpointZero(0xC1, 0xAA, 0, 0xFF00, 255).bytes,
              Bytes({'M', 'P', 'S', '-', 'M', 'O', 'D', 'E'}));
    EXPECT_EQ(model.handleEndpointZero(0xC1, 0x99, 0, 0, 8).action, ModelReply::Timeout);
    EXPECT_EQ(model.handleEndpointZero(0xC1, 0x99, 0, 0, 8).bytes.size(), 7u);
    EXPECT_TRUE(model.asleep());
    EXPECT_EQ(model.handleEndpointZero(0xC1, 0x99, 0, 0, 8).bytes,
              Bytes({'W', 'A', 'K', 'E', '-', 'U', 'P', '!'}));
    EXPECT_FALSE(model.asleep());
    EXPECT_EQ(model.handleEndpointZero(0xC1, 0xAA, 0, 0xFF00, 255).bytes,
              QorixDeviceModel::inquiryResponse(0, 0));
    EXPECT_EQ(model.requestsOf(0x99, true).size(), 3u);
}

} // namespace
} // namespace QorixSim
