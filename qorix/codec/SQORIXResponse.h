#pragma once

#include <cstdint>

#include "qorix/codec/SByteReader.h"
#include "qorix/session/SQORIXSessionTypes.h"

namespace VantrelFramework {
namespace QORIXSDK {

// What a Read response announces.
enum SQORIXReadStatus : uint32_t {
    ContinueData = 0,
    StartNewFile = 1,
    EndOfFile = 2,
    ReadBusy = 3,
    ReadDeviceCancel = 4,
    EndOfScan = 5,
};

namespace Inner {

// status() of every response.
const uint32_t kResponseOk = 0;
const uint32_t kResponseBusy = 1;
const uint32_t kResponseDeviceCancel = 2;

// A 255-byte response starting with 0xAA. After a failed read the fields are not to be used.
class SQORIXResponse {
public:
    static const uint32_t kSize = 255;

    SQORIXResponse() = default;
    virtual ~SQORIXResponse() = default;

    // Checks the start byte.
    virtual bool read(SByteReader& reader);
    // 0 ok, 1 device busy, 2 device cancel.
    virtual uint32_t status() const = 0;

    uint32_t size = kSize;
};

class SQORIXInquiryResponse : public SQORIXResponse {
public:
    bool read(SByteReader& reader) override;
    uint32_t status() const override { return mappedStatus; }

    uint32_t mappedStatus = kResponseOk;
    SQORIXInquiryInfo info;
};

class SQORIXExchangePublicKeyResponse : public SQORIXResponse {
public:
    static const uint32_t kKeyLength = 240;

    SQORIXExchangePublicKeyResponse();

    bool read(SByteReader& reader) override;
    uint32_t status() const override { return mappedStatus; }

    const uint8_t* firmwareKeyData() const { return firmwareKey; }
    uint32_t firmwareKeyLength() const { return kKeyLength; }

    uint32_t mappedStatus = kResponseOk;
    uint8_t firmwareKey[kKeyLength];
};

class SQORIXReadResponse : public SQORIXResponse {
public:
    static const uint32_t kMaxBlockSize = 100000000;

    bool read(SByteReader& reader) override;
    uint32_t status() const override;

    uint32_t kind() const { return m_kind; }
    uint32_t blockSize() const { return m_blockSize; }

private:
    uint32_t m_kind = ContinueData;
    uint32_t m_blockSize = 0;
};

} // namespace Inner
} // namespace QORIXSDK
} // namespace VantrelFramework
