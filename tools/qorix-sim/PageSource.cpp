#include "tools/qorix-sim/PageSource.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace QorixSim {

namespace {

class FilePage : public PageSource {
public:
    FilePage(std::FILE* file, uint64_t size, std::string path)
        : file_(file)
        , size_(size)
        , path_(std::move(path)) {}
    ~FilePage() override { std::fclose(file_); }
    uint64_t size() const override { return size_; }
    bool read(uint64_t offset, size_t count, uint8_t* out) override {
        if (offset > size_ || count > size_ - offset)
            return false;
        if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0)
            return false;
        return std::fread(out, 1, count, file_) == count;
    }
    std::string describe() const override { return "file " + path_; }

private:
    std::FILE* file_;
    uint64_t size_;
    std::string path_;
};

// A byte pattern with a prime period, so neighbouring blocks never look alike.
class PatternPage : public PageSource {
public:
    PatternPage(uint64_t size, unsigned index)
        : size_(size)
        , table_(kPeriod + kMaxChunk) {
        uint32_t x = 0x9E3779B9u ^ (index * 0x85EBCA6Bu);
        for (uint8_t& b : table_) {
            x = x * 1664525u + 1013904223u;
            b = static_cast<uint8_t>(x >> 24);
        }
        for (size_t i = 0; i < kMaxChunk; ++i)
            table_[kPeriod + i] = table_[i];
    }
    uint64_t size() const override { return size_; }
    bool read(uint64_t offset, size_t count, uint8_t* out) override {
        if (offset > size_ || count > size_ - offset)
            return false;
        while (count > 0) {
            size_t at = static_cast<size_t>(offset % kPeriod);
            size_t n = count < kMaxChunk ? count : kMaxChunk;
            std::memcpy(out, table_.data() + at, n);
            out += n;
            offset += n;
            count -= n;
        }
        return true;
    }
    std::string describe() const override { return "pattern of " + std::to_string(size_) + " bytes"; }

private:
    static constexpr size_t kPeriod = 65521;
    static constexpr size_t kMaxChunk = 65536;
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
        , index_(index) {
        header_ = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
        row_.resize(static_cast<size_t>(width) * 3);
    }
    uint64_t size() const override { return header_.size() + static_cast<uint64_t>(row_.size()) * height_; }
    bool read(uint64_t offset, size_t count, uint8_t* out) override {
        if (offset > size() || count > size() - offset)
            return false;
        while (count > 0 && offset < header_.size()) {
            *out++ = static_cast<uint8_t>(header_[offset++]);
            --count;
        }
        while (count > 0) {
            uint64_t pixelOffset = offset - header_.size();
            uint32_t y = static_cast<uint32_t>(pixelOffset / row_.size());
            size_t at = static_cast<size_t>(pixelOffset % row_.size());
            fillRow(y);
            size_t n = row_.size() - at < count ? row_.size() - at : count;
            std::memcpy(out, row_.data() + at, n);
            out += n;
            offset += n;
            count -= n;
        }
        return true;
    }
    std::string describe() const override {
        return "chart " + std::to_string(width_) + "x" + std::to_string(height_);
    }

private:
    void fillRow(uint32_t y) {
        if (y == rowY_)
            return;
        rowY_ = y;
        static const uint8_t bars[8][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                                           {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};
        uint32_t square = height_ / 16 ? height_ / 16 : 1;
        for (uint32_t x = 0; x < width_; ++x) {
            uint8_t* p = &row_[static_cast<size_t>(x) * 3];
            if (y < square && x / square < 2 * (index_ + 1) && (x / square) % 2 == 0) {
                p[0] = p[1] = p[2] = 48;
            } else if (y < height_ - height_ / 3) {
                const uint8_t* c = bars[(static_cast<uint64_t>(x) * 8 / width_ + index_) % 8];
                p[0] = c[0];
                p[1] = c[1];
                p[2] = c[2];
            } else {
                uint8_t g =
                    static_cast<uint8_t>(width_ > 1 ? static_cast<uint64_t>(x) * 255 / (width_ - 1) : 0);
                p[0] = p[1] = p[2] = g;
            }
        }
    }

    uint32_t width_;
    uint32_t height_;
    unsigned index_;
    std::string header_;
    std::vector<uint8_t> row_;
    uint32_t rowY_ = UINT32_MAX;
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
    value = std::stoull(digits) * unit;
    return true;
}

std::unique_ptr<PageSource> makePageSource(const std::string& spec, unsigned index, std::string& error) {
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
        return std::make_unique<FilePage>(file, static_cast<uint64_t>(info.st_size), arg);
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
        if (parseByteCount(arg, n) && n > 0)
            return std::make_unique<PatternPage>(n, index);
        error = "bad pattern size '" + arg + "' (want a byte count above 0, optionally with K, M or G)";
        return nullptr;
    }
    error = "bad page '" + spec + "' (want file:PATH, chart:WxH or pattern:BYTES)";
    return nullptr;
}

} // namespace QorixSim
