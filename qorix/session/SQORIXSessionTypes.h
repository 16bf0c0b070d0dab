#pragma once

#include <cstdint>
#include <vector>

namespace VantrelFramework {
namespace QORIXSDK {

// Busy windows and pauses of the scan session, in milliseconds.
struct SQORIXSessionSettings {
    uint32_t commandBusyWindow = 60000;
    uint32_t commandBusySleep = 100;
    uint32_t readBusyWindow = 60000;
    uint32_t readBusySleep = 100;
};

// The flags of the device's inquiry response.
struct SQORIXInquiryInfo {
    bool keyExchangeRequired = false;
    // Stored only; nothing acts on it.
    bool flagBit1 = false;
};

// One block of page data as the session hands it out.
struct SDataBlock {
    std::vector<uint8_t> data;
    bool endOfFile = false;

    // Null when the block is empty.
    const uint8_t* bytes() const { return data.empty() ? nullptr : data.data(); }
    uint32_t size() const { return static_cast<uint32_t>(data.size()); }
    bool isEndOfFile() const { return endOfFile; }
};

} // namespace QORIXSDK
} // namespace VantrelFramework
