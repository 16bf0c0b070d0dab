#pragma once

// Output sinks of the formatter engine. The engine is instantiated per sink type, so a sink
// is any class with `bool put(character)`; none of them buffers.

#include <cstdint>
#include <cstdio>
#include <cwchar>

namespace VantrelFramework {

class SConsoleSink {
public:
    bool put(char c) { return std::putchar(static_cast<unsigned char>(c)) != EOF; }
};

class SWideConsoleSink {
public:
    bool put(char16_t c) { return std::fputwc(static_cast<wchar_t>(c), stdout) != WEOF; }
};

// A null stream refuses every character instead of crashing the runtime call.
class SFileSink {
public:
    explicit SFileSink(FILE* file)
        : file_(file) {}
    bool put(char c) { return file_ != nullptr && std::fputc(static_cast<unsigned char>(c), file_) != EOF; }
    void finish() {
        if (file_ != nullptr)
            std::fflush(file_);
    }

private:
    FILE* file_;
};

class SWideFileSink {
public:
    explicit SWideFileSink(FILE* file)
        : file_(file) {}
    bool put(char16_t c) { return file_ != nullptr && std::fputwc(static_cast<wchar_t>(c), file_) != WEOF; }
    void finish() {
        if (file_ != nullptr)
            std::fflush(file_);
    }

private:
    FILE* file_;
};

template <typename Char>
class SBasicStringSink {
public:
    explicit SBasicStringSink(Char* buffer)
        : position_(buffer) {}
    bool put(Char c) {
        *position_++ = c;
        return true;
    }
    void finish() { *position_ = Char(0); }

private:
    Char* position_;
};

// One character of every non-empty buffer stays reserved for the terminator.
template <typename Char>
class SBasicBufferSink {
public:
    SBasicBufferSink(Char* buffer, uint32_t size)
        : position_(buffer)
        , room_(size == 0 ? 0 : size - 1)
        , terminate_(size != 0) {}
    bool put(Char c) {
        if (room_ == 0)
            return false;
        *position_++ = c;
        --room_;
        return true;
    }
    void finish() {
        if (terminate_)
            *position_ = Char(0);
    }

private:
    Char* position_;
    uint32_t room_;
    bool terminate_;
};

using SStringSink = SBasicStringSink<char>;
using SWideStringSink = SBasicStringSink<char16_t>;
using SBufferSink = SBasicBufferSink<char>;
using SWideBufferSink = SBasicBufferSink<char16_t>;

} // namespace VantrelFramework
