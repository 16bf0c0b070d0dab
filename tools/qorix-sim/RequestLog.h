#pragma once

#include <cstdio>
#include <string>

namespace QorixSim {

// One line per request and connection event, flushed at once so that a test can read the
// file as soon as the simulator has stopped. Without a file nothing is written.
class RequestLog {
public:
    RequestLog() = default;
    ~RequestLog();
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    bool open(const std::string& path, std::string& error);
    void line(const std::string& text);

private:
    std::FILE* file_ = nullptr;
};

} // namespace QorixSim
