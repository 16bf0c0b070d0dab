#include "framework/format/Formatter.h"

#include "framework/format/FormatEngine.h"
#include "framework/format/FormatSinks.h"

namespace VantrelFramework {

namespace {

// Terminates the buffer or flushes the stream even when a temporary string's allocation
// throws out of the engine.
template <typename Sink>
class SFinishGuard {
public:
    explicit SFinishGuard(Sink& sink)
        : sink_(sink) {}
    ~SFinishGuard() { sink_.finish(); }
    SFinishGuard(const SFinishGuard&) = delete;
    SFinishGuard& operator=(const SFinishGuard&) = delete;

private:
    Sink& sink_;
};

template <typename Sink, typename Char>
int32_t formatAndFinish(Sink& sink, const Char* format, va_list args) {
    SFinishGuard<Sink> guard(sink);
    return formatToSink(sink, format, args);
}

} // namespace

int32_t formatToConsole(const char* format, va_list args) {
    SConsoleSink sink;
    return formatToSink(sink, format, args);
}

int32_t formatToConsoleW(const char16_t* format, va_list args) {
    SWideConsoleSink sink;
    return formatToSink(sink, format, args);
}

int32_t formatToFile(FILE* file, const char* format, va_list args) {
    SFileSink sink(file);
    return formatAndFinish(sink, format, args);
}

int32_t formatToFileW(FILE* file, const char16_t* format, va_list args) {
    SWideFileSink sink(file);
    return formatAndFinish(sink, format, args);
}

int32_t formatToString(char* buffer, const char* format, va_list args) {
    SStringSink sink(buffer);
    return formatAndFinish(sink, format, args);
}

int32_t formatToStringW(char16_t* buffer, const char16_t* format, va_list args) {
    SWideStringSink sink(buffer);
    return formatAndFinish(sink, format, args);
}

int32_t formatToBuffer(char* buffer, uint32_t size, const char* format, va_list args) {
    SBufferSink sink(buffer, size);
    return formatAndFinish(sink, format, args);
}

int32_t formatToBufferW(char16_t* buffer, uint32_t size, const char16_t* format, va_list args) {
    SWideBufferSink sink(buffer, size);
    return formatAndFinish(sink, format, args);
}

int32_t formatString(char* buffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t count = formatToString(buffer, format, args);
    va_end(args);
    return count;
}

int32_t formatBuffer(char* buffer, uint32_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t count = formatToBuffer(buffer, size, format, args);
    va_end(args);
    return count;
}

} // namespace VantrelFramework
