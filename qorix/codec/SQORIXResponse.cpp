#include "qorix/codec/SQORIXResponse.h"

#include <cstring>

#include "framework/log/SLogger.h"
#include "qorix/QorixLog.h"

namespace VantrelFramework {
namespace QORIXSDK {
namespace Inner {

namespace {

const uint8_t kStartOfPacket = 0xAA;
const uint8_t kInquiryPacketLength = 67;
const uint32_t kKeyPacketLength = 249;
const uint8_t kReadPacketLength = 252;
const uint8_t kFlagKeyExchange = 0x01;
const uint8_t kFlagBit1 = 0x02;

// Bytes after each layout's examined fields.
const uint32_t kInquiryTail = 251;
const uint32_t kKeyTail = 8;
const uint32_t kReadTail = 248;

// Wire status 0 ok, 3 busy, 4 device cancel.
bool mapCommandStatus(uint8_t wire, uint32_t& mapped) {
    switch (wire) {
    case 0:
        mapped = kResponseOk;
        return true;
    case 3:
        mapped = kResponseBusy;
        return true;
    case 4:
        mapped = kResponseDeviceCancel;
        return true;
    default:
        return false;
    }
}

} // namespace

bool SQORIXResponse::read(SByteReader& reader) {
    uint8_t start = 0;
    if (!reader.readU8(start))
        return false;
    if (start != kStartOfPacket) {
        logPrint(sdkLog(), "[ERROR] SQORIXResponse::read: bad start_of_packet code: 0x%X",
                 static_cast<uint32_t>(start));
        return false;
    }
    return true;
}

bool SQORIXInquiryResponse::read(SByteReader& reader) {
    if (!SQORIXResponse::read(reader))
        return false;
    uint8_t wireStatus = 0, packetLength = 0, flags = 0;
    (void)(reader.readU8(wireStatus) && reader.readU8(packetLength) && reader.readU8(flags) &&
           reader.skip(kInquiryTail));
    if (reader.isTooShort())
        return false;
    if (!mapCommandStatus(wireStatus, mappedStatus)) {
        logPrint(sdkLog(), "[ERROR] SQORIXInquiryResponse::read: bad status code: %d",
                 static_cast<int32_t>(wireStatus));
        return false;
    }
    if (packetLength != kInquiryPacketLength) {
        logPrint(sdkLog(), "[ERROR] SQORIXInquiryResponse::read: bad packet_length: %d",
                 static_cast<int32_t>(packetLength));
        return false;
    }
    info.keyExchangeRequired = (flags & kFlagKeyExchange) != 0;
    info.flagBit1 = (flags & kFlagBit1) != 0;
    return true;
}

SQORIXExchangePublicKeyResponse::SQORIXExchangePublicKeyResponse() {
    std::memset(firmwareKey, 0, sizeof(firmwareKey));
}

bool SQORIXExchangePublicKeyResponse::read(SByteReader& reader) {
    if (!SQORIXResponse::read(reader))
        return false;
    uint8_t wireStatus = 0, keyLength = 0;
    uint32_t packetLength = 0;
    SByteReader::View key;
    (void)(reader.readU8(wireStatus) && reader.readU32(packetLength) && reader.readU8(keyLength) &&
           reader.view(kKeyLength, key) && reader.skip(kKeyTail));
    if (reader.isTooShort())
        return false;
    if (!mapCommandStatus(wireStatus, mappedStatus)) {
        logPrint(sdkLog(), "[ERROR] SQORIXExchangePublicKeyResponse::read: bad status code: %d",
                 static_cast<int32_t>(wireStatus));
        return false;
    }
    if (packetLength != kKeyPacketLength) {
        logPrint(sdkLog(), "[ERROR] SQORIXExchangePublicKeyResponse::read: bad packet length: %d",
                 static_cast<int32_t>(packetLength));
        return false;
    }
    if (keyLength != kKeyLength) {
        logPrint(sdkLog(), "[ERROR] SQORIXExchangePublicKeyResponse::read: bad key length: %d",
                 static_cast<int32_t>(keyLength));
        return false;
    }
    std::memcpy(firmwareKey, key.data, kKeyLength);
    return true;
}

bool SQORIXReadResponse::read(SByteReader& reader) {
    if (!SQORIXResponse::read(reader))
        return false;
    uint8_t wireStatus = 0, packetLength = 0;
    uint32_t blockSize = 0;
    (void)(reader.readU8(wireStatus) && reader.readU8(packetLength) && reader.readU32(blockSize) &&
           reader.skip(kReadTail));
    if (reader.isTooShort())
        return false;
    if (wireStatus > EndOfScan) {
        logPrint(sdkLog(), "[ERROR] SQORIXReadResponse::read: bad status code: %d",
                 static_cast<int32_t>(wireStatus));
        return false;
    }
    m_kind = wireStatus;
    if (packetLength != kReadPacketLength) {
        logPrint(sdkLog(), "[ERROR] SQORIXReadResponse::read: bad packet length: %d",
                 static_cast<int32_t>(packetLength));
        return false;
    }
    if (blockSize != 0 && (m_kind == EndOfFile || m_kind == EndOfScan)) {
        logPrint(sdkLog(), "[ERROR] SQORIXReadResponse::read: non-zero block size in EndOfXXX response");
        return false;
    }
    if (blockSize == 0 && (m_kind == ContinueData || m_kind == StartNewFile)) {
        logPrint(sdkLog(),
                 "[ERROR] SQORIXReadResponse::read: zero block size is unexpected while reading data");
        return false;
    }
    if (blockSize > kMaxBlockSize) {
        logPrint(sdkLog(), "[ERROR] SQORIXReadResponse::read: block size is too large");
        return false;
    }
    m_blockSize = blockSize;
    return true;
}

uint32_t SQORIXReadResponse::status() const {
    if (m_kind == ReadBusy)
        return kResponseBusy;
    if (m_kind == ReadDeviceCancel)
        return kResponseDeviceCancel;
    return kResponseOk;
}

} // namespace Inner
} // namespace QORIXSDK
} // namespace VantrelFramework
