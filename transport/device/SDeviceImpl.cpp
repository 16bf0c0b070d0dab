#include "transport/device/SDeviceImpl.h"

#include "framework/log/SLogger.h"

namespace VantrelFramework {
namespace Common {

namespace {

SLogger* deviceLog() {
    static SLogChannel channel("VF_CMN_DEVICE");
    return channel.logger();
}

// The lines of one direction of the transfer loop.
struct TransferTexts {
    const char* overReported;
    const char* nothingMoved;
    const char* error;
    const char* unrecoverable;
};

const TransferTexts kWriteTexts = {
    "DEVICE WRITE: port reported more data than requested, unexpected behavior",
    "DEVICE WRITE: port didn't process data, unexpected behavior", "DEVICE WRITE: error: %ts",
    "DEVICE WRITE: unrecoverable error: %ts"};
const TransferTexts kReadTexts = {"DEVICE READ: port reported more data than requested, unexpected behavior",
                                  "DEVICE READ: port returned EOF, unexpected behavior",
                                  "DEVICE READ: error: %ts", "DEVICE READ: unrecoverable error: %ts"};

// A configured limit of 0 scales with the chunk.
uint32_t chunkTimeout(uint32_t configured, uint32_t chunk) {
    return configured != 0 ? configured : chunk / 50 + 5000;
}

// A list or buffer that cannot be what its length says is refused before any port sees it.
bool isUsableList(const SDeviceBuffer* buffers, uint32_t count) {
    if (count == 0)
        return true;
    if (buffers == nullptr)
        return false;
    for (uint32_t i = 0; i < count; ++i)
        if (buffers[i].data == nullptr && buffers[i].length != 0)
            return false;
    return true;
}

bool isUsableBuffer(const uint8_t* buffer, uint32_t size) {
    return buffer != nullptr || size == 0;
}

} // namespace

SDeviceImpl::~SDeviceImpl() {
    close();
}

SDeviceResult SDeviceImpl::open(const ISDeviceInfo& info) {
    if (isOpen())
        return SDeviceResult::SUCCESS;
    // A port that lost its connection is still ours; release it before making the next one.
    closePort(false);

    try {
        m_port = info.createPort();
    } catch (...) {
        // An allocation failure in a description must not leave the transport.
        m_port = nullptr;
    }
    if (m_port == nullptr)
        return SDeviceResult::UNKNOWN;

    m_writeTimeout = info.writeTimeout();
    m_readTimeout = info.readTimeout();
    m_writeReadDelay = info.writeReadDelay();
    m_totalTimeout = info.totalTimeout();
    m_retryDelay = info.retryDelay();
    m_retryCount = info.retryCount();
    m_maxChunkSize = info.maxChunkSize();

    SPortResult result = m_port->open();
    if (result != SPortResult::SUCCESS)
        closePort(false);
    return toDeviceResult(result);
}

bool SDeviceImpl::close() {
    bool result = closePort(false);
    m_broken = false;
    return result;
}

bool SDeviceImpl::isOpen() {
    if (m_broken)
        return true;
    return m_port != nullptr && m_port->isOpen();
}

SDeviceResult SDeviceImpl::transferState() {
    if (!isOpen())
        return SDeviceResult::MISUSE;
    if (m_broken)
        return SDeviceResult::IO_ERROR;
    return SDeviceResult::SUCCESS;
}

bool SDeviceImpl::closePort(bool markBroken) {
    if (m_port == nullptr)
        return true;
    if (markBroken)
        m_broken = true;
    ISDevicePort* port = m_port;
    m_port = nullptr;
    bool closed = port->close();
    bool released = port->release();
    restoreDefaults();
    return released ? closed : false;
}

void SDeviceImpl::restoreDefaults() {
    m_writeTimeout = ISDeviceInfo::kDefaultWriteTimeout;
    m_readTimeout = ISDeviceInfo::kDefaultReadTimeout;
    m_writeReadDelay = ISDeviceInfo::kDefaultWriteReadDelay;
    m_totalTimeout = ISDeviceInfo::kDefaultTotalTimeout;
    m_retryDelay = ISDeviceInfo::kDefaultRetryDelay;
    m_retryCount = ISDeviceInfo::kDefaultRetryCount;
    m_maxChunkSize = ISDeviceInfo::kDefaultMaxChunkSize;
}

uint32_t SDeviceImpl::chunkSize(uint32_t remaining) const {
    uint32_t largest = m_maxChunkSize != 0 ? m_maxChunkSize : ISDeviceInfo::kDefaultMaxChunkSize;
    return remaining < largest ? remaining : largest;
}

bool SDeviceImpl::limitWithinTotal(SStopwatch& stopwatch, uint32_t limit, uint32_t& bounded) const {
    uint32_t elapsed = stopwatch.elapsed();
    if (elapsed >= m_totalTimeout)
        return false;
    uint32_t left = m_totalTimeout - elapsed;
    bounded = limit < left ? limit : left;
    return true;
}

uint32_t SDeviceImpl::elapsedWithinTotal(SStopwatch& stopwatch) const {
    uint32_t elapsed = stopwatch.elapsed();
    return elapsed < m_totalTimeout ? elapsed : m_totalTimeout;
}

bool SDeviceImpl::askProgress(SPortResult lastResult, uint32_t done, uint32_t total, SStopwatch& stopwatch) {
    if (m_progress == nullptr)
        return true;
    return m_progress->onProgress(lastResult, done, total, elapsedWithinTotal(stopwatch), m_totalTimeout);
}

SDeviceResult SDeviceImpl::finish(SPortResult result, uint32_t done, uint32_t total, SStopwatch& stopwatch) {
    if (!askProgress(result, done, total, stopwatch))
        return SDeviceResult::CANCEL;
    return toDeviceResult(result);
}

SDeviceResult SDeviceImpl::chunkedWrite(SStopwatch& stopwatch, const SDeviceBuffer* buffers, uint32_t count,
                                        uint32_t& written, bool retry, uint32_t progressBase,
                                        uint32_t progressTotal) {
    written = 0;
    SDeviceResult state = transferState();
    if (state != SDeviceResult::SUCCESS)
        return state;
    if (!isUsableList(buffers, count))
        return SDeviceResult::MISUSE;
    if (count == 0)
        return SDeviceResult::SUCCESS;
    return transfer(Direction::Write, stopwatch, buffers, count, nullptr, written, retry, false, progressBase,
                    progressTotal);
}

SDeviceResult SDeviceImpl::chunkedRead(SStopwatch& stopwatch, uint8_t* buffer, uint32_t size,
                                       uint32_t& received, bool retry, bool oneRead, uint32_t progressBase,
                                       uint32_t progressTotal) {
    received = 0;
    SDeviceResult state = transferState();
    if (state != SDeviceResult::SUCCESS)
        return state;
    if (!isUsableBuffer(buffer, size))
        return SDeviceResult::MISUSE;
    if (size == 0)
        return finish(SPortResult::SUCCESS, progressBase, progressTotal, stopwatch);
    // A read is a list of one entry: its buffer.
    SDeviceBuffer entry = {buffer, size};
    return transfer(Direction::Read, stopwatch, &entry, 1, buffer, received, retry, oneRead, progressBase,
                    progressTotal);
}

SDeviceResult SDeviceImpl::transfer(Direction direction, SStopwatch& stopwatch, const SDeviceBuffer* entries,
                                    uint32_t count, uint8_t* readBuffer, uint32_t& moved, bool retry,
                                    bool oneRead, uint32_t progressBase, uint32_t progressTotal) {
    const bool writing = direction == Direction::Write;
    const TransferTexts& texts = writing ? kWriteTexts : kReadTexts;
    uint32_t entry = 0;
    uint32_t offset = 0;
    SPortResult result = SPortResult::SUCCESS;
    uint32_t allowance = retry ? m_retryCount : 0;

    for (;;) {
        const SDeviceBuffer& current = entries[entry];
        if (writing)
            logPrint(deviceLog(), "DEVICE WRITE: buffer = %d, remaining size = %d",
                     static_cast<int32_t>(entry), static_cast<int32_t>(current.length - offset));
        else
            logPrint(deviceLog(), "DEVICE READ: remaining size = %d",
                     static_cast<int32_t>(current.length - offset));

        if (stopwatch.elapsed() >= m_totalTimeout) {
            result = SPortResult::TIMEOUT;
            break;
        }
        if (!askProgress(result, progressBase + moved, progressTotal, stopwatch))
            return SDeviceResult::CANCEL;
        if (result != SPortResult::SUCCESS)
            transportSleep(m_retryDelay);

        uint32_t chunk = chunkSize(current.length - offset);
        uint32_t limit = 0;
        if (!limitWithinTotal(stopwatch, chunkTimeout(writing ? m_writeTimeout : m_readTimeout, chunk),
                              limit)) {
            result = SPortResult::TIMEOUT;
            break;
        }
        uint32_t done = 0;
        if (writing)
            result = m_port->write(current.data + offset, chunk, done, limit);
        else
            result = m_port->read(readBuffer + offset, chunk, done, limit);

        if (done > chunk) {
            // Counting it would move past the caller's buffer.
            logPrint(deviceLog(), texts.overReported);
            result = SPortResult::UNKNOWN;
            break;
        }
        if (result == SPortResult::SUCCESS && oneRead) {
            moved += done;
            break;
        }
        if (result == SPortResult::SUCCESS && done == 0 && chunk != 0) {
            logPrint(deviceLog(), texts.nothingMoved);
            result = SPortResult::UNKNOWN;
            break;
        }
        if (result == SPortResult::SUCCESS || isTimeout(result)) {
            // Bytes moved before a time-out count; only the rest is tried again.
            offset += done;
            moved += done;
            bool complete = false;
            if (offset == current.length) {
                offset = 0;
                complete = ++entry == count;
            }
            if (result == SPortResult::SUCCESS) {
                allowance = retry ? m_retryCount : 0;
                if (complete)
                    break;
                continue;
            }
            logPrint(deviceLog(), texts.error, portResultName(result));
            if (complete) {
                result = SPortResult::SUCCESS;
                break;
            }
            if (allowance == 0)
                break;
            --allowance;
            continue;
        }
        logPrint(deviceLog(), texts.unrecoverable, portResultName(result));
        if (result == SPortResult::CORRUPTED)
            closePort(true);
        break;
    }
    return finish(result, progressBase + moved, progressTotal, stopwatch);
}

SDeviceResult SDeviceImpl::write(const SDeviceBuffer* buffers, uint32_t count, uint32_t& written,
                                 bool retry) {
    SStopwatch stopwatch;
    uint32_t total = 0;
    for (uint32_t i = 0; buffers != nullptr && i < count; ++i)
        total += buffers[i].length;
    return chunkedWrite(stopwatch, buffers, count, written, retry, 0, total);
}

SDeviceResult SDeviceImpl::read(uint8_t* buffer, uint32_t size, uint32_t& received, bool retry) {
    SStopwatch stopwatch;
    return chunkedRead(stopwatch, buffer, size, received, retry, false, 0, size);
}

SDeviceResult SDeviceImpl::readSome(uint8_t* buffer, uint32_t size, uint32_t& received, bool retry) {
    SStopwatch stopwatch;
    return chunkedRead(stopwatch, buffer, size, received, retry, true, 0, size);
}

SDeviceResult SDeviceImpl::execute(const SDeviceBuffer* buffers, uint8_t* reply, uint32_t count,
                                   uint32_t replySize, uint32_t& received, bool retry) {
    received = 0;
    SDeviceResult state = transferState();
    if (state != SDeviceResult::SUCCESS)
        return state;
    if (!isUsableList(buffers, count) || !isUsableBuffer(reply, replySize))
        return SDeviceResult::MISUSE;

    uint32_t writeTotal = 0;
    for (uint32_t i = 0; i < count; ++i)
        writeTotal += buffers[i].length;
    uint32_t progressTotal = writeTotal + replySize;
    SStopwatch stopwatch;

    uint32_t written = 0;
    SDeviceResult result = chunkedWrite(stopwatch, buffers, count, written, retry, 0, progressTotal);
    if (result != SDeviceResult::SUCCESS)
        return result;
    if (written < writeTotal)
        return SDeviceResult::UNKNOWN;

    transportSleep(m_writeReadDelay);

    result = chunkedRead(stopwatch, reply, replySize, received, retry, false, writeTotal, progressTotal);
    if (result != SDeviceResult::SUCCESS)
        return result;
    return received == replySize ? SDeviceResult::SUCCESS : SDeviceResult::UNKNOWN;
}

bool SDeviceImpl::flush() {
    return m_port != nullptr && m_port->flush();
}

SDeviceResult SDeviceImpl::requestOnEndpointZero(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue,
                                                 uint16_t wIndex, uint8_t* data, uint16_t length,
                                                 uint32_t& transferred, uint32_t timeoutMs, bool retry) {
    transferred = 0;
    SDeviceResult state = transferState();
    if (state != SDeviceResult::SUCCESS)
        return state;
    if (!isUsableBuffer(data, length))
        return SDeviceResult::MISUSE;

    SStopwatch stopwatch;
    SPortResult result = SPortResult::SUCCESS;
    uint32_t allowance = retry ? m_retryCount : 0;

    for (;;) {
        if (stopwatch.elapsed() >= m_totalTimeout) {
            result = SPortResult::TIMEOUT;
            break;
        }
        if (!askProgress(result, transferred, length, stopwatch))
            return SDeviceResult::CANCEL;
        if (result != SPortResult::SUCCESS)
            transportSleep(m_retryDelay);

        // A limit of 0 is the port's own default and goes on as it is.
        uint32_t limit = 0;
        if (!limitWithinTotal(stopwatch, timeoutMs, limit)) {
            result = SPortResult::TIMEOUT;
            break;
        }
        uint32_t moved = 0;
        result = m_port->requestOnEndpointZero(bmRequestType, bRequest, wValue, wIndex, data, length, moved,
                                               limit);
        if (moved > length) {
            logPrint(deviceLog(),
                     "DEVICE EP0 request: port reported more data than requested, unexpected behavior");
            result = SPortResult::UNKNOWN;
            break;
        }
        if (result == SPortResult::SUCCESS) {
            transferred = moved;
            break;
        }
        if (isTimeout(result)) {
            logPrint(deviceLog(), "DEVICE EP0 request: error: %ts", portResultName(result));
            if (allowance == 0)
                break;
            --allowance;
            continue;
        }
        logPrint(deviceLog(), "DEVICE EP0 request: unrecoverable error: %ts", portResultName(result));
        if (result == SPortResult::CORRUPTED)
            closePort(true);
        break;
    }
    return finish(result, transferred, length, stopwatch);
}

bool SDeviceImpl::getLocalIpAddress(SString& text) {
    return isOpen() && m_port != nullptr && m_port->getLocalIpAddress(text);
}

bool SDeviceImpl::getLocalIpAddress(uint8_t (&ipv4)[4]) {
    return isOpen() && m_port != nullptr && m_port->getLocalIpAddress(ipv4);
}

bool SDeviceImpl::getLocalIpAddress(uint8_t (&ipv6)[16]) {
    return isOpen() && m_port != nullptr && m_port->getLocalIpAddress(ipv6);
}

ISDeviceProgressCallback* SDeviceImpl::setProgressCallback(ISDeviceProgressCallback* progress) {
    ISDeviceProgressCallback* previous = m_progress;
    m_progress = progress;
    return previous;
}

} // namespace Common
} // namespace VantrelFramework
