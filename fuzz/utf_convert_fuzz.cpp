// Bytes through UTF-8 -> UTF-16 -> UTF-8, strict and lenient, and through the number parsers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/text/TextConversion.h"

using namespace VantrelFramework;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (int lenient = 0; lenient < 2; ++lenient) {
        std::vector<char16_t> utf16(size + 1);
        const uint8_t* src = data;
        char16_t* wide = utf16.data();
        const SUtfResult toWide = utf8ToUtf16(&src, data + size, &wide, utf16.data() + size, lenient);
        if (src < data || src > data + size || wide < utf16.data() || wide > utf16.data() + size) {
            std::abort();
        }
        std::vector<uint8_t> utf8(3 * size + 1);
        const char16_t* wsrc = utf16.data();
        uint8_t* out = utf8.data();
        const SUtfResult back = utf16ToUtf8(&wsrc, wide, &out, utf8.data() + utf8.size(), lenient);
        // Strict input that decoded cleanly must come back byte for byte.
        if (toWide == SUtfResult::SUCCESS && lenient == 0 &&
            (back != SUtfResult::SUCCESS || static_cast<size_t>(out - utf8.data()) != size ||
             std::memcmp(utf8.data(), data, size) != 0)) {
            std::abort();
        }
    }
    SWideString w;
    utf8ToWide(w, reinterpret_cast<const char*>(data), static_cast<uint32_t>(size));
    SString s;
    wideToUtf8(s, w.cString(), w.length());

    const char* text = reinterpret_cast<const char*>(data);
    const uint32_t length = static_cast<uint32_t>(size);
    for (uint8_t radix = 0; radix <= 17; ++radix) {
        if (length != 0) {
            parseUnsigned(text, length, radix);
            parseSigned(text, length, radix);
        }
    }
    std::vector<char> terminated(data, data + size);
    terminated.push_back(0);
    parseUnsigned(terminated.data(), 0, 10);
    parseSigned(terminated.data(), 0, 16);
    return 0;
}
