#include "tools/qorix-sim/SimServer.h"

#include "tools/qorix-sim/DeviceSecurity.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace QorixSim {

namespace {

constexpr uint8_t kRequestStart0 = 0x1B;
constexpr uint8_t kRequestStart1 = 0xAA;
constexpr uint8_t kLongBody = 0xFB;

std::string hex(const uint8_t* bytes, size_t count) {
    std::string out;
    char two[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(two, sizeof two, i ? " %02x" : "%02x", bytes[i]);
        out += two;
    }
    return out;
}

bool allZero(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (bytes[i])
            return false;
    return true;
}

} // namespace

SimServer::SimServer(const SimSettings& settings, ServedPages& pages, RequestLog& log)
    : settings_(settings)
    , pages_(pages)
    , log_(log)
    , in_(4096) {}

SimServer::~SimServer() {
    if (listenFd_ >= 0)
        close(listenFd_);
}

bool SimServer::listen(std::string& error) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(settings_.port);
    if (inet_pton(AF_INET, settings_.address.c_str(), &address.sin_addr) != 1) {
        error = "bad IPv4 address " + settings_.address;
        return false;
    }
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    if (listenFd_ < 0 || setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 8) != 0) {
        error = "cannot listen on " + settings_.address + ":" + std::to_string(settings_.port) + ": " +
                std::strerror(errno);
        return false;
    }
    return true;
}

bool SimServer::waitFor(int fd, short events) {
    for (;;) {
        pollfd fds[2] = {{fd, events, 0}, {stopFd_, POLLIN, 0}};
        int n = poll(fds, 2, -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || fds[1].revents) {
            stopping_ = fds[1].revents != 0;
            return false;
        }
        if (fds[0].revents)
            return true;
    }
}

bool SimServer::sleepMs(uint64_t ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return true;
        pollfd stop{stopFd_, POLLIN, 0};
        int n = poll(&stop, 1, static_cast<int>(left.count() > 1000 ? 1000 : left.count()));
        if (n > 0) {
            stopping_ = true;
            return false;
        }
    }
}

bool SimServer::receive(int fd, uint8_t* out, size_t count, bool& eof) {
    eof = false;
    while (count > 0) {
        if (inBegin_ == inEnd_) {
            if (!waitFor(fd, POLLIN))
                return false;
            ssize_t n = recv(fd, in_.data(), in_.size(), MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0) {
                eof = true;
                return false;
            }
            inBegin_ = 0;
            inEnd_ = static_cast<size_t>(n);
        }
        size_t n = std::min(count, inEnd_ - inBegin_);
        std::memcpy(out, in_.data() + inBegin_, n);
        inBegin_ += n;
        out += n;
        count -= n;
    }
    return true;
}

bool SimServer::sendAll(int fd, ByteView bytes) {
    const uint8_t* data = bytes.data;
    size_t count = bytes.size;
    // Try first: the socket buffer usually takes the whole reply at once.
    while (count > 0) {
        ssize_t n = send(fd, data, count, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            if (!waitFor(fd, POLLOUT))
                return false;
            continue;
        }
        if (n <= 0)
            return false;
        data += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

// Keeps the connection open and answers nothing until the peer gives up.
SimServer::Outcome SimServer::stall(int fd) {
    log_.line("STALL");
    uint8_t sink[4096];
    for (;;) {
        if (!waitFor(fd, POLLIN))
            return stopping_ ? Outcome::Stop : Outcome::Closed;
        ssize_t n = recv(fd, sink, sizeof sink, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return Outcome::Closed;
    }
}

SimServer::Outcome SimServer::serve(int fd) {
    QorixDeviceModel model;
    model.supply = &pages_;
    model.inquiryFlags = settings_.inquiryFlags;
    model.faults = settings_.faults.modelFaults();
    DeviceSecurityOptions security;
    const FaultPlan& plan = settings_.faults;
    security.badPaddingFor = [&plan](uint32_t readImage) { return plan.badPadding(readImage); };
    std::shared_ptr<DeviceSecurity> device = attachDeviceSecurity(model, security);
    pages_.serve(device.get());
    inBegin_ = inEnd_ = 0;
    Outcome outcome = converse(fd, model);
    pages_.serve(nullptr);
    return outcome;
}

SimServer::Outcome SimServer::converse(int fd, QorixDeviceModel& model) {
    uint32_t counts[4] = {0, 0, 0, 0};
    std::vector<uint8_t> request(4 + kLongBody);
    for (;;) {
        bool eof = false;
        request.resize(4);
        if (!receive(fd, request.data(), 1, eof) || !receive(fd, request.data() + 1, 3, eof)) {
            if (stopping_)
                return Outcome::Stop;
            log_.line(eof ? "DISCONNECT" : "DISCONNECT error");
            return Outcome::Closed;
        }
        if (request[0] != kRequestStart0 || request[1] != kRequestStart1) {
            log_.line("BAD_HEADER " + hex(request.data(), 4));
            return Outcome::Closed;
        }
        request.resize(4 + static_cast<size_t>(request[3]));
        if (!receive(fd, request.data() + 4, request.size() - 4, eof)) {
            if (stopping_)
                return Outcome::Stop;
            log_.line("SHORT_REQUEST " + hex(request.data(), 4));
            return Outcome::Closed;
        }
        const uint8_t* body = request.data() + 4;
        RequestKind kind;
        std::string line;
        bool canonical = true;
        uint8_t command = request[2];
        if (command == kInquiry && request[3] == 0) {
            kind = RequestKind::Inquiry;
            line = "INQUIRY";
        } else if (command == kExchangePublicKey && request[3] == kLongBody) {
            kind = RequestKind::KeyExchange;
            line = "KEY_EXCHANGE";
            canonical = body[0] == 0xF0 && allZero(body + 241, 10);
        } else if (command == kRead && request[3] == kLongBody) {
            kind = RequestKind::Read;
            line = std::string("READ cancel=") + std::to_string(body[0]);
            canonical = body[0] <= 1 && allZero(body + 1, kLongBody - 1);
        } else if (command == kReadImage && request[3] == 0) {
            kind = RequestKind::ReadImage;
            line = "READ_IMAGE";
        } else {
            log_.line("UNKNOWN " + hex(request.data(), 4));
            return Outcome::Closed;
        }
        if (!canonical)
            line += " malformed " + hex(body, request.size() - 4);
        log_.line(line);

        ServerFaults faults = settings_.faults.serverFaults(kind, ++counts[static_cast<int>(kind)]);
        if (faults.delayMs && !sleepMs(faults.delayMs))
            return Outcome::Stop;
        if (faults.close) {
            log_.line("CLOSE");
            return Outcome::Closed;
        }
        ModelReply reply = model.handleRequest(request.data(), request.size());
        if (reply.action == ModelReply::Reset) {
            log_.line("RESET");
            linger hard{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            return Outcome::Closed;
        }
        ByteView wire = reply.wire();
        if (kind == RequestKind::ReadImage && wire.size == 0 && reply.action == ModelReply::Send) {
            log_.line("REFUSED no block announced");
            return Outcome::Closed;
        }
        if (wire.size != 0 && !sendAll(fd, wire))
            return stopping_ ? Outcome::Stop : Outcome::Closed;
        if (reply.action == ModelReply::Close) {
            log_.line("CLOSE");
            return Outcome::Closed;
        }
        if (reply.action == ModelReply::Silence)
            return stall(fd);
    }
}

void SimServer::run(int stopFd) {
    stopFd_ = stopFd;
    uint32_t served = 0;
    while (!stopping_) {
        if (!waitFor(listenFd_, POLLIN))
            break;
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // Room for a whole block from the first one on, so that a block goes out in one send
        // (the kernel caps it at its own maximum).
        int room = static_cast<int>(
            std::min<uint64_t>(std::max<uint64_t>(4ull << 20, 2ull * settings_.blockSize), INT_MAX));
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
        log_.line("CONNECT");
        Outcome outcome = serve(fd);
        close(fd);
        if (outcome == Outcome::Stop)
            break;
        if (settings_.connections && ++served >= settings_.connections)
            break;
    }
}

} // namespace QorixSim
