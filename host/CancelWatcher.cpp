#include "host/CancelWatcher.h"

#include "platform/handles/Events.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace QorixHost {

namespace {

volatile sig_atomic_t interrupts = 0;
int signalPipe = -1;

extern "C" void onInterrupt(int) {
    int saved = errno;
    if (++interrupts > 1) {
        signal(SIGINT, SIG_DFL);
        raise(SIGINT);
    } else if (signalPipe >= 0) {
        char byte = 1;
        ssize_t ignored = write(signalPipe, &byte, 1);
        (void)ignored;
    }
    errno = saved;
}

} // namespace

std::string cancelEventName() {
    return "Local\\RASTMILL_CANCELED_EVENT_" + std::to_string(static_cast<unsigned long>(getpid()));
}

CancelWatcher::~CancelWatcher() {
    stop();
}

bool CancelWatcher::start(std::string& error) {
    name_ = cancelEventName();
    event_ = CreateEventA(nullptr, 1, 0, name_.c_str());
    if (!event_) {
        error = "cannot create the cancel event " + name_;
        return false;
    }
    if (pipe2(pipe_, O_CLOEXEC) != 0) {
        error = std::string("cannot create the signal pipe: ") + std::strerror(errno);
        return false;
    }
    thread_ = std::thread([this] {
        char byte;
        for (;;) {
            ssize_t n = read(pipe_[0], &byte, 1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0 || byte == 0)
                return;
            SetEvent(event_);
        }
    });
    signalPipe = pipe_[1];
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    return true;
}

void CancelWatcher::stop() {
    if (signalPipe >= 0) {
        signal(SIGINT, SIG_DFL);
        signalPipe = -1;
    }
    if (thread_.joinable()) {
        char stopByte = 0;
        while (write(pipe_[1], &stopByte, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    for (int& fd : pipe_) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
    if (event_) {
        CloseHandle(event_);
        event_ = nullptr;
    }
}

bool CancelWatcher::cancel() {
    return event_ && SetEvent(event_) != 0;
}

} // namespace QorixHost
