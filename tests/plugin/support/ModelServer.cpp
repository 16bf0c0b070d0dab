#include "tests/plugin/support/ModelServer.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace QorixPluginTesting {

std::string ModelServer::loopbackAddress(unsigned caseNumber) {
    const char* build = std::getenv("QX_BUILD_DIR");
    uint32_t h = 2166136261u;
    for (const char* c = build ? build : ""; *c; ++c)
        h = (h ^ static_cast<unsigned char>(*c)) * 16777619u;
    return "127.86." + std::to_string(1 + h % 254) + "." + std::to_string(1 + caseNumber % 254);
}

ModelServer::ModelServer(const std::string& address, Factory factory)
    : m_factory(std::move(factory)) {
    if (pipe(m_wake) != 0)
        return;
    int s = socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(9400);
    inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    if (bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(s, 4) != 0) {
        close(s);
        return;
    }
    m_listener = s;
    m_thread = std::thread([this] { serve(); });
}

ModelServer::~ModelServer() {
    if (m_wake[1] >= 0 && write(m_wake[1], "x", 1) < 0) {
        // The thread then ends at its next poll time-out.
    }
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        close(m_listener);
    for (int fd : m_wake)
        if (fd >= 0)
            close(fd);
}

void ModelServer::serve() {
    for (;;) {
        pollfd fds[2] = {{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (poll(fds, 2, 1000) < 0 || (fds[1].revents & POLLIN))
            return;
        if (fds[0].revents & POLLIN) {
            int client = accept(m_listener, nullptr, nullptr);
            if (client >= 0) {
                ++m_connections;
                serveConnection(client);
                close(client);
            }
        }
    }
}

void ModelServer::serveConnection(int socket) {
    QorixSim::QorixDeviceModel model;
    if (m_factory)
        m_factory(model);
    uint8_t buffer[65536];
    for (;;) {
        pollfd fds[2] = {{socket, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (poll(fds, 2, 1000) < 0 || (fds[1].revents & POLLIN))
            return;
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        ssize_t n = recv(socket, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        QorixSim::ModelReply reply = model.feed(buffer, static_cast<size_t>(n));
        if (reply.action == QorixSim::ModelReply::Reset)
            return;
        size_t sent = 0;
        while (sent < reply.bytes.size()) {
            ssize_t k = send(socket, reply.bytes.data() + sent, reply.bytes.size() - sent, MSG_NOSIGNAL);
            if (k <= 0)
                return;
            sent += static_cast<size_t>(k);
        }
        if (reply.action == QorixSim::ModelReply::Close)
            return;
    }
}

} // namespace QorixPluginTesting
