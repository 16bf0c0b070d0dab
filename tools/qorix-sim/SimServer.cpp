#include "tools/qorix-sim/SimServer.h"

#include "tools/qorix-sim/ScannerDevice.h"

#include <arpa/inet.h>
#include <cerrno>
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
constexpr uint8_t kInquiry = 0x12;
constexpr uint8_t kExchangePublicKey = 0x64;
constexpr uint8_t kRead = 0x28;
constexpr uint8_t kReadImage = 0x29;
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

SimServer::SimServer(const SimSettings& settings, std::vector<std::unique_ptr<PageSource>>& pages,
                     RequestLog& log)
    : settings_(settings)
    , pages_(pages)
    , log_(log) {}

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
        if (!waitFor(fd, POLLIN))
            return false;
        ssize_t n = recv(fd, out, count, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0) {
            eof = true;
            return false;
        }
        out += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

bool SimServer::sendAll(int fd, const uint8_t* data, size_t count) {
    while (count > 0) {
        if (!waitFor(fd, POLLOUT))
            return false;
        ssize_t n = send(fd, data, count, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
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
    ScannerDevice device(pages_, settings_.blockSize, settings_.inquiryFlags);
    uint32_t counts[4] = {0, 0, 0, 0};
    uint32_t anyCount = 0;
    std::vector<uint8_t> body(kLongBody);
    std::vector<uint8_t> reply;
    for (;;) {
        uint8_t header[4];
        bool eof = false;
        if (!receive(fd, header, 1, eof) || !receive(fd, header + 1, 3, eof)) {
            if (stopping_)
                return Outcome::Stop;
            log_.line(eof ? "DISCONNECT" : "DISCONNECT error");
            return Outcome::Closed;
        }
        if (header[0] != kRequestStart0 || header[1] != kRequestStart1) {
            log_.line("BAD_HEADER " + hex(header, 4));
            return Outcome::Closed;
        }
        body.resize(header[3]);
        if (!receive(fd, body.data(), body.size(), eof)) {
            if (stopping_)
                return Outcome::Stop;
            log_.line("SHORT_REQUEST " + hex(header, 4));
            return Outcome::Closed;
        }
        RequestKind kind;
        std::string line;
        bool canonical = true;
        uint8_t command = header[2];
        if (command == kInquiry && header[3] == 0) {
            kind = RequestKind::Inquiry;
            line = "INQUIRY";
        } else if (command == kExchangePublicKey && header[3] == kLongBody) {
            kind = RequestKind::KeyExchange;
            line = "KEY_EXCHANGE";
            canonical = body[0] == 0xF0 && allZero(body.data() + 241, 10);
        } else if (command == kRead && header[3] == kLongBody) {
            kind = RequestKind::Read;
            line = std::string("READ cancel=") + std::to_string(body[0]);
            canonical = body[0] <= 1 && allZero(body.data() + 1, body.size() - 1);
        } else if (command == kReadImage && header[3] == 0) {
            kind = RequestKind::ReadImage;
            line = "READ_IMAGE";
        } else {
            log_.line("UNKNOWN " + hex(header, 4));
            return Outcome::Closed;
        }
        if (!canonical)
            line += " malformed " + hex(body.data(), body.size());
        log_.line(line);
        uint32_t ordinal = ++counts[static_cast<int>(kind)];
        ReplyFaults faults = settings_.faults.match(kind, ordinal, ++anyCount);

        if (faults.delayMs && !sleepMs(faults.delayMs))
            return Outcome::Stop;
        if (faults.close) {
            log_.line("CLOSE");
            return Outcome::Closed;
        }
        if (faults.reset) {
            log_.line("RESET");
            linger hard{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            return Outcome::Closed;
        }
        if (faults.silent)
            return stall(fd);

        std::string why;
        switch (kind) {
        case RequestKind::Inquiry:
            reply = device.inquiry(faults);
            break;
        case RequestKind::Read:
            reply = device.read(body[0] == 1, faults);
            break;
        case RequestKind::ReadImage:
            if (!device.readImage(reply, why)) {
                log_.line("REFUSED " + why);
                return Outcome::Closed;
            }
            break;
        case RequestKind::KeyExchange:
        case RequestKind::Any:
            if (!device.exchangePublicKey(body.data(), body.size(), reply, why)) {
                log_.line("REFUSED " + why);
                return Outcome::Closed;
            }
            break;
        }
        if (faults.hasShort && faults.shortBytes < reply.size()) {
            if (!sendAll(fd, reply.data(), static_cast<size_t>(faults.shortBytes)))
                return stopping_ ? Outcome::Stop : Outcome::Closed;
            return stall(fd);
        }
        if (!sendAll(fd, reply.data(), reply.size()))
            return stopping_ ? Outcome::Stop : Outcome::Closed;
        if (faults.surplus) {
            std::vector<uint8_t> extra(static_cast<size_t>(faults.surplus), 0xEE);
            if (!sendAll(fd, extra.data(), extra.size()))
                return stopping_ ? Outcome::Stop : Outcome::Closed;
        }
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
