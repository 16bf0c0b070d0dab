// The IPv4 text parser over arbitrary text, in both modes. Whatever parses must come back
// unchanged through its own text form.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "transport/net/SIPAddress.h"

using namespace VantrelFramework::NetSDK;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    for (bool strict : {true, false}) {
        uint8_t bytes[4];
        if (!parseIPv4Text(strict, text.c_str(), bytes))
            continue;
        char formatted[16];
        formatIPv4Text(bytes, formatted);
        uint8_t again[4];
        if (!parseIPv4Text(true, formatted, again) || std::memcmp(bytes, again, 4) != 0)
            std::abort();
    }
    return 0;
}
