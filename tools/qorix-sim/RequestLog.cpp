#include "tools/qorix-sim/RequestLog.h"

#include <cerrno>
#include <cstring>

namespace QorixSim {

RequestLog::~RequestLog() {
    if (file_ && file_ != stderr)
        std::fclose(file_);
}

bool RequestLog::open(const std::string& path, std::string& error) {
    if (path == "-") {
        file_ = stderr;
        return true;
    }
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) {
        error = "cannot write the request log " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void RequestLog::line(const std::string& text) {
    if (!file_)
        return;
    std::fputs(text.c_str(), file_);
    std::fputc('\n', file_);
    std::fflush(file_);
}

} // namespace QorixSim
