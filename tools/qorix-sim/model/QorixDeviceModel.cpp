/*
 * Simulates a scanner answering host requests, with faults injected at chosen requests. Bulk bytes
 * enter through feed, which cuts a stream into whole requests, or directly through handleRequest;
 * control requests enter through handleEndpointZero. Both routes log the request, raise a shared
 * per-command counter and use the new count to pick at most one fault for the answer. Read and
 * ReadImage work as a pair over the page and block cursor: a Read prepares a block and reports its
 * size, and the ReadImage after it delivers the block and moves the cursor on. Pages, supply,
 * encoder and faults are consulted as requests arrive, so they must be in place beforehand.
 */
#include "tools/qorix-sim/model/QorixDeviceModel.h"

#include <algorithm>
#include <cstring>

namespace QorixSim {

namespace {

const uint8_t kStartOfPacket = 0xAA;
const uint8_t kRequestStart0 = 0x1B;
const uint8_t kRequestStart1 = 0xAA;
// Has the same value as the two packet markers above but another role: it is compared with
// bRequest on endpoint zero, and faults for that inquiry must carry it as their command.
const uint8_t kEndpointZeroInquiry = 0xAA;
const uint8_t kWakeRequest = 0x99;
const uint8_t kStatusBusy = 3;
const uint8_t kStatusDeviceCancel = 4;
const uint32_t kKeyLength = 240;
const uint8_t kSurplusByte = 0xEE;

// Leaves out the terminating zero, so "WAKE-UP!" gives exactly 8 bytes.
std::vector<uint8_t> tag(const char* text) {
    return std::vector<uint8_t>(text, text + std::strlen(text));
}

// Writes the most significant byte first, whatever the host's byte order: 0x00012C00 becomes 00 01
// 2C 00. The caller must make sure that at + 4 does not pass the end of the vector.
void putU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    bytes[at] = static_cast<uint8_t>(value >> 24);
    bytes[at + 1] = static_cast<uint8_t>(value >> 16);
    bytes[at + 2] = static_cast<uint8_t>(value >> 8);
    bytes[at + 3] = static_cast<uint8_t>(value);
}

ModelFault make(uint8_t command, uint32_t occurrence, ModelFault::Kind kind, uint32_t offset = 0,
                uint32_t value = 0, uint32_t repeat = 1) {
    ModelFault fault;
    fault.command = command;
    fault.occurrence = occurrence;
    fault.repeat = repeat;
    fault.kind = kind;
    fault.offset = offset;
    fault.value = value;
    return fault;
}

} // namespace

ModelFault ModelFault::busy(uint8_t command, uint32_t occurrence, uint32_t repeat) {
    // Inside ModelFault, Busy names the fault kind (0), not the ReadStatus of the same name (3).
    // The answer methods translate one into the other.
    return make(command, occurrence, Busy, 0, 0, repeat);
}
ModelFault ModelFault::deviceCancel(uint8_t command, uint32_t occurrence) {
    return make(command, occurrence, DeviceCancel);
}
ModelFault ModelFault::setByte(uint8_t command, uint32_t occurrence, uint32_t offset, uint8_t value) {
    return make(command, occurrence, SetByte, offset, value);
}
ModelFault ModelFault::setBlockSize(uint32_t occurrence, uint32_t blockSize) {
    return make(kRead, occurrence, SetBlockSize, 0, blockSize);
}
ModelFault ModelFault::readAnswer(uint32_t occurrence, ReadStatus status, uint32_t blockSize) {
    // The status travels in the offset field and the block size in value; answerRead unpacks them
    // the same way.
    return make(kRead, occurrence, ReadAnswer, status, blockSize);
}
ModelFault ModelFault::truncate(uint8_t command, uint32_t occurrence, uint32_t length) {
    return make(command, occurrence, Truncate, 0, length);
}
ModelFault ModelFault::surplus(uint8_t command, uint32_t occurrence, uint32_t extra) {
    return make(command, occurrence, Surplus, 0, extra);
}
ModelFault ModelFault::noReply(uint8_t command, uint32_t occurrence) {
    return make(command, occurrence, NoReply);
}
ModelFault ModelFault::closeAfter(uint8_t command, uint32_t occurrence) {
    return make(command, occurrence, CloseAfter);
}
ModelFault ModelFault::resetInstead(uint8_t command, uint32_t occurrence) {
    return make(command, occurrence, ResetInstead);
}

QorixDeviceModel::QorixDeviceModel()
    : deviceKey(kKeyLength, 0) {
    // m_counts is a plain array without an initializer in the class, so it must be zeroed here for
    // the first request of a command to get ordinal 1.
    std::fill(std::begin(m_counts), std::end(m_counts), 0u);
}

std::vector<uint8_t> QorixDeviceModel::inquiryResponse(uint8_t status, uint8_t flags) {
    std::vector<uint8_t> bytes(kResponseSize, 0);
    bytes[0] = kStartOfPacket;
    bytes[1] = status;
    bytes[2] = 67;
    bytes[3] = flags;
    return bytes;
}

std::vector<uint8_t> QorixDeviceModel::readResponse(uint8_t status, uint32_t blockSize) {
    std::vector<uint8_t> bytes(kResponseSize, 0);
    bytes[0] = kStartOfPacket;
    bytes[1] = status;
    bytes[2] = 252;
    putU32(bytes, 3, blockSize);
    return bytes;
}

// The key starts at byte 7 and takes at most 240 bytes, so it ends by byte 247 of the 255. A
// longer key is cut, and a shorter one leaves zeros behind it.
std::vector<uint8_t> QorixDeviceModel::keyResponse(uint8_t status, const std::vector<uint8_t>& key) {
    std::vector<uint8_t> bytes(kResponseSize, 0);
    bytes[0] = kStartOfPacket;
    bytes[1] = status;
    putU32(bytes, 2, 249);
    bytes[6] = static_cast<uint8_t>(kKeyLength);
    std::copy_n(key.begin(), std::min<size_t>(key.size(), kKeyLength), bytes.begin() + 7);
    return bytes;
}

std::vector<ModelRequest> QorixDeviceModel::requestsOf(uint8_t command, bool endpointZero) const {
    std::vector<ModelRequest> result;
    for (const ModelRequest& request : m_requests)
        if (request.command == command && request.endpointZero == endpointZero)
            result.push_back(request);
    return result;
}

// Counts from the log, so a cancelling Read is included even when a fault such as Busy kept it
// from ending the scan.
uint32_t QorixDeviceModel::hostCancelCount() const {
    uint32_t count = 0;
    for (const ModelRequest& request : requestsOf(kRead))
        if (request.cancel() == 1)
            ++count;
    return count;
}

// The first match in list order wins, so two faults covering the same request do not combine. With
// occurrence 2 and repeat 3, ordinals 2, 3 and 4 match. Testing ordinal >= occurrence first keeps
// the unsigned subtraction from wrapping, and subtracting avoids the overflow that occurrence +
// repeat could have.
const ModelFault* QorixDeviceModel::faultFor(uint8_t command, uint32_t ordinal) const {
    for (const ModelFault& fault : faults)
        if (fault.command == command && ordinal >= fault.occurrence &&
            ordinal - fault.occurrence < fault.repeat)
            return &fault;
    return nullptr;
}

// Works on the finished reply, after the answer method has already moved the page flow; a
// ReadImage whose reply is dropped by NoReply has still used up its block. Busy, DeviceCancel and
// ReadAnswer fall to the default, because they are handled while the answer is being built.
ModelReply QorixDeviceModel::applyFault(const ModelFault* fault, ModelReply reply) const {
    if (fault == nullptr)
        return reply;
    if (reply.borrowed.data) {
        // A fault changes the reply, so it needs bytes of its own.
        reply.bytes.assign(reply.borrowed.data, reply.borrowed.data + reply.borrowed.size);
        reply.borrowed = ByteView();
    }
    switch (fault->kind) {
    case ModelFault::SetByte:
        // An offset past the end is ignored, so the reply never grows here.
        if (fault->offset < reply.bytes.size())
            reply.bytes[fault->offset] = static_cast<uint8_t>(fault->value);
        break;
    case ModelFault::SetBlockSize:
        // The size field fills bytes 3 to 6, hence at least 7 bytes are needed.
        if (reply.bytes.size() >= 7)
            putU32(reply.bytes, 3, fault->value);
        break;
    case ModelFault::Truncate:
        // A length at or above the reply's size cuts nothing, but the action still becomes
        // Silence.
        if (fault->value < reply.bytes.size())
            reply.bytes.resize(fault->value);
        reply.action = ModelReply::Silence;
        break;
    case ModelFault::Surplus:
        reply.bytes.insert(reply.bytes.end(), fault->value, kSurplusByte);
        break;
    case ModelFault::NoReply:
        reply.bytes.clear();
        reply.action = ModelReply::Silence;
        break;
    case ModelFault::CloseAfter:
        reply.action = ModelReply::Close;
        break;
    case ModelFault::ResetInstead:
        reply.bytes.clear();
        reply.action = ModelReply::Reset;
        break;
    default:
        break;
    }
    return reply;
}

ModelReply QorixDeviceModel::answerInquiry(const ModelFault* fault) {
    uint8_t status = 0;
    if (fault != nullptr && fault->kind == ModelFault::Busy)
        status = kStatusBusy;
    if (fault != nullptr && fault->kind == ModelFault::DeviceCancel)
        status = kStatusDeviceCancel;
    ModelReply reply;
    reply.bytes = inquiryResponse(status, inquiryFlags);
    return applyFault(fault, reply);
}

ModelReply QorixDeviceModel::answerKey(const ModelFault* fault) {
    uint8_t status = 0;
    if (fault != nullptr && fault->kind == ModelFault::Busy)
        status = kStatusBusy;
    if (fault != nullptr && fault->kind == ModelFault::DeviceCancel)
        status = kStatusDeviceCancel;
    ModelReply reply;
    reply.bytes = keyResponse(status, deviceKey);
    return applyFault(fault, reply);
}

size_t QorixDeviceModel::pageCount() const {
    return supply ? supply->pageCount() : pages.size();
}

// pages[page] is not range-checked, so callers compare the page with pageCount() first.
size_t QorixDeviceModel::blockCount(size_t page) const {
    return supply ? supply->blockCount(page) : pages[page].size();
}

// Steps through the flow by m_pageStarted and m_block. For pages {A, B} and {C}, with a ReadImage
// after each announced block, successive Reads give StartNewFile, ContinueData, EndOfFile,
// StartNewFile, EndOfFile, EndOfScan. A Read repeated without its ReadImage announces the same
// block again as ContinueData, since only answerReadImage advances m_block.
std::vector<uint8_t> QorixDeviceModel::nextAnnouncement() {
    // Pages without blocks are skipped whole, with neither StartNewFile nor EndOfFile. The
    // m_pageStarted test keeps a page that has been opened from being skipped before its
    // EndOfFile.
    while (!m_pageStarted && m_page < pageCount() && blockCount(m_page) == 0)
        ++m_page;
    if (m_scanEnded || m_page >= pageCount()) {
        // Nothing sets this back to false, so later Reads that reach this point keep getting
        // EndOfScan.
        m_scanEnded = true;
        return readResponse(EndOfScan, 0);
    }
    uint8_t status = ContinueData;
    if (!m_pageStarted) {
        m_pageStarted = true;
        m_block = 0;
        status = StartNewFile;
    }
    if (m_block < blockCount(m_page))
        return readResponse(status, announce(m_page, m_block));
    ++m_page;
    m_pageStarted = false;
    m_announced = false;
    return readResponse(EndOfFile, 0);
}

uint32_t QorixDeviceModel::announce(size_t page, size_t index) {
    m_announced = true;
    // Remembered here so that the ReadImage delivers what was announced even if blockEncoder is
    // changed in between. It also tells an encoder result that is empty from no encoding at all.
    m_encoded = static_cast<bool>(blockEncoder);
    m_supplied = ByteView();
    m_wire = Block();
    if (!supply) {
        // Without an encoder nothing is stored; answerReadImage copies the block straight from
        // pages, which therefore must not change between the two requests.
        const Block& block = pages[page][index];
        if (m_encoded)
            m_wire = blockEncoder(block);
        return static_cast<uint32_t>(m_encoded ? m_wire.size() : block.size());
    }
    ByteView block = supply->block(page, index);
    if (m_encoded) {
        m_wire = blockEncoder(Block(block.data, block.data + block.size));
        return static_cast<uint32_t>(m_wire.size());
    }
    m_supplied = block;
    return static_cast<uint32_t>(block.size);
}

ModelReply QorixDeviceModel::answerRead(const ModelRequest& request, const ModelFault* fault) {
    ModelReply reply;
    // These three faults return before the flow is touched, even for a cancelling Read. After Busy
    // on Read 1, Read 2 still gets StartNewFile for the first block.
    if (fault != nullptr && fault->kind == ModelFault::Busy) {
        reply.bytes = readResponse(Busy, 0);
        return reply;
    }
    if (fault != nullptr && fault->kind == ModelFault::DeviceCancel) {
        reply.bytes = readResponse(DeviceCancel, 0);
        return reply;
    }
    if (fault != nullptr && fault->kind == ModelFault::ReadAnswer) {
        reply.bytes = readResponse(static_cast<uint8_t>(fault->offset), fault->value);
        return reply;
    }
    if (request.cancel() == 1) {
        m_scanEnded = true;
        // Dropping the prepared block makes a ReadImage that comes after the cancel get an empty
        // reply.
        m_announced = false;
        m_wire = Block();
        m_supplied = ByteView();
        reply.bytes = readResponse(EndOfScan, 0);
    } else {
        reply.bytes = nextAnnouncement();
    }
    return applyFault(fault, reply);
}

ModelReply QorixDeviceModel::answerReadImage(const ModelFault* fault) {
    ModelReply reply;
    // Without a pending announcement the reply is empty and the cursor stays, so a second
    // ReadImage in a row cannot skip a block.
    if (m_announced && m_page < pageCount() && m_block < blockCount(m_page)) {
        if (m_encoded)
            reply.bytes = std::move(m_wire);
        else if (supply)
            reply.borrowed = m_supplied;
        else
            reply.bytes = pages[m_page][m_block];
        // A moved-from vector has an unspecified content, so it is reset explicitly.
        m_wire = Block();
        ++m_block;
        m_announced = false;
    }
    // The move spares copying a large block; a borrowed one is copied in applyFault only when a
    // fault applies.
    return applyFault(fault, std::move(reply));
}

ModelReply QorixDeviceModel::handleRequest(const uint8_t* data, size_t length) {
    ModelRequest request;
    if (data != nullptr && length != 0)
        request.bytes.assign(data, data + length);
    if (length >= 3)
        request.command = data[2];
    // Logged before the header check, so malformed requests show up in the log too, but they raise
    // no counter and do not shift the ordinals that faults refer to.
    m_requests.push_back(request);
    if (length < 4 || data[0] != kRequestStart0 || data[1] != kRequestStart1)
        return ModelReply();

    uint32_t ordinal = ++m_counts[request.command];
    const ModelFault* fault = faultFor(request.command, ordinal);
    switch (request.command) {
    case kInquiry:
        return answerInquiry(fault);
    case kExchangePublicKey:
        return answerKey(fault);
    case kRead:
        return answerRead(request, fault);
    case kReadImage:
        return answerReadImage(fault);
    default:
        return ModelReply();
    }
}

ModelReply QorixDeviceModel::feed(const uint8_t* data, size_t length) {
    if (data != nullptr && length != 0)
        m_stream.insert(m_stream.end(), data, data + length);
    ModelReply joined;
    while (m_stream.size() >= 4) {
        if (m_stream[0] != kRequestStart0 || m_stream[1] != kRequestStart1) {
            // Not a request start: look for the next one.
            m_stream.erase(m_stream.begin());
            continue;
        }
        // Byte 3 is the body length, so 1B AA 28 02 needs 6 bytes in total. An incomplete request
        // stays in m_stream until a later call completes it.
        size_t total = 4 + static_cast<size_t>(m_stream[3]);
        if (m_stream.size() < total)
            break;
        std::vector<uint8_t> one(m_stream.begin(), m_stream.begin() + total);
        m_stream.erase(m_stream.begin(), m_stream.begin() + total);
        ModelReply reply = handleRequest(one.data(), one.size());
        ByteView wire = reply.wire();
        // Copying also covers borrowed blocks, whose memory is valid only until the next request,
        // which this same loop may handle.
        if (wire.size != 0)
            joined.bytes.insert(joined.bytes.end(), wire.data, wire.data + wire.size);
        if (reply.action != ModelReply::Send && reply.action != ModelReply::Silence) {
            joined.action = reply.action;
            break;
        }
    }
    return joined;
}

ModelReply QorixDeviceModel::handleEndpointZero(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue,
                                                uint16_t wIndex, uint16_t length) {
    ModelRequest request;
    request.endpointZero = true;
    request.command = bRequest;
    request.bmRequestType = bmRequestType;
    request.wValue = wValue;
    request.wIndex = wIndex;
    request.length = length;
    m_requests.push_back(request);
    // Counted before the mode is looked at, so inquiries answered with "MPS-MODE" use up ordinals
    // as well. If the first inquiry meets a sleeping device, a fault set for occurrence 1 has no
    // effect.
    uint32_t ordinal = ++m_counts[bRequest];
    const ModelFault* fault = faultFor(bRequest, ordinal);

    ModelReply reply;
    if (bRequest == kWakeRequest) {
        WakeAnswer answer = WakeAnswer::WakeUp;
        if (!wakeAnswers.empty()) {
            answer = wakeAnswers.front();
            wakeAnswers.pop_front();
        }
        switch (answer) {
        case WakeAnswer::WakeUp:
            // Only this answer wakes the device; after the others, Sleeping mode goes on replying
            // "MPS-MODE".
            m_asleep = false;
            reply.bytes = tag("WAKE-UP!");
            break;
        case WakeAnswer::Timeout:
            reply.action = ModelReply::Timeout;
            break;
        case WakeAnswer::Short:
            reply.bytes = tag("WAKE-UP");
            break;
        case WakeAnswer::Wrong:
            reply.bytes = tag("WAKE-UP?");
            break;
        }
        return applyFault(fault, reply);
    }
    if (bRequest != kEndpointZeroInquiry) {
        reply.action = ModelReply::NotSupported;
        return reply;
    }
    switch (endpointZeroMode) {
    case EndpointZeroMode::NotSupported:
        reply.action = ModelReply::NotSupported;
        return reply;
    case EndpointZeroMode::NotSupportedTag:
        reply.bytes = tag("NOTSPPRT");
        return reply;
    case EndpointZeroMode::Empty:
        return reply;
    case EndpointZeroMode::Sleeping:
        if (m_asleep) {
            reply.bytes = tag("MPS-MODE");
            return reply;
        }
        // Faults take effect on the inquiry only through answerInquiry; the fixed answers of the
        // other modes are returned unchanged.
        return answerInquiry(fault);
    case EndpointZeroMode::Inquiry:
        break;
    }
    return answerInquiry(fault);
}

} // namespace QorixSim
