#pragma once

// The scanner model behind a real TCP listener on a loopback address, port 9400, so the
// script library can be driven through the registry settings and the TCP port. Every
// connection meets a fresh model made by the given factory.

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "tools/qorix-sim/model/QorixDeviceModel.h"

namespace QorixPluginTesting {

class ModelServer {
public:
    using Factory = std::function<void(QorixSim::QorixDeviceModel&)>;

    ModelServer(const std::string& address, Factory factory);
    ~ModelServer();
    ModelServer(const ModelServer&) = delete;
    ModelServer& operator=(const ModelServer&) = delete;

    // 127.86.x.caseNumber, x taken from the build folder, so that two builds' tests can run
    // side by side.
    static std::string loopbackAddress(unsigned caseNumber);

    bool listening() const { return m_listener >= 0; }
    int connections() const { return m_connections.load(); }

private:
    void serve();
    void serveConnection(int socket);

    Factory m_factory;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

} // namespace QorixPluginTesting
