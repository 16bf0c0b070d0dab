#include "tools/qorix-sim/ScannerDevice.h"

namespace QorixSim {

namespace {

constexpr uint8_t kStartOfPacket = 0xAA;
constexpr uint8_t kInquiryLength = 67;
constexpr uint8_t kReadLength = 252;

void putU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    bytes[at] = static_cast<uint8_t>(value >> 24);
    bytes[at + 1] = static_cast<uint8_t>(value >> 16);
    bytes[at + 2] = static_cast<uint8_t>(value >> 8);
    bytes[at + 3] = static_cast<uint8_t>(value);
}

} // namespace

ScannerDevice::ScannerDevice(std::vector<std::unique_ptr<PageSource>>& pages, uint32_t blockSize,
                             uint8_t inquiryFlags)
    : pages_(pages)
    , blockSize_(blockSize)
    , inquiryFlags_(inquiryFlags) {}

std::vector<uint8_t> ScannerDevice::response(uint8_t status, uint8_t lengthByte) const {
    std::vector<uint8_t> bytes(kResponseSize, 0);
    bytes[0] = kStartOfPacket;
    bytes[1] = status;
    bytes[2] = lengthByte;
    return bytes;
}

void ScannerDevice::applyCommonFaults(std::vector<uint8_t>& reply, const ReplyFaults& faults) {
    if (faults.badStart)
        reply[0] = 0x55;
    if (faults.badStatus)
        reply[1] = 9;
    if (faults.badLength)
        reply[2] = 251;
}

std::vector<uint8_t> ScannerDevice::inquiry(const ReplyFaults& faults) {
    // Inquiry statuses: 0 ok, 3 busy, 4 device cancel.
    uint8_t status = faults.cancel ? 4 : faults.busy ? 3 : 0;
    if (faults.hasStatus)
        status = faults.status;
    std::vector<uint8_t> reply = response(status, kInquiryLength);
    reply[3] = inquiryFlags_;
    applyCommonFaults(reply, faults);
    return reply;
}

std::vector<uint8_t> ScannerDevice::read(bool hostCancel, const ReplyFaults& faults) {
    uint8_t status = kEndOfScan;
    uint64_t size = 0;
    if (faults.busy || faults.cancel) {
        status = faults.busy ? kReadBusy : kReadCancel;
    } else if (hostCancel) {
        // The host gave up: the scan ends here, whatever was left of it.
        phase_ = Phase::ScanEnded;
        announced_ = 0;
    } else {
        if (phase_ == Phase::InPage) {
            offset_ += announced_;
            announced_ = 0;
            if (offset_ >= pages_[page_]->size()) {
                status = kEndOfFile;
                ++page_;
                phase_ = Phase::BeforePage;
            }
        }
        if (status != kEndOfFile) {
            if (phase_ == Phase::BeforePage && page_ < pages_.size()) {
                phase_ = Phase::InPage;
                offset_ = 0;
                status = kStartNewFile;
            } else if (phase_ == Phase::InPage) {
                status = kContinueData;
            } else {
                phase_ = Phase::ScanEnded;
                status = kEndOfScan;
            }
            if (phase_ == Phase::InPage) {
                uint64_t left = pages_[page_]->size() - offset_;
                announced_ = left < blockSize_ ? left : blockSize_;
                size = announced_;
            }
        }
        delivered_ = false;
    }
    if (faults.hasStatus) {
        status = faults.status;
        if (faults.hasSize)
            size = faults.size;
    }
    std::vector<uint8_t> reply = response(status, kReadLength);
    putU32(reply, 3, static_cast<uint32_t>(size));
    applyCommonFaults(reply, faults);
    return reply;
}

bool ScannerDevice::readImage(std::vector<uint8_t>& block, std::string& why) {
    if (phase_ != Phase::InPage || announced_ == 0 || delivered_) {
        why = "no block announced";
        return false;
    }
    block.resize(static_cast<size_t>(announced_));
    if (!pages_[page_]->read(offset_, block.size(), block.data())) {
        why = "cannot read " + pages_[page_]->describe();
        return false;
    }
    delivered_ = true;
    return true;
}

bool ScannerDevice::exchangePublicKey(const uint8_t*, size_t, std::vector<uint8_t>&, std::string& why) {
    why = "this device does no key exchange";
    return false;
}

} // namespace QorixSim
