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

// The held pages, lent block by block, counting what the model asks.
class LentPages : public PageSupply {
public:
    explicit LentPages(std::vector<QorixDeviceModel::Page> pages)
        : m_pages(std::move(pages)) {}
    size_t pageCount() const override { return m_pages.size(); }
    size_t blockCount(size_t page) const override { return m_pages[page].size(); }
    ByteView block(size_t page, size_t index) override {
        ++asked;
        const Bytes& block = m_pages[page][index];
        return ByteView{block.data(), block.size()};
    }
    const Bytes& held(size_t page, size_t index) const { return m_pages[page][index]; }
    int asked = 0;

private:
    std::vector<QorixDeviceModel::Page> m_pages;
};

Bytes wireOf(const ModelReply& reply) {
    ByteView wire = reply.wire();
    return wire.size ? Bytes(wire.data, wire.data + wire.size) : Bytes();
}

struct SupplyRow {
    const char* id;
    std::vector<ModelFault> faults;
    bool encoder;
};

TEST(DeviceModel, ASupplyServesWhatHeldPagesServe) {
    const std::vector<QorixDeviceModel::Page> pages = {{Bytes(3, 1), Bytes(4, 2)}, {}, {Bytes(20, 3)}};
    const SupplyRow rows[] = {
        {"clean", {}, false},
        {"image_bad_start", {ModelFault::setByte(kReadImage, 1, 0, 0x55)}, false},
        {"image_cut_short", {ModelFault::truncate(kReadImage, 2, 2)}, false},
        {"image_surplus", {ModelFault::surplus(kReadImage, 3, 5)}, false},
        {"image_close_after", {ModelFault::closeAfter(kReadImage, 1)}, false},
        {"image_reset", {ModelFault::resetInstead(kReadImage, 2)}, false},
        {"read_busy_and_size", {ModelFault::busy(kRead, 2, 2), ModelFault::setBlockSize(5, 9)}, false},
        {"encoded", {ModelFault::surplus(kReadImage, 1, 1)}, true},
    };
    // Reads and ReadImages through both pages and the scan's end, then a stray ReadImage.
    std::vector<Bytes> script;
    for (int i = 0; i < 9; ++i) {
        script.push_back(readRequest(0));
        script.push_back(kReadImageRequest);
    }
    for (const SupplyRow& row : rows) {
        QorixDeviceModel held, lent;
        LentPages supply(pages);
        held.pages = pages;
        lent.supply = &supply;
        for (QorixDeviceModel* model : {&held, &lent}) {
            model->faults = row.faults;
            if (row.encoder)
                model->blockEncoder = [](const QorixDeviceModel::Block& b) {
                    Bytes wire(b);
                    wire.push_back(0x77);
                    return wire;
                };
        }
        for (size_t i = 0; i < script.size(); ++i) {
            ModelReply a = held.handleRequest(script[i].data(), script[i].size());
            ModelReply b = lent.handleRequest(script[i].data(), script[i].size());
            EXPECT_EQ(wireOf(b), wireOf(a)) << row.id << " request " << i;
            EXPECT_EQ(b.action, a.action) << row.id << " request " << i;
        }
        EXPECT_EQ(supply.asked, 3) << row.id << ": one block per announcement";
        EXPECT_EQ(supply.held(0, 0), Bytes(3, 1)) << row.id << ": a fault never changes the supply's block";
    }
}

TEST(DeviceModel, ASuppliedBlockIsLentWithoutACopyAndJoinedByFeed) {
    LentPages supply({{Bytes(5, 0x42)}});
    QorixDeviceModel model;
    model.supply = &supply;
    Bytes read = readRequest(0);
    EXPECT_EQ(model.handleRequest(read.data(), read.size()).bytes,
              QorixDeviceModel::readResponse(StartNewFile, 5));
    ModelReply image = model.handleRequest(kReadImageRequest.data(), kReadImageRequest.size());
    EXPECT_TRUE(image.bytes.empty());
    EXPECT_EQ(image.borrowed.data, supply.held(0, 0).data());
    EXPECT_EQ(image.borrowed.size, 5u);

    QorixDeviceModel streamed;
    streamed.supply = &supply;
    Bytes stream = read;
    stream.insert(stream.end(), kReadImageRequest.begin(), kReadImageRequest.end());
    Bytes expected = QorixDeviceModel::readResponse(StartNewFile, 5);
    expected.insert(expected.end(), 5, 0x42);
    EXPECT_EQ(streamed.feed(stream.data(), stream.size()).bytes, expected);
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
