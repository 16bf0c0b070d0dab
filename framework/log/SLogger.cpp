#include "framework/log/SLogger.h"

#include "framework/format/Formatter.h"
#include "framework/sync/SSafeCriticalSection.h"
#include "platform/win32/LocalTime.h"
#include "platform/win32/ThreadId.h"

#include <cstring>
#include <map>
#include <mutex>

namespace VantrelFramework {

namespace detail {
std::atomic<bool> logObserverInstalled{false};
std::atomic<bool> logRegistryGone{false};
} // namespace detail

namespace {

constexpr uint32_t kLineSize = 1024;
constexpr uint32_t kTimeTextSize = 256;
constexpr uint32_t kThreadTextSize = 128;

// Appends pieces to a fixed line buffer; what passes its last character is dropped.
class LineBuilder {
public:
    LineBuilder(char* buffer, uint32_t size)
        : m_buffer(buffer)
        , m_limit(size - 1)
        , m_length(0) {
        buffer[0] = '\0';
    }

    void append(const char* text) {
        if (text == nullptr)
            return;
        while (m_length < m_limit && *text != '\0')
            m_buffer[m_length++] = *text++;
        m_buffer[m_length] = '\0';
    }

private:
    char* m_buffer;
    uint32_t m_limit;
    uint32_t m_length;
};

struct LogObserver {
    std::mutex mutex;
    SLogLineObserver observer = nullptr;
    void* context = nullptr;
};

LogObserver& logObserver() {
    static LogObserver* state = new LogObserver; // outlives every channel
    return *state;
}

struct SStringLess {
    bool operator()(const SString& a, const SString& b) const { return a < b; }
};
using LogRegistry = std::map<SString, SLogger, SStringLess>;

// Once the registry has been destroyed at exit, later callers get the silent channel.
struct LogRegistryHolder {
    LogRegistry map;
    ~LogRegistryHolder() { detail::logRegistryGone = true; }
};

SLogger* silentLogger() {
    static SLogger* silent = new SLogger(SLogSettings(), ""); // never destroyed
    return silent;
}

} // namespace

void setLogLineObserver(SLogLineObserver observer, void* context) {
    LogObserver& state = logObserver();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.observer = observer;
    state.context = context;
    detail::logObserverInstalled.store(observer != nullptr);
}

SLogger::SLogger(const SLogSettings& settings, const char* channelName)
    : settings(settings)
    , printers(settings.logFilePath, settings.mask)
    , m_channelName(channelName) {}

bool SLogger::emit(const char* text) const {
    bool printed = printers.print(text);
    if (detail::logObserverInstalled.load(std::memory_order_relaxed)) {
        LogObserver& state = logObserver();
        std::lock_guard<std::mutex> lock(state.mutex);
        if (state.observer != nullptr) {
            state.observer(state.context, m_channelName.cString(), text);
            printed = true;
        }
    }
    return printed;
}

bool SLogger::print(const char* format, va_list args) {
    if (!isActive())
        return true;
    char line[kLineSize];
    LineBuilder builder(line, kLineSize);
    bool prefixWritten = false;
    if (settings.showTime) {
        char timeText[kTimeTextSize];
        if (GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_FORCE24HOURFORMAT, nullptr, nullptr, timeText,
                           static_cast<int32_t>(kTimeTextSize)) == 0)
            timeText[0] = '\0';
        builder.append("[");
        builder.append(timeText);
        builder.append("]");
        prefixWritten = true;
    }
    if (settings.showModule) {
        if (prefixWritten)
            builder.append(" ");
        // A channel that writes nowhere has no module name; the observer still sees its name.
        builder.append(settings.moduleName.isEmpty() ? m_channelName.cString()
                                                     : settings.moduleName.cString());
        prefixWritten = true;
    }
    if (settings.showThread) {
        if (prefixWritten)
            builder.append(" ");
        char threadText[kThreadTextSize];
        formatBuffer(threadText, kThreadTextSize, "%X", GetCurrentThreadId());
        builder.append("{");
        builder.append(threadText);
        builder.append("}");
        prefixWritten = true;
    }
    if (prefixWritten)
        builder.append(": ");
    char message[kLineSize];
    formatToBuffer(message, kLineSize, format, args);
    builder.append(message);
    builder.append(SLogPrinters::lineEnd());
    emit(line);
    return true;
}

bool SLogger::printRaw(const char* format, va_list args) {
    if (!isActive())
        return true;
    char message[kLineSize];
    formatToBuffer(message, kLineSize, format, args);
    expandLineEnds(message);
    return emit(message);
}

void SLogger::expandLineEnds(char* text) const {
    const char* lineEnd = SLogPrinters::lineEnd();
    if (text == nullptr || text[0] == '\0' || std::strcmp(lineEnd, "\n") == 0)
        return;
    char expanded[kLineSize];
    LineBuilder builder(expanded, kLineSize);
    char single[2] = {0, 0};
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\n') {
            builder.append(lineEnd);
        } else {
            single[0] = *p;
            builder.append(single);
        }
    }
    std::memcpy(text, expanded, std::strlen(expanded) + 1);
}

namespace {

// The registry's channel of that name, created on first use; null once the registry is gone
// or when the channel cannot be made.
SLogger* registeredLogger(const char* channelName) {
    if (channelName == nullptr)
        channelName = "";
    SSafeLocker lock(logRegistryLock);
    if (detail::logRegistryGone)
        return nullptr;
    try {
        // Built on first use, so it is destroyed at exit before the lock it lives under.
        static LogRegistryHolder registry;
        SString key(channelName);
        auto found = registry.map.find(key);
        if (found != registry.map.end())
            return &found->second;
        SLogSettings settings(channelName);
        auto inserted = registry.map.emplace(key, SLogger(settings, channelName));
        return &inserted.first->second;
    } catch (...) {
        return nullptr;
    }
}

} // namespace

SLogger* getLogger(const char* channelName) {
    SLogger* logger = registeredLogger(channelName);
    return logger != nullptr ? logger : silentLogger();
}

SLogger* SLogChannel::lookUp() const {
    // Without the registry's lock, which goes soon after the registry.
    if (detail::logRegistryGone)
        return silentLogger();
    SLogger* logger = registeredLogger(m_name);
    if (logger == nullptr)
        return silentLogger();
    m_logger.store(logger, std::memory_order_release);
    return logger;
}

} // namespace VantrelFramework
