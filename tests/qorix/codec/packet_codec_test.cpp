#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/log/SLogCapture.h"
#include "qorix/codec/SByteOrder.h"
#include "qorix/codec/SByteReader.h"
#include "qorix/codec/SByteWriter.h"
#include "qorix/codec/SQORIXRequest.h"
#include "qorix/codec/SQORIXResponse.h"

namespace VantrelFramework {
namespace QORIXSDK {
namespace Inner {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes serialise(const SQORIXRequest& request) {
    Bytes bytes;
    SByteWriter writer(bytes);
    request.write(writer);
    return bytes;
}

Bytes keyOf(size_t n) {
    Bytes key(n);
    for (size_t i = 0; i < n; ++i)
        key[i] = static_cast<uint8_t>(0x80 + i);
    return key;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(ByteReader, ShortReadKeepsPositionAndMarksTheReader) {
    const uint8_t bytes[] = {0x12, 0x34, 0x56};
    SByteReader reader(bytes, bytes + 3);
    uint32_t value = 0xDEADBEEF;
    EXPECT_FALSE(reader.readU32(value));
    EXPECT_TRUE(reader.isTooShort());
    EXPECT_EQ(value, 0xDEADBEEFu);
    EXPECT_EQ(reader.remaining(), 3u);
    uint16_t half = 0;
    ASSERT_TRUE(reader.readU16(half));
    EXPECT_EQ(half, 0x1234);
    SByteReader::View view;
    EXPECT_FALSE(reader.view(2, view));
    EXPECT_FALSE(reader.skip(2));
    ASSERT_TRUE(reader.view(1, view));
    EXPECT_EQ(view.data, bytes + 2);
    EXPECT_EQ(reader.remaining(), 0u);
}

TEST(ByteReader, BigEndianValues) {
    const uint8_t bytes[] = {0xA1, 0x01, 0x02, 0x03, 0x04, 0xFF, 0xFE};
    SByteReader reader(bytes, bytes + sizeof(bytes));
    uint8_t b = 0;
    uint32_t w = 0;
    uint16_t h = 0;
    ASSERT_TRUE(reader.readU8(b) && reader.readU32(w) && reader.readU16(h));
    EXPECT_EQ(b, 0xA1);
    EXPECT_EQ(w, 0x01020304u);
    EXPECT_EQ(h, 0xFFFE);
    EXPECT_FALSE(reader.isTooShort());
}

TEST(ByteWriter, BigEndianAppendsAndSwaps) {
    Bytes bytes;
    SByteWriter writer(bytes);
    writer.appendU8(0x01);
    writer.appendU16(0x0203);
    writer.appendU32(0x04050607);
    const uint8_t tail[] = {0x08, 0x09};
    writer.appendBytes(tail, 2);
    writer.fill(0x0A, 3);
    EXPECT_EQ(bytes, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 10}));
    EXPECT_EQ(hostToNet32(0x11223344u), 0x44332211u);
    EXPECT_EQ(hostToNet16(0x1122), 0x2211);
}

struct RequestCase {
    const char* id;
    Bytes bytes;
    Bytes expected;
};

void PrintTo(const RequestCase& c, std::ostream* os) {
    *os << c.id;
}

class RequestBytes : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RequestBytes, AreExact) {
    const RequestCase& c = GetParam();
    EXPECT_EQ(c.bytes, c.expected) << c.id;
}

const Bytes kKey240 = keyOf(240);
const Bytes kKey200 = keyOf(200);
const Bytes kKey255 = keyOf(255);

INSTANTIATE_TEST_SUITE_P(
    All, RequestBytes,
    ::testing::Values(
        RequestCase{"inquiry", serialise(SQORIXInquiryRequest()), Bytes{0x1B, 0xAA, 0x12, 0x00}},
        RequestCase{"read image", serialise(SQORIXReadImageRequest()), Bytes{0x1B, 0xAA, 0x29, 0x00}},
        RequestCase{"key 240", serialise(SQORIXExchangePublicKeyRequest(kKey240.data(), 240)),
                    concat({{0x1B, 0xAA, 0x64, 0xFB, 0xF0}, kKey240, Bytes(10, 0)})},
        RequestCase{"key 200", serialise(SQORIXExchangePublicKeyRequest(kKey200.data(), 200)),
                    concat({{0x1B, 0xAA, 0x64, 0xFB, 0xF0}, kKey200, Bytes(40, 0), Bytes(10, 0)})},
        RequestCase{"key 255 cut", serialise(SQORIXExchangePublicKeyRequest(kKey255.data(), 255)),
                    concat({{0x1B, 0xAA, 0x64, 0xFB, 0xF0}, kKey240, Bytes(10, 0)})},
        RequestCase{"read cancel 1", serialise(SQORIXReadRequest(1)),
                    concat({{0x1B, 0xAA, 0x28, 0xFB, 0x01}, Bytes(250, 0)})},
        RequestCase{"read cancel 2", serialise(SQORIXReadRequest(2)),
                    concat({{0x1B, 0xAA, 0x28, 0xFB, 0x00}, Bytes(250, 0)})},
        RequestCase{"read cancel 0", serialise(SQORIXReadRequest(0)),
                    concat({{0x1B, 0xAA, 0x28, 0xFB, 0x00}, Bytes(250, 0)})}),
    [](const ::testing::TestParamInfo<RequestCase>& info) {
        std::string name = info.param.id;
        for (char& c : name)
            if (c == ' ')
                c = '_';
        return name;
    });

// A 255-byte response with the given leading bytes and zeros after them.
Bytes response(Bytes head, size_t total = 255) {
    head.resize(total, 0);
    return head;
}

enum Which { Inquiry, Key, Read };

struct ResponseCase {
    const char* id;
    Which which;
    Bytes bytes;
    bool valid;
    // The one log line expected ("" for none).
    const char* line;
};

void PrintTo(const ResponseCase& c, std::ostream* os) {
    *os << c.id;
}

class ResponseValidation : public ::testing::TestWithParam<ResponseCase> {};

TEST_P(ResponseValidation, AcceptsOrRefusesWithItsLine) {
    const ResponseCase& c = GetParam();
    SLogCapture log;
    SByteReader reader(c.bytes.data(), c.bytes.data() + c.bytes.size());
    SQORIXInquiryResponse inquiry;
    SQORIXExchangePublicKeyResponse key;
    SQORIXReadResponse read;
    SQORIXResponse* target = c.which == Inquiry ? static_cast<SQORIXResponse*>(&inquiry)
                             : c.which == Key   ? static_cast<SQORIXResponse*>(&key)
                                                : static_cast<SQORIXResponse*>(&read);
    EXPECT_EQ(target->read(reader), c.valid) << c.id;
    std::vector<std::string> lines = log.texts("VF_QORIX_SDK");
    if (c.line[0] == '\0') {
        EXPECT_TRUE(lines.empty()) << c.id << ": " << (lines.empty() ? "" : lines[0]);
    } else {
        ASSERT_EQ(lines.size(), 1u) << c.id;
        EXPECT_EQ(lines[0], std::string(c.line) + "\r\n") << c.id;
    }
    if (c.valid) {
        EXPECT_EQ(reader.remaining(), 0u) << c.id;
    }
}

Bytes keyResponse(uint8_t status, Bytes lengthField, uint8_t keyLength) {
    Bytes head{0xAA, status};
    head.insert(head.end(), lengthField.begin(), lengthField.end());
    head.push_back(keyLength);
    Bytes key = keyOf(240);
    head.insert(head.end(), key.begin(), key.end());
    return response(head);
}

Bytes cut(Bytes bytes, size_t n) {
    bytes.resize(n);
    return bytes;
}

const Bytes kGoodLength{0x00, 0x00, 0x00, 0xF9};

INSTANTIATE_TEST_SUITE_P(
    All, ResponseValidation,
    ::testing::Values(
        ResponseCase{"inquiry ok", Inquiry, response({0xAA, 0x00, 67, 0x00}), true, ""},
        ResponseCase{"inquiry busy", Inquiry, response({0xAA, 0x03, 67, 0x00}), true, ""},
        ResponseCase{"inquiry cancel", Inquiry, response({0xAA, 0x04, 67, 0x00}), true, ""},
        ResponseCase{"inquiry start", Inquiry, response({0xAB, 0x00, 67, 0x00}), false,
                     "[ERROR] SQORIXResponse::read: bad start_of_packet code: 0xAB"},
        ResponseCase{"inquiry status 1", Inquiry, response({0xAA, 0x01, 67, 0x00}), false,
                     "[ERROR] SQORIXInquiryResponse::read: bad status code: 1"},
        ResponseCase{"inquiry length 251", Inquiry, response({0xAA, 0x00, 251, 0x00}), false,
                     "[ERROR] SQORIXInquiryResponse::read: bad packet_length: 251"},
        ResponseCase{"inquiry status before length", Inquiry, response({0xAA, 0x07, 251, 0x00}), false,
                     "[ERROR] SQORIXInquiryResponse::read: bad status code: 7"},
        ResponseCase{"inquiry short", Inquiry, response({0xAA, 0x00, 67, 0x00}, 254), false, ""},
        ResponseCase{"inquiry empty", Inquiry, Bytes{}, false, ""},
        ResponseCase{"key ok", Key, keyResponse(0, kGoodLength, 0xF0), true, ""},
        ResponseCase{"key busy", Key, keyResponse(3, kGoodLength, 0xF0), true, ""},
        ResponseCase{"key start", Key, Bytes(255, 0x00), false,
                     "[ERROR] SQORIXResponse::read: bad start_of_packet code: 0x0"},
        ResponseCase{"key status", Key, keyResponse(5, kGoodLength, 0xF0), false,
                     "[ERROR] SQORIXExchangePublicKeyResponse::read: bad status code: 5"},
        ResponseCase{"key length one byte", Key, keyResponse(0, {0xF9, 0x00, 0x00, 0x00}, 0xF0), false,
                     "[ERROR] SQORIXExchangePublicKeyResponse::read: bad packet length: -117440512"},
        ResponseCase{"key length 248", Key, keyResponse(0, {0x00, 0x00, 0x00, 0xF8}, 0xF0), false,
                     "[ERROR] SQORIXExchangePublicKeyResponse::read: bad packet length: 248"},
        ResponseCase{"key key length", Key, keyResponse(0, kGoodLength, 0xEF), false,
                     "[ERROR] SQORIXExchangePublicKeyResponse::read: bad key length: 239"},
        ResponseCase{"key short", Key, cut(keyResponse(0, kGoodLength, 0xF0), 200), false, ""},
        ResponseCase{"read end of file", Read, response({0xAA, 0x02, 0xFC, 0, 0, 0, 0}), true, ""},
        ResponseCase{"read end of file size 16", Read, response({0xAA, 0x02, 0xFC, 0, 0, 0, 16}), false,
                     "[ERROR] SQORIXReadResponse::read: non-zero block size in EndOfXXX response"},
        ResponseCase{"read end of scan size 1", Read, response({0xAA, 0x05, 0xFC, 0, 0, 0, 1}), false,
                     "[ERROR] SQORIXReadResponse::read: non-zero block size in EndOfXXX response"},
        ResponseCase{"read start size 0", Read, response({0xAA, 0x01, 0xFC, 0, 0, 0, 0}), false,
                     "[ERROR] SQORIXReadResponse::read: zero block size is unexpected while reading data"},
        ResponseCase{"read continue size 0", Read, response({0xAA, 0x00, 0xFC, 0, 0, 0, 0}), false,
                     "[ERROR] SQORIXReadResponse::read: zero block size is unexpected while reading data"},
        ResponseCase{"read size 100000001", Read, response({0xAA, 0x00, 0xFC, 0x05, 0xF5, 0xE1, 0x01}), false,
                     "[ERROR] SQORIXReadResponse::read: block size is too large"},
        ResponseCase{"read size 100000000", Read, response({0xAA, 0x00, 0xFC, 0x05, 0xF5, 0xE1, 0x00}), true,
                     ""},
        ResponseCase{"read busy any size", Read, response({0xAA, 0x03, 0xFC, 0x05, 0xF5, 0xE1, 0x00}), true,
                     ""},
        ResponseCase{"read cancel size 0", Read, response({0xAA, 0x04, 0xFC, 0, 0, 0, 0}), true, ""},
        ResponseCase{"read busy too large", Read, response({0xAA, 0x03, 0xFC, 0xFF, 0xFF, 0xFF, 0xFF}), false,
                     "[ERROR] SQORIXReadResponse::read: block size is too large"},
        ResponseCase{"read status 6", Read, response({0xAA, 0x06, 0xFC, 0, 0, 0, 0}), false,
                     "[ERROR] SQORIXReadResponse::read: bad status code: 6"},
        ResponseCase{"read length", Read, response({0xAA, 0x00, 0xFB, 0, 0, 0, 1}), false,
                     "[ERROR] SQORIXReadResponse::read: bad packet length: 251"},
        ResponseCase{"read start", Read, response({0x55, 0x00, 0xFC, 0, 0, 0, 1}), false,
                     "[ERROR] SQORIXResponse::read: bad start_of_packet code: 0x55"},
        ResponseCase{"read short", Read, response({0xAA, 0x06, 0xFC, 0, 0, 0, 1}, 100), false, ""}),
    [](const ::testing::TestParamInfo<ResponseCase>& info) {
        std::string name = info.param.id;
        for (char& c : name)
            if (c == ' ')
                c = '_';
        return name;
    });

TEST(Responses, FieldsAfterASuccessfulRead) {
    Bytes inquiryBytes = response({0xAA, 0x03, 67, 0xFD});
    SByteReader inquiryReader(inquiryBytes.data(), inquiryBytes.data() + inquiryBytes.size());
    SQORIXInquiryResponse inquiry;
    ASSERT_TRUE(inquiry.read(inquiryReader));
    EXPECT_EQ(inquiry.status(), 1u);
    EXPECT_TRUE(inquiry.info.keyExchangeRequired);
    EXPECT_FALSE(inquiry.info.flagBit1);

    Bytes keyBytes = keyResponse(4, kGoodLength, 0xF0);
    SByteReader keyReader(keyBytes.data(), keyBytes.data() + keyBytes.size());
    SQORIXExchangePublicKeyResponse key;
    ASSERT_TRUE(key.read(keyReader));
    EXPECT_EQ(key.status(), 2u);
    EXPECT_EQ(key.firmwareKeyLength(), 240u);
    EXPECT_EQ(Bytes(key.firmwareKeyData(), key.firmwareKeyData() + 240), keyOf(240));

    struct {
        uint8_t wire;
        uint32_t size;
        uint32_t status;
    } reads[] = {{0, 7, 0}, {1, 0x01020304, 0}, {2, 0, 0}, {3, 0, 1}, {4, 9, 2}, {5, 0, 0}};
    for (const auto& r : reads) {
        Bytes bytes = response({0xAA, r.wire, 0xFC, static_cast<uint8_t>(r.size >> 24),
                                static_cast<uint8_t>(r.size >> 16), static_cast<uint8_t>(r.size >> 8),
                                static_cast<uint8_t>(r.size)});
        SByteReader reader(bytes.data(), bytes.data() + bytes.size());
        SQORIXReadResponse read;
        ASSERT_TRUE(read.read(reader)) << int(r.wire);
        EXPECT_EQ(read.kind(), r.wire);
        EXPECT_EQ(read.blockSize(), r.size);
        EXPECT_EQ(read.status(), r.status) << int(r.wire);
        EXPECT_EQ(read.size, 255u);
    }
}

} // namespace
} // namespace Inner
} // namespace QORIXSDK
} // namespace VantrelFramework
