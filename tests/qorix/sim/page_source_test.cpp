// The simulator's pages: generated pages keep their bytes whether a block is a view or filled
// into a scratch, and bad page texts are refused.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "tools/qorix-sim/PageSource.h"

namespace QorixSim {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes the high half of each byte first, so 0xf5 becomes "f5" and the 32 bytes of a SHA-256
// digest become 64 lowercase characters, the form used in the table.
std::string sha256Hex(const Bytes& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

struct GeneratedRow {
    const char* spec;
    unsigned index;
    uint64_t size;
    const char* sha256; // of the page as the simulator has always generated it
};

// Rows that share a spec but differ in index have different digests, so the page number must go
// into the content. Changing a generator breaks these digests.
const GeneratedRow kGenerated[] = {
    {"pattern:1M", 0, 1048576, "f5f3e84b95b93ff1008a20f639374d75e31e2cf2cba1e258795551a0da63cc22"},
    {"pattern:1M", 1, 1048576, "c1a3ba3db0f4b2abdaa08d9ea8290b79fe22554aaf12df4016f8bc09f8c10921"},
    {"pattern:200000", 3, 200000, "5234bd0d4c5e40cfeb35290b849c21ff357c941efacb162ef212ebc26fe188f6"},
    {"chart:640x480", 0, 921615, "5cdec93fb749f5004675d8c58d9db2844f46b81eecb556635df0d198f8b19f9b"},
    {"chart:640x480", 1, 921615, "c066fc6a998621818bf21a9d19825cdea18f06419aace55ef4810a97793dff1e"},
    {"chart:37x23", 2, 2566, "33b6dc38a08bcfd488bc451e30ad8f980ed4546d962afc6cc0c4903c656f097d"},
};

// Rebuilds each page from blocks and compares its digest, so a fault at any block boundary shows,
// whatever the block size.
TEST(PageSource, GeneratedPagesKeepTheirBytesInBlocksOfAnySize) {
    // Blocks below, at and above the pattern's repetition, and views longer than the blocks.
    const struct {
        // The last cut asks for 300000 bytes with views limited to 1, and must still get the full
        // count back in one ByteView.
        size_t block;
        size_t longestView;
    } cuts[] = {{1000, 1000},       {65536, 65536}, {100000, 100000},
                {1 << 20, 1 << 20}, {7, 1 << 20},   {300000, 1}};
    for (const GeneratedRow& row : kGenerated) {
        for (const auto& cut : cuts) {
            std::string error;
            std::unique_ptr<PageSource> source = makePageSource(row.spec, row.index, cut.longestView, error);
            ASSERT_TRUE(source) << row.spec << ": " << error;
            ASSERT_EQ(source->size(), row.size) << row.spec;
            Bytes page, scratch;
            for (uint64_t offset = 0; offset < row.size; offset += cut.block) {
                // The final block is cut to what is left: 1048576 bytes in blocks of 1000 end with
                // one of 576.
                size_t n = static_cast<size_t>(std::min<uint64_t>(cut.block, row.size - offset));
                ByteView view = source->bytes(offset, n, scratch);
                ASSERT_EQ(view.size, n);
                // Copied out at once, because the view may point into scratch, which the next
                // bytes call can fill again.
                page.insert(page.end(), view.data, view.data + view.size);
            }
            EXPECT_EQ(sha256Hex(page), row.sha256) << row.spec << " page " << row.index << " in blocks of "
                                                   << cut.block << ", views up to " << cut.longestView;
        }
    }
}

TEST(PageSource, AFileIsServedAsItWasWhenTheSimulatorStarted) {
    // The process id keeps test programs running at the same time from sharing a file.
    std::string path = ::testing::TempDir() + "page_source_test_" + std::to_string(getpid());
    Bytes bytes(3000);
    // Steps of 7 pass through all 256 byte values before repeating, so a tail read from a slightly
    // wrong offset does not match.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    std::string error;
    std::unique_ptr<PageSource> source = makePageSource("file:" + path, 0, 1000, error);
    // Removed before any bytes are asked for, so the source cannot depend on opening the path
    // later.
    std::remove(path.c_str());
    ASSERT_TRUE(source) << error;
    Bytes scratch;
    ByteView tail = source->bytes(2500, 500, scratch);
    EXPECT_EQ(Bytes(tail.data, tail.data + tail.size), Bytes(bytes.begin() + 2500, bytes.end()));
    EXPECT_EQ(source->describe(), "file " + path);
}

TEST(PageSource, BadPagesAndByteCountsAreRefused) {
    const struct {
        const char* spec;
        const char* error;
    } rows[] = {
        {"pattern:0", "bad pattern size '0'"},
        {"pattern:12Q", "bad pattern size '12Q'"},
        // 999999999999 GiB is past 64 bits: refused, not wrapped round to a smaller page.
        {"pattern:999999999999G", "bad pattern size '999999999999G'"},
        {"chart:0x10", "bad chart size '0x10'"},
        {"file:", "bad page 'file:'"},
        {"scan:1", "bad page 'scan:1'"},
    };
    for (const auto& row : rows) {
        std::string error;
        EXPECT_FALSE(makePageSource(row.spec, 0, 1000, error)) << row.spec;
        // rfind with position 0 tests only the start of the message, so more text may follow the
        // expected part.
        EXPECT_EQ(error.rfind(row.error, 0), 0u) << row.spec << ": " << error;
    }
    uint64_t value = 0;
    EXPECT_TRUE(parseByteCount("16777215G", value));
    // A G suffix multiplies by 2^30, which is the shift by 30.
    EXPECT_EQ(value, 16777215ull << 30);
    EXPECT_FALSE(parseByteCount("17179869184G", value)) << "2^34 GiB is 2^64 bytes";
    // The largest whole count of GiB that fits: 2^34 - 1 of them make 2^64 - 2^30 bytes, so the
    // limit is refused neither too early nor too late.
    EXPECT_TRUE(parseByteCount("17179869183G", value));
}

} // namespace
} // namespace QorixSim
