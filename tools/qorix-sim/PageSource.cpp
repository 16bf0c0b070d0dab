#include "tools/qorix-sim/PageSource.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <sys/stat.h>

namespace QorixSim {

namespace {

// A page file, read whole when the simulator starts, as the bytes it held then.
class FilePage : public PageSource {
public:
    FilePage(std::vector<uint8_t> bytes, std::string path)
        : bytes_(std::move(bytes))
        , path_(std::move(path)) {}
    uint64_t size() const override { return bytes_.size(); }
    ByteView bytes(uint64_t offset, size_t count, std::vector<uint8_t>&) const override {
        return ByteView{bytes_.data() + offset, count};
    }
    std::string describe() const override { return "file " + path_; }

private:
    std::vector<uint8_t> bytes_;
    std::string path_;
};

// A byte pattern with a prime period, so neighbouring blocks never look alike. The table
// holds the period and as much of its repetition as the longest view needs, so a block is a
// view of it.
class PatternPage : public PageSource {
public:
    PatternPage(uint64_t size, unsigned index, size_t longestView)
        : size_(size)
        , table_(kPeriod +
                 std::max<size_t>(kMinRepeat, static_cast<size_t>(std::min<uint64_t>(longestView, size)))) {
        uint32_t x = 0x9E3779B9u ^ (index * 0x85EBCA6Bu);
        for (size_t i = 0; i < kPeriod; ++i) {
            x = x * 1664525u + 1013904223u;
            table_[i] = static_cast<uint8_t>(x >> 24);
        }
        for (size_t done = kPeriod; done < table_.size();) {
            size_t n = std::min(done, table_.size() - done);
            std::memcpy(table_.data() + done, table_.data(), n);
            done += n;
        }
    }
    uint64_t size() const override { return size_; }
    ByteView bytes(uint64_t offset, size_t count, std::vector<uint8_t>& scratch) const override {
        const size_t repeat = table_.size() - kPeriod;
        if (count <= repeat)
            return ByteView{table_.data() + offset % kPeriod, count};
        if (scratch.size() < count)
            scratch.resize(count);
        for (size_t done = 0; done < count;) {
            size_t n = std::min(count - done, repeat);
            std::memcpy(scratch.data() + done, table_.data() + (offset + done) % kPeriod, n);
            done += n;
        }
        return ByteView{scratch.data(), count};
    }
    std::string describe() const override { return "pattern of " + std::to_string(size_) + " bytes"; }

private:
    static constexpr size_t kPeriod = 65521;
    static constexpr size_t kMinRepeat = 65536;
    uint64_t size_;
    std::vector<uint8_t> table_;
};

// A binary PPM (P6): eight colour bars over the upper two thirds, a grey ramp below, and the
// page number as a band of dark squares along the top so pages can be told apart.
class ChartPage : public PageSource {
public:
    ChartPage(uint32_t width, uint32_t height, unsigned index)
        : width_(width)
        , height_(height)
        , index_(index)
        , rowBytes_(static_cast<uint64_t>(width) * 3) {
        header_ = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    }
    uint64_t size() const override { return header_.size() + rowBytes_ * height_; }
    ByteView bytes(uint64_t offset, size_t count, std::vector<uint8_t>& scratch) const override {
        if (scratch.size() < count)
            scratch.resize(count);
        uint8_t* out = scratch.data();
        for (size_t i = 0; i < count; ++i, ++offset) {
            if (offset < header_.size()) {
                out[i] = static_cast<uint8_t>(header_[offset]);
                continue;
            }
            uint64_t pixelOffset = offset - header_.size();
            uint64_t at = pixelOffset % rowBytes_;
            uint8_t rgb[3];
            pixel(static_cast<uint32_t>(at / 3), static_cast<uint32_t>(pixelOffset / rowBytes_), rgb);
            out[i] = rgb[at % 3];
        }
        return ByteView{scratch.data(), count};
    }
    std::string describe() const override {
        return "chart " + std::to_string(width_) + "x" + std::to_string(height_);
    }

private:
    void pixel(uint32_t x, uint32_t y, uint8_t rgb[3]) const {
        static const uint8_t bars[8][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                                           {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};
        uint32_t square = height_ / 16 ? height_ / 16 : 1;
        if (y < square && x / square < 2 * (index_ + 1) && (x / square) % 2 == 0) {
            rgb[0] = rgb[1] = rgb[2] = 48;
        } else if (y < height_ - height_ / 3) {
            const uint8_t* c = bars[(static_cast<uint64_t>(x) * 8 / width_ + index_) % 8];
            std::memcpy(rgb, c, 3);
        } else {
            rgb[0] = rgb[1] = rgb[2] =
                static_cast<uint8_t>(width_ > 1 ? static_cast<uint64_t>(x) * 255 / (width_ - 1) : 0);
        }
    }

    uint32_t width_;
    uint32_t height_;
    unsigned index_;
    uint64_t rowBytes_;
    std::string header_;
};

bool parseDimension(const std::string& text, uint32_t& value) {
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = static_cast<uint32_t>(std::stoul(text));
    return value > 0 && value <= 100000;
}

} // namespace

bool parseByteCount(const std::string& text, uint64_t& value) {
    if (text.empty())
        return false;
    uint64_t unit = 1;
    std::string digits = text;
    switch (text.back()) {
    case 'K':
    case 'k':
        unit = 1ull << 10;
        digits.pop_back();
        break;
    case 'M':
    case 'm':
        unit = 1ull << 20;
        digits.pop_back();
        break;
    case 'G':
    case 'g':
        unit = 1ull << 30;
        digits.pop_back();
        break;
    default:
        break;
    }
    if (digits.empty() || digits.size() > 12 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    uint64_t count = std::stoull(digits);
    if (count > UINT64_MAX / unit)
        return false;
    value = count * unit;
    return true;
}

std::unique_ptr<PageSource> makePageSource(const std::string& spec, unsigned index, size_t longestView,
                                           std::string& error) {
    size_t colon = spec.find(':');
    std::string kind = spec.substr(0, colon);
    std::string arg = colon == std::string::npos ? std::string() : spec.substr(colon + 1);
    if (kind == "file" && !arg.empty()) {
        std::FILE* file = std::fopen(arg.c_str(), "rb");
        struct stat info {};
        if (!file || fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
            error =
                "cannot read page file " + arg + ": " + (file ? "not a regular file" : std::strerror(errno));
            if (file)
                std::fclose(file);
            return nullptr;
        }
        if (info.st_size == 0) {
            std::fclose(file);
            error = "page file " + arg + " is empty (a page needs at least one byte)";
            return nullptr;
        }
        std::vector<uint8_t> bytes;
        try {
            bytes.resize(static_cast<size_t>(info.st_size));
        } catch (const std::bad_alloc&) {
            std::fclose(file);
            error = "no memory for file " + arg;
            return nullptr;
        }
        bool read = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
        std::fclose(file);
        if (!read) {
            error = "cannot read file " + arg;
            return nullptr;
        }
        return std::make_unique<FilePage>(std::move(bytes), arg);
    }
    if (kind == "chart") {
        size_t x = arg.find('x');
        uint32_t w = 0, h = 0;
        if (x != std::string::npos && parseDimension(arg.substr(0, x), w) &&
            parseDimension(arg.substr(x + 1), h))
            return std::make_unique<ChartPage>(w, h, index);
        error = "bad chart size '" + arg + "' (want WxH, each 1 to 100000)";
        return nullptr;
    }
    if (kind == "pattern") {
        uint64_t n = 0;
        if (parseByteCount(arg, n) && n > 0) {
            try {
                return std::make_unique<PatternPage>(n, index, longestView);
            } catch (const std::bad_alloc&) {
                error = "no memory for pattern of " + std::to_string(n) + " bytes";
                return nullptr;
            }
        }
        error = "bad pattern size '" + arg + "' (want a byte count above 0, optionally with K, M or G)";
        return nullptr;
    }
    error = "bad page '" + spec + "' (want file:PATH, chart:WxH or pattern:BYTES)";
    return nullptr;
}

} // namespace QorixSim
