#pragma once

#include "tools/qorix-sim/FaultPlan.h"
#include "tools/qorix-sim/RequestLog.h"
#include "tools/qorix-sim/ServedPages.h"
#include "tools/qorix-sim/model/QorixDeviceModel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QorixSim {

struct SimSettings {
    std::string address = "127.0.0.1";
    uint16_t port = 9400;
    uint8_t inquiryFlags = 0;
    uint32_t connections = 0; // stop after this many connections; 0: run until stopped
    uint32_t blockSize = 65536;
    std::string readyFile;
    FaultPlan faults;
};

// The scanner on TCP: one connection at a time, each starting a scan from the first page. The
// device model answers the requests; the server frames them, records them and carries out
// what the model's replies ask of the connection.
class SimServer {
public:
    SimServer(const SimSettings& settings, ServedPages& pages, RequestLog& log);
    ~SimServer();

    bool listen(std::string& error);
    // Serves until stopFd becomes readable or the connection count is reached.
    void run(int stopFd);

private:
    enum class Outcome { Continue, Closed, Stop };
    Outcome serve(int fd);
    Outcome converse(int fd, QorixDeviceModel& model);
    Outcome stall(int fd);
    // Reads through a buffer that one recv fills with all the peer has sent, so that a request
    // costs one wait and one recv.
    bool receive(int fd, uint8_t* out, size_t count, bool& eof);
    bool sendAll(int fd, ByteView bytes);
    bool waitFor(int fd, short events);
    bool sleepMs(uint64_t ms);

    const SimSettings& settings_;
    ServedPages& pages_;
    RequestLog& log_;
    std::vector<uint8_t> in_;
    size_t inBegin_ = 0;
    size_t inEnd_ = 0;
    int listenFd_ = -1;
    int stopFd_ = -1;
    bool stopping_ = false;
};

} // namespace QorixSim
