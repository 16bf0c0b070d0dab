// The simulator's device-side encryption: the reused cipher and the workers that encrypt ahead
// give exactly OpenSSL's one-shot cipher text, block for block, through jumps and key changes,
// and a secured scan of streamed pages decrypts to the plain pages.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/qorix-sim/CipherPipeline.h"
#include "tools/qorix-sim/DeviceSecurity.h"
#include "tools/qorix-sim/ServedPages.h"

namespace QorixSim {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes asBytes(ByteView view) {
    return view.size ? Bytes(view.data, view.data + view.size) : Bytes();
}

SessionKey keyOf(uint8_t seed) {
    SessionKey key{};
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(seed + i * 3);
    return key;
}

// Blocks of different lengths, each with its own bytes.
Bytes plainBlock(uint64_t sequence) {
    Bytes block(static_cast<size_t>(1 + sequence * 37 % 700));
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(sequence * 13 + i);
    return block;
}

TEST(BlockCipher, GivesOpenSslsCipherTextAndTheBrokenPaddingAsked) {
    BlockCipher cipher;
    SessionKey key = keyOf(1);
    for (size_t n : {0u, 1u, 15u, 16u, 17u, 1000u, 65536u}) {
        Bytes plain(n);
        for (size_t i = 0; i < n; ++i)
            plain[i] = static_cast<uint8_t>(i * 5 + n);
        EXPECT_EQ(asBytes(cipher.encrypt(key, ByteView{plain.data(), plain.size()})),
                  encryptBlock(key, plain))
            << n;
        // The padding unit with its last byte 0, as a device with a broken padding sends it.
        Bytes units = plain;
        uint8_t pad = static_cast<uint8_t>(16 - n % 16);
        units.insert(units.end(), pad, pad);
        units.back() = 0;
        EXPECT_EQ(asBytes(cipher.encrypt(key, ByteView{plain.data(), plain.size()}, true)),
                  encryptUnits(key, units))
            << n;
    }
}

TEST(CipherPipeline, EncryptsAheadExactlyWhatOneCipherWould) {
    const uint64_t blocks = 40;
    const SessionKey first = keyOf(7), second = keyOf(99);
    // The scan's order, then a jump back (a new connection), a key change and a jump ahead.
    std::vector<std::pair<uint64_t, const SessionKey*>> takes;
    for (uint64_t s = 0; s < 20; ++s)
        takes.push_back({s, &first});
    for (uint64_t s : {0u, 1u, 2u, 2u, 3u})
        takes.push_back({s, &first});
    for (uint64_t s = 3; s < 10; ++s)
        takes.push_back({s, &second});
    for (uint64_t s : {35u, 36u, 39u})
        takes.push_back({s, &second});
    for (unsigned workers : {1u, 3u}) {
        for (size_t ahead : {1u, 2u, 6u}) {
            CipherPipeline pipeline(workers, ahead, [](uint64_t sequence, std::vector<uint8_t>& scratch) {
                scratch = plainBlock(sequence);
                return ByteView{scratch.data(), scratch.size()};
            });
            for (const auto& take : takes) {
                Bytes got = asBytes(pipeline.take(take.first, blocks, *take.second));
                EXPECT_EQ(got, encryptBlock(*take.second, plainBlock(take.first)))
                    << workers << " workers, " << ahead << " ahead, block " << take.first;
            }
        }
    }
}

// A secured connection over streamed pages, driven through the device model as the server does.
class SecuredStream : public ::testing::Test {
protected:
    Bytes ask(const Bytes& request) {
        return asBytes(model.handleRequest(request.data(), request.size()).wire());
    }
    static Bytes readRequest() {
        Bytes bytes{0x1B, 0xAA, 0x28, 0xFB};
        bytes.resize(255, 0);
        return bytes;
    }
    // Exchanges keys as the host does and gives the session key the device derived.
    SessionKey exchange() {
        DeviceKeyPair host;
        EXPECT_TRUE(host.valid());
        Bytes request{0x1B, 0xAA, 0x64, 0xFB, 0xF0};
        Bytes image = host.publicImage(1);
        request.insert(request.end(), image.begin(), image.end());
        request.resize(255, 0);
        Bytes reply = ask(request);
        SessionKey key{};
        EXPECT_TRUE(host.sessionKeyFor(reply.data() + 7, 240, key));
        return key;
    }
    // Every block of the scan as plain text, page by page.
    std::vector<Bytes> scan(const SessionKey& key) {
        std::vector<Bytes> pages(1);
        const Bytes image{0x1B, 0xAA, 0x29, 0x00};
        for (;;) {
            Bytes announcement = ask(readRequest());
            if (announcement[1] == EndOfScan)
                return pages;
            if (announcement[1] == EndOfFile) {
                pages.emplace_back();
                continue;
            }
            Bytes cipher = ask(image);
            Bytes plain;
            if (!decryptBlock(key, cipher, plain)) {
                pages.back().push_back('!');
                continue;
            }
            pages.back().insert(pages.back().end(), plain.begin(), plain.end());
        }
    }

    QorixDeviceModel model;
};

TEST_F(SecuredStream, DecryptsToThePlainPagesWithAndWithoutWorkers) {
    for (unsigned workers : {0u, 2u}) {
        std::vector<std::unique_ptr<PageSource>> sources;
        std::string error;
        sources.push_back(makePageSource("pattern:10000", 0, 1000, error));
        sources.push_back(makePageSource("chart:20x10", 1, 1000, error));
        std::vector<Bytes> expected;
        for (const std::unique_ptr<PageSource>& source : sources) {
            Bytes scratch;
            ByteView all = source->bytes(0, static_cast<size_t>(source->size()), scratch);
            expected.push_back(asBytes(all));
        }
        ServedPages pages(std::move(sources), 1000, workers);
        model = QorixDeviceModel();
        model.supply = &pages;
        model.inquiryFlags = 0x01;
        DeviceSecurityOptions options;
        // The fifth block goes out with a broken padding, beside blocks encrypted ahead.
        options.badPaddingFor = [](uint32_t readImage) { return readImage == 5; };
        std::shared_ptr<DeviceSecurity> security = attachDeviceSecurity(model, options);
        ASSERT_TRUE(security);
        pages.serve(security.get());
        std::vector<Bytes> got = scan(exchange());
        expected[0].insert(expected[0].begin() + 5000, '!');
        expected[0].erase(expected[0].begin() + 4000, expected[0].begin() + 5000);
        expected.emplace_back();
        EXPECT_EQ(got, expected) << workers << " workers";
    }
}

} // namespace
} // namespace QorixSim
