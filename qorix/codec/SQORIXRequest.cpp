#include "qorix/codec/SQORIXRequest.h"

namespace VantrelFramework {
namespace QORIXSDK {
namespace Inner {

namespace {
const uint8_t kRequestStart0 = 0x1B;
const uint8_t kRequestStart1 = 0xAA;
const uint32_t kKeyTailZeros = 10;
const uint32_t kReadTailZeros = 250;
} // namespace

void SQORIXRequest::write(SByteWriter& writer) const {
    writer.appendU8(kRequestStart0);
    writer.appendU8(kRequestStart1);
    writer.appendU8(command);
    writer.appendU8(length);
}

void SQORIXExchangePublicKeyRequest::write(SByteWriter& writer) const {
    SQORIXRequest::write(writer);
    writer.appendU8(static_cast<uint8_t>(kKeyFieldSize));
    uint32_t used = keyLength <= kKeyFieldSize ? keyLength : kKeyFieldSize;
    if (key == nullptr)
        used = 0;
    writer.appendBytes(key, used);
    writer.fill(0, kKeyFieldSize - used);
    writer.fill(0, kKeyTailZeros);
}

void SQORIXReadRequest::write(SByteWriter& writer) const {
    SQORIXRequest::write(writer);
    writer.appendU8(cancel == 1 ? 1 : 0);
    writer.fill(0, kReadTailZeros);
}

} // namespace Inner
} // namespace QORIXSDK
} // namespace VantrelFramework
