#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QorixSim {

// One page the scanner serves, read piecewise so that a page of any size costs no memory.
class PageSource {
public:
    virtual ~PageSource() = default;
    virtual uint64_t size() const = 0;
    // Copies bytes [offset, offset + count) of the page into out; false on a read failure.
    virtual bool read(uint64_t offset, size_t count, uint8_t* out) = 0;
    virtual std::string describe() const = 0;
};

// "file:PATH", "chart:WxH" (a PPM test chart of W x H pixels) or "pattern:BYTES" (a plain byte
// pattern; BYTES may end in K, M or G). index numbers the page from 0, so charts differ per page.
std::unique_ptr<PageSource> makePageSource(const std::string& spec, unsigned index, std::string& error);

// Parses a byte count with an optional K, M or G suffix (powers of 1024); false when malformed.
bool parseByteCount(const std::string& text, uint64_t& value);

} // namespace QorixSim
