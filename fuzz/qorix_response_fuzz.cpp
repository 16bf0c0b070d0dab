// Arbitrary bytes to the three response decoders: the first byte picks the decoder, the rest is
// the reply. A decoder must never read past the reply, whatever its length fields say.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qorix/codec/SByteReader.h"
#include "qorix/codec/SQORIXResponse.h"

using namespace VantrelFramework::QORIXSDK;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // A copy of exactly the reply's size, so that any read past it is caught.
    std::vector<uint8_t> reply(data + 1, data + size);
    SByteReader reader(reply.data(), reply.data() + reply.size());
    Inner::SQORIXInquiryResponse inquiry;
    Inner::SQORIXExchangePublicKeyResponse key;
    Inner::SQORIXReadResponse read;
    Inner::SQORIXResponse* target = &inquiry;
    if (data[0] % 3 == 1)
        target = &key;
    else if (data[0] % 3 == 2)
        target = &read;
    if (target->read(reader)) {
        volatile uint32_t sink = target->status() + reader.remaining();
        (void)sink;
        if (target == &read &&
            (read.blockSize() > Inner::SQORIXReadResponse::kMaxBlockSize || read.kind() > 5))
            __builtin_trap();
    }
    return 0;
}
