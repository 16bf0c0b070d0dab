// The IPv6 text parsers over arbitrary text. Whatever parses must come back unchanged through
// its own text form.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "transport/net/SIPAddress.h"

using namespace VantrelFramework;
using namespace VantrelFramework::NetSDK;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    uint8_t bytes[16];
    if (parseIPv6Text(text.c_str(), bytes)) {
        char formatted[46];
        formatIPv6Text(bytes, formatted);
        uint8_t again[16];
        if (std::strlen(formatted) >= 46 || !parseIPv6Text(formatted, again) ||
            std::memcmp(bytes, again, 16) != 0)
            std::abort();
    }
    SIPAddress address;
    if (SIPAddress::parse(SString(text.c_str()), address)) {
        SIPAddress again;
        if (!SIPAddress::parse(address.toText(true), again) || !(again == address))
            std::abort();
    }
    return 0;
}
