#pragma once

#include "tools/qorix-sim/model/QorixDeviceModel.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QorixSim {

// One page the scanner serves, read piecewise so that a generated page of any size costs no
// memory; a page file is read whole when it is made.
class PageSource {
public:
    virtual ~PageSource() = default;
    virtual uint64_t size() const = 0;
    // Bytes [offset, offset + count) of the page: a view of the source's own memory, or of
    // scratch after filling it. Callable from several threads at once, each with its own
    // scratch.
    virtual ByteView bytes(uint64_t offset, size_t count, std::vector<uint8_t>& scratch) const = 0;
    virtual std::string describe() const = 0;
};

// "file:PATH", "chart:WxH" (a PPM test chart of W x H pixels) or "pattern:BYTES" (a plain byte
// pattern; BYTES may end in K, M or G). index numbers the page from 0, so charts differ per
// page; a pattern hands out views of up to `longestView` bytes without filling a scratch.
std::unique_ptr<PageSource> makePageSource(const std::string& spec, unsigned index, size_t longestView,
                                           std::string& error);

// Parses a byte count with an optional K, M or G suffix (powers of 1024); false when malformed.
bool parseByteCount(const std::string& text, uint64_t& value);

} // namespace QorixSim
