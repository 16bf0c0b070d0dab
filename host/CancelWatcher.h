#pragma once

#include "platform/handles/Handles.h"

#include <string>
#include <thread>

namespace QorixHost {

// The host's cancel event "Local\RASTMILL_CANCELED_EVENT_<pid>" and its Ctrl-C link: a signal
// handler may not take the event table's lock, so it only writes to a pipe, and a thread of
// ours sets the event. A second Ctrl-C ends the program the default way.
class CancelWatcher {
public:
    CancelWatcher() = default;
    ~CancelWatcher();
    CancelWatcher(const CancelWatcher&) = delete;
    CancelWatcher& operator=(const CancelWatcher&) = delete;

    bool start(std::string& error);
    void stop();
    bool cancel();
    const std::string& eventName() const { return name_; }

private:
    HANDLE event_ = nullptr;
    std::string name_;
    int pipe_[2] = {-1, -1};
    std::thread thread_;
};

std::string cancelEventName();

} // namespace QorixHost
