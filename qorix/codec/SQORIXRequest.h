#pragma once

#include <cstdint>

#include "qorix/codec/SByteWriter.h"

namespace VantrelFramework {
namespace QORIXSDK {
namespace Inner {

// A request: the 4-byte header 1B AA command length, then the command's own bytes.
class SQORIXRequest {
public:
    SQORIXRequest(uint8_t command, uint8_t length)
        : command(command)
        , length(length) {}
    virtual ~SQORIXRequest() = default;

    // Writes the header.
    virtual void write(SByteWriter& writer) const;

    uint8_t command;
    // Bytes after the header.
    uint8_t length;
};

class SQORIXInquiryRequest : public SQORIXRequest {
public:
    SQORIXInquiryRequest()
        : SQORIXRequest(0x12, 0) {}
};

// Always 255 bytes; the key field is 240 bytes, padded with zeros or cut.
class SQORIXExchangePublicKeyRequest : public SQORIXRequest {
public:
    static const uint32_t kKeyFieldSize = 240;

    SQORIXExchangePublicKeyRequest(const uint8_t* key, uint8_t keyLength)
        : SQORIXRequest(0x64, 0xFB)
        , key(key)
        , keyLength(keyLength) {}

    void write(SByteWriter& writer) const override;

    // Not owned.
    const uint8_t* key;
    uint8_t keyLength;
};

// Always 255 bytes; cancel 1 is the host's cancel, anything else a normal Read.
class SQORIXReadRequest : public SQORIXRequest {
public:
    explicit SQORIXReadRequest(uint32_t cancel)
        : SQORIXRequest(0x28, 0xFB)
        , cancel(cancel) {}

    void write(SByteWriter& writer) const override;

    uint32_t cancel;
};

class SQORIXReadImageRequest : public SQORIXRequest {
public:
    SQORIXReadImageRequest()
        : SQORIXRequest(0x29, 0) {}
};

} // namespace Inner
} // namespace QORIXSDK
} // namespace VantrelFramework
