#pragma once

#include "tools/qorix-sim/model/QorixDeviceModel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QorixSim {

// The request kinds that faults are aimed at; each is counted from 1 per connection.
enum class RequestKind { Inquiry, KeyExchange, Read, ReadImage };

enum class FaultAction {
    Busy,       // answer busy (device state unchanged); count = how many requests in a row
    Status,     // reply with this status byte (and block size, Read)
    Cancel,     // device cancel status
    BadStart,   // first reply byte not 0xAA
    BadLength,  // wrong packet length field
    BadStatus,  // status byte out of range
    Short,      // only the first `value` bytes of the reply, then stall
    Surplus,    // the reply followed by `value` extra bytes
    Silent,     // no reply at all, then stall
    Close,      // close the connection instead of replying
    CloseAfter, // reply, then close the connection
    Reset,      // reset the connection instead of replying
    Delay,      // wait `value` ms before replying
    // Security faults of a device that asks for the key exchange:
    BadKeyImage, // key: the device's key image carries an X length its field cannot hold
    BadPadding,  // image: the block is encrypted with a broken last padding byte
};

struct FaultRule {
    RequestKind kind = RequestKind::Read;
    uint32_t first = 0; // 0: every request of the kind
    uint32_t count = 1; // requests in a row from `first` (Busy only)
    FaultAction action = FaultAction::Busy;
    uint64_t value = 0;
    bool hasSize = false; // Status: an explicit block size
    uint64_t size = 0;
    std::string text;
};

// Text form, one rule:  SELECTOR ACTION [ARGS]
//   SELECTOR  inquiry | key | read | image, optionally ":N" (the N-th such request)
//   ACTION    busy [COUNT] | status S [SIZE] | cancel | bad-start | bad-length | bad-status |
//             short BYTES | surplus BYTES | silent | close | close-after | reset | delay MS |
//             bad-key-image (key only) | bad-padding (image only)
bool parseFaultRule(const std::string& text, FaultRule& rule, std::string& error);

// Faults of the connection itself, beyond what the device model does with a reply.
struct ServerFaults {
    bool close = false; // close instead of replying
    uint64_t delayMs = 0;
};

class FaultPlan {
public:
    void add(const FaultRule& rule) { rules_.push_back(rule); }
    bool empty() const { return rules_.empty(); }
    // The reply faults, in the device model's terms (one per request: the first that matches).
    std::vector<ModelFault> modelFaults() const;
    ServerFaults serverFaults(RequestKind kind, uint32_t ordinal) const;
    // Whether the block of the ordinal-th ReadImage goes out with a broken padding.
    bool badPadding(uint32_t readImage) const;

private:
    std::vector<FaultRule> rules_;
};

} // namespace QorixSim
