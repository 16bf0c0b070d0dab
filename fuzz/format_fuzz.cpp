// A fixed literal format chosen by the first byte, arguments taken from the rest, output into
// a bounded buffer of exactly the chosen size: any write past it is an overrun.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "framework/format/Formatter.h"

using namespace VantrelFramework;

namespace {

struct Input {
    const uint8_t* data;
    size_t size;

    uint8_t byte() { return size != 0 ? (--size, *data++) : 0; }
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = v << 8 | byte();
        return v;
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    double f64() {
        uint64_t bits = static_cast<uint64_t>(u32()) << 32 | u32();
        double v;
        std::memcpy(&v, &bits, sizeof(v));
        return v;
    }
    std::string text() {
        std::string t;
        for (size_t n = byte() % 48; n != 0 && size != 0; --n)
            t += static_cast<char>(byte());
        return t;
    }
    std::u16string wide() {
        std::u16string t;
        for (size_t n = byte() % 24; n != 0 && size >= 2; --n)
            t += static_cast<char16_t>(byte() << 8 | byte());
        return t;
    }
};

int32_t wideBuffer(char16_t* buffer, uint32_t size, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t count = formatToBufferW(buffer, size, format, args);
    va_end(args);
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    Input in{data, size};
    const uint8_t choice = in.byte();
    const uint32_t room = in.byte() % 40;
    std::unique_ptr<char[]> out(new char[room]);
    std::unique_ptr<char16_t[]> wideOut(new char16_t[room]);
    const std::string a = in.text();
    const std::string b = in.text();
    const std::u16string w = in.wide();
    int32_t count = 0;
    switch (choice % 12) {
    case 0:
        count = formatBuffer(out.get(), room, "%d|%5i|%-05d|%+d", in.i32(), in.i32(), in.i32(), in.i32());
        break;
    case 1:
        count = formatBuffer(out.get(), room, "%u %x %#X %#o %O %08x", in.u32(), in.u32(), in.u32(), in.u32(),
                             in.u32(), in.u32());
        break;
    case 2:
        count = formatBuffer(out.get(), room, "%s:%-20s|%ts", a.c_str(), b.c_str(), a.c_str());
        break;
    case 3:
        count = formatBuffer(out.get(), room, "[%ls] %10ls", w.c_str(), w.c_str());
        break;
    case 4:
        count = formatBuffer(out.get(), room, "%lc%c%tc%3lc", in.u32(), in.u32(), in.u32(), in.u32());
        break;
    case 5:
        count = formatBuffer(out.get(), room, "%f", in.f64());
        break;
    case 6:
        count = formatBuffer(out.get(), room, "%.3f|%08.2f|%+.0f", in.f64(), in.f64(), in.f64());
        break;
    case 7:
        count = formatBuffer(out.get(), room, "%.70f%-90.200f", in.f64(), in.f64());
        break;
    case 8:
        count = formatBuffer(out.get(), room, "%40s%%%5y%", a.c_str());
        break;
    case 9:
        count = formatBuffer(out.get(), room, "%u.%u.%u.%u%%%d", in.u32(), in.u32(), in.u32(), in.u32(),
                             in.i32());
        break;
    case 10:
        count = wideBuffer(wideOut.get(), room, u"%s %ls %d %lc %c %ts", a.c_str(), w.c_str(), in.i32(),
                           in.u32(), in.u32(), b.c_str());
        break;
    default:
        count = wideBuffer(wideOut.get(), room, u"%f|%.5f|%5y%", in.f64(), in.f64());
        break;
    }
    if (count < 0 || (room == 0 && count != 0) || (room != 0 && static_cast<uint32_t>(count) > room - 1))
        std::abort();
    if (room != 0 && (choice % 12 >= 10 ? wideOut[count] != 0 : out[count] != 0))
        std::abort();
    return 0;
}
