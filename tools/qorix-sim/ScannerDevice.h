#pragma once

#include "tools/qorix-sim/FaultPlan.h"
#include "tools/qorix-sim/PageSource.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QorixSim {

constexpr size_t kResponseSize = 255;

// Read statuses of the wire.
enum ReadStatus : uint8_t {
    kContinueData = 0,
    kStartNewFile = 1,
    kEndOfFile = 2,
    kReadBusy = 3,
    kReadCancel = 4,
    kEndOfScan = 5,
};

// The scanner's side of one connection: the page road from the first Read to EndOfScan.
// Replies are built byte for byte (big-endian fields); faults that change a reply's bytes are
// applied here, faults of the connection itself by the server.
class ScannerDevice {
public:
    ScannerDevice(std::vector<std::unique_ptr<PageSource>>& pages, uint32_t blockSize, uint8_t inquiryFlags);

    std::vector<uint8_t> inquiry(const ReplyFaults& faults);
    std::vector<uint8_t> read(bool hostCancel, const ReplyFaults& faults);
    // The block the last Read announced; false (with the reason) when none is announced or the
    // page cannot be read.
    bool readImage(std::vector<uint8_t>& block, std::string& why);
    // The key exchange and block encryption come with their own build step; until then the
    // device never asks for them (inquiry flag bit 0 stays clear unless told), so a request
    // for them is answered here with a reason and the connection ends.
    bool exchangePublicKey(const uint8_t* request, size_t size, std::vector<uint8_t>& reply,
                           std::string& why);

private:
    enum class Phase { BeforePage, InPage, ScanEnded };
    std::vector<uint8_t> response(uint8_t status, uint8_t lengthByte) const;
    static void applyCommonFaults(std::vector<uint8_t>& reply, const ReplyFaults& faults);

    std::vector<std::unique_ptr<PageSource>>& pages_;
    uint32_t blockSize_;
    uint8_t inquiryFlags_;
    Phase phase_ = Phase::BeforePage;
    size_t page_ = 0;
    uint64_t offset_ = 0;    // bytes of the page already delivered
    uint64_t announced_ = 0; // block size of the last Read reply
    bool delivered_ = false; // the announced block went out
};

} // namespace QorixSim
