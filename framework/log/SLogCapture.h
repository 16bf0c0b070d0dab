#pragma once

// For tests: collects every log line of every channel while it lives.
//
//   VantrelFramework::SLogCapture capture;
//   ... code that logs ...
//   EXPECT_TRUE(capture.contains("VF_CMN_NET", "connect failed"));
//
// Without a "Debug.ini" a line is exactly the message and "\r\n".

#include "framework/log/SLogger.h"

#include <mutex>
#include <string>
#include <vector>

namespace VantrelFramework {

class SLogCapture {
public:
    struct Line {
        std::string channel;
        std::string text;
    };

    SLogCapture() { setLogLineObserver(&SLogCapture::observe, this); }
    ~SLogCapture() { setLogLineObserver(nullptr, nullptr); }
    SLogCapture(const SLogCapture&) = delete;
    SLogCapture& operator=(const SLogCapture&) = delete;

    std::vector<Line> lines() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    // Lines of one channel ("" = all), in order.
    std::vector<std::string> texts(const std::string& channel = "") const {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> result;
        for (const Line& line : m_lines)
            if (channel.empty() || line.channel == channel)
                result.push_back(line.text);
        return result;
    }
    // Whether some line of the channel ("" = any) holds the fragment.
    bool contains(const std::string& channel, const std::string& fragment) const {
        for (const std::string& text : texts(channel))
            if (text.find(fragment) != std::string::npos)
                return true;
        return false;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
    }

private:
    static void observe(void* context, const char* channel, const char* line) {
        SLogCapture* self = static_cast<SLogCapture*>(context);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_lines.push_back(Line{channel, line});
    }

    mutable std::mutex m_mutex;
    std::vector<Line> m_lines;
};

} // namespace VantrelFramework
