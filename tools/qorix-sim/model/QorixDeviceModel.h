#pragma once

// The scanner's side of QORIX, transport-free: request bytes in, reply bytes out.
//
//   QorixSim::QorixDeviceModel model;
//   model.pages = {{block1, block2}, {block3}};          // two pages
//   ... or model.supply = &supply for pages made block by block (a PageSupply) ...
//   model.faults.push_back(QorixSim::ModelFault::busy(QorixSim::kRead, 1, 3)); // Reads 1-3 busy
//   QorixSim::ModelReply reply = model.handleRequest(bytes, n);   // one whole request
//   ... or model.feed(bytes, n) for a byte stream that may hold parts of requests ...
//   model.requests() records every request, endpoint-zero ones included.
//
// The page flow: the first Read announces StartNewFile with the first block's size on the wire
// (after the block encoder, when one is installed); every ReadImage answers the announced block; the Read after a block announces the next block
// (ContinueData), EndOfFile after the page's last, then StartNewFile of the next page or
// EndOfScan. A Read with cancel byte 1 ends the scan and is answered EndOfScan.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace QorixSim {

const uint8_t kInquiry = 0x12;
const uint8_t kExchangePublicKey = 0x64;
const uint8_t kRead = 0x28;
const uint8_t kReadImage = 0x29;

const uint32_t kResponseSize = 255;

// Wire statuses of a Read response.
enum ReadStatus : uint8_t {
    ContinueData = 0,
    StartNewFile = 1,
    EndOfFile = 2,
    Busy = 3,
    DeviceCancel = 4,
    EndOfScan = 5,
};

// Bytes that live elsewhere.
struct ByteView {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

struct ModelReply {
    enum Action {
        Send,         // send the bytes (possibly none) and go on
        Silence,      // send the bytes, then answer nothing more to this request
        Close,        // send the bytes, then close the connection
        Reset,        // drop the connection at once
        NotSupported, // endpoint zero: the port takes no control request
        Timeout,      // endpoint zero: no answer within the time limit
    };

    std::vector<uint8_t> bytes;
    // A ReadImage answer from a supply: the block stays in the supply's memory (valid until the
    // next request) and `bytes` stays empty.
    ByteView borrowed;
    Action action = Send;

    // What goes on the wire.
    ByteView wire() const { return borrowed.data ? borrowed : ByteView{bytes.data(), bytes.size()}; }
};

// Pages made block by block as the flow reaches them, for pages too large to hold.
class PageSupply {
public:
    virtual ~PageSupply() = default;
    virtual size_t pageCount() const = 0;
    virtual size_t blockCount(size_t page) const = 0;
    // The block as it goes on the wire, asked once per announcement; valid until the next call.
    virtual ByteView block(size_t page, size_t index) = 0;
};

// One change to the reply of the n-th request (1-based) of a command, and of the (repeat - 1)
// requests of that command after it.
struct ModelFault {
    enum Kind {
        Busy,         // status busy, nothing else happens (the page flow does not move)
        DeviceCancel, // status "device cancelled"
        SetByte,      // reply byte `offset` becomes `value`
        SetBlockSize, // a Read response's block size field becomes `value`
        ReadAnswer,   // a Read response announces status `offset` with block size `value`
        Truncate,     // only the first `value` bytes are sent, then silence
        Surplus,      // `value` extra bytes 0xEE follow the reply
        NoReply,      // nothing is sent
        CloseAfter,   // the reply is sent, then the connection is closed
        ResetInstead, // the connection is dropped instead of a reply
    };

    uint8_t command = 0;
    uint32_t occurrence = 1;
    uint32_t repeat = 1;
    Kind kind = Busy;
    uint32_t offset = 0;
    uint32_t value = 0;

    static ModelFault busy(uint8_t command, uint32_t occurrence, uint32_t repeat = 1);
    static ModelFault deviceCancel(uint8_t command, uint32_t occurrence);
    static ModelFault setByte(uint8_t command, uint32_t occurrence, uint32_t offset, uint8_t value);
    static ModelFault setBlockSize(uint32_t occurrence, uint32_t blockSize);
    static ModelFault readAnswer(uint32_t occurrence, ReadStatus status, uint32_t blockSize);
    static ModelFault truncate(uint8_t command, uint32_t occurrence, uint32_t length);
    static ModelFault surplus(uint8_t command, uint32_t occurrence, uint32_t extra);
    static ModelFault noReply(uint8_t command, uint32_t occurrence);
    static ModelFault closeAfter(uint8_t command, uint32_t occurrence);
    static ModelFault resetInstead(uint8_t command, uint32_t occurrence);
};

// How the device answers the endpoint-zero form of the inquiry.
enum class EndpointZeroMode {
    NotSupported,    // the port refuses control requests (TCP, device manager)
    NotSupportedTag, // "NOTSPPRT"
    Empty,           // a reply without data
    Inquiry,         // the 255-byte inquiry response
    Sleeping,        // "MPS-MODE" until a wake request succeeds, then the inquiry response
};

// How the device answers one wake request.
enum class WakeAnswer {
    WakeUp,  // "WAKE-UP!" (and the device leaves its power-save mode)
    Timeout, // no answer
    Short,   // "WAKE-UP" (7 bytes)
    Wrong,   // 8 bytes that are not the tag
};

struct ModelRequest {
    bool endpointZero = false;
    uint8_t command = 0; // bulk: byte 2 of the header; endpoint zero: bRequest
    std::vector<uint8_t> bytes;
    uint8_t bmRequestType = 0;
    uint16_t wValue = 0;
    uint16_t wIndex = 0;
    uint16_t length = 0;
    // Read requests: the cancel byte.
    uint8_t cancel() const { return bytes.size() > 4 ? bytes[4] : 0; }
};

class QorixDeviceModel {
public:
    using Block = std::vector<uint8_t>;
    using Page = std::vector<Block>;

    QorixDeviceModel();

    // What the device serves and how it behaves; set before the first request.
    std::vector<Page> pages;
    // When set (not owned), it serves the pages instead of `pages`.
    PageSupply* supply = nullptr;
    uint8_t inquiryFlags = 0;
    EndpointZeroMode endpointZeroMode = EndpointZeroMode::NotSupported;
    // Answers to the wake requests in order; WakeUp once they run out.
    std::deque<WakeAnswer> wakeAnswers;
    // The device's key field of the ExchangePublicKey response.
    std::vector<uint8_t> deviceKey;
    // Turns a block's bytes into what goes on the wire (the crypto work plugs in here). Run
    // once per announcement, so it may look at the requests so far; the pages stay plain.
    std::function<Block(const Block&)> blockEncoder;
    std::vector<ModelFault> faults;

    // One whole request (header and body).
    ModelReply handleRequest(const uint8_t* data, size_t length);
    // A byte stream: answers every request completed by these bytes, replies joined in order.
    // The first action other than Send ends the call (the bytes after it stay unread).
    ModelReply feed(const uint8_t* data, size_t length);
    ModelReply handleEndpointZero(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue, uint16_t wIndex,
                                  uint16_t length);

    // Every request as it came, in order.
    const std::vector<ModelRequest>& requests() const { return m_requests; }
    std::vector<ModelRequest> requestsOf(uint8_t command, bool endpointZero = false) const;
    uint32_t hostCancelCount() const;
    // Whether the page flow has reached EndOfScan.
    bool scanEnded() const { return m_scanEnded; }
    bool asleep() const { return m_asleep; }

    static std::vector<uint8_t> inquiryResponse(uint8_t status, uint8_t flags);
    static std::vector<uint8_t> readResponse(uint8_t status, uint32_t blockSize);
    static std::vector<uint8_t> keyResponse(uint8_t status, const std::vector<uint8_t>& key);

private:
    const ModelFault* faultFor(uint8_t command, uint32_t ordinal) const;
    ModelReply applyFault(const ModelFault* fault, ModelReply reply) const;
    ModelReply answerInquiry(const ModelFault* fault);
    ModelReply answerKey(const ModelFault* fault);
    ModelReply answerRead(const ModelRequest& request, const ModelFault* fault);
    ModelReply answerReadImage(const ModelFault* fault);
    // The Read answer of the flow as it stands, and the step it takes.
    std::vector<uint8_t> nextAnnouncement();
    size_t pageCount() const;
    size_t blockCount(size_t page) const;
    // Makes the block ready for its ReadImage and gives its size on the wire.
    uint32_t announce(size_t page, size_t index);

    std::vector<ModelRequest> m_requests;
    std::vector<uint8_t> m_stream;
    uint32_t m_counts[256];
    size_t m_page = 0;
    size_t m_block = 0;
    bool m_pageStarted = false;
    bool m_announced = false; // a block was announced and not yet read
    // The announced block as the encoder made it (the page's own block when there is none),
    // or as the supply gives it.
    bool m_encoded = false;
    Block m_wire;
    ByteView m_supplied;
    bool m_scanEnded = false;
    bool m_asleep = true;
};

} // namespace QorixSim
