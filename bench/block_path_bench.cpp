// One block through the scan session, plain and secured, over an in-process device that hands
// out blocks prepared once in memory (encrypted once with OpenSSL), beside a raw memcpy of the
// same bytes and OpenSSL's AES-256-CBC decryption of the same cipher text. So the figures show
// what the session and the crypto layer add per block, without a socket or a simulator.
#include "qorix/session/SQORIXSession.h"
#include "qorix/session/SmCallback.h"
#include "tools/qorix-sim/DeviceSecurity.h"
#include "tools/qorix-sim/model/QorixDeviceModel.h"
#include "transport/descriptions/ISDeviceInfo.h"
#include "transport/device/SDevice.h"
#include "transport/port/ISDevicePort.h"
#include "trisk/TriskConstants.h"
#include "trisk/sdk/STriskModule.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace VantrelFramework;
using Bytes = std::vector<uint8_t>;

// The block every Read announces and every ReadImage answers, plain or encrypted.
struct BlockSource {
    bool secured = false;
    Bytes plain;
    Bytes wire;
    QorixSim::DeviceKeyPair keyPair;
    QorixSim::SessionKey key{};
};

// The device's side of QORIX for an endless page: the first Read announces StartNewFile, every
// later one ContinueData, a host cancel EndOfScan. Each request comes in one write.
class BenchPort : public Common::ISDevicePort {
public:
    BenchPort(const Common::ISDeviceInfo& info, BlockSource& source)
        : m_info(info)
        , m_source(source) {}

    bool release() override {
        const Common::ISDeviceInfo& info = m_info;
        info.destroyPort(this);
        return true;
    }
    Common::SPortResult open() override {
        m_open = true;
        return Common::SPortResult::SUCCESS;
    }
    bool isOpen() override { return m_open; }
    Common::SPortResult write(const uint8_t* data, uint32_t length, uint32_t& written, uint32_t) override {
        written = length;
        answer(data, length);
        return Common::SPortResult::SUCCESS;
    }
    Common::SPortResult read(uint8_t* buffer, uint32_t size, uint32_t& received, uint32_t) override {
        received = std::min<uint32_t>(size, m_replyLength - m_replyOffset);
        deliver(buffer, m_reply + m_replyOffset, received);
        m_replyOffset += received;
        return received == 0 ? Common::SPortResult::TIMEOUT : Common::SPortResult::SUCCESS;
    }
    bool flush() override { return true; }
    Common::SPortResult requestOnEndpointZero(uint8_t, uint8_t, uint16_t, uint16_t, uint8_t*, uint16_t,
                                              uint32_t&, uint32_t) override {
        return Common::SPortResult::NOT_SUPPORTED;
    }
    bool close() override {
        m_open = false;
        return true;
    }
    bool getLocalIpAddress(uint8_t (&)[16]) override { return false; }
    bool getLocalIpAddress(uint8_t (&)[4]) override { return false; }
    bool getLocalIpAddress(SString&) override { return false; }

private:
    // The stand-in for the socket's copy into the caller's buffer, at one speed whatever the two
    // addresses are (glibc's memcpy is many times slower for some distances between them).
    static void deliver(uint8_t* to, const uint8_t* from, uint32_t n) {
        uint32_t i = 0;
        for (; i + 64 <= n; i += 64)
            __builtin_memcpy(to + i, from + i, 64);
        for (; i < n; ++i)
            to[i] = from[i];
    }

    void reply(const Bytes& bytes) { reply(bytes.data(), bytes.size()); }
    void reply(const uint8_t* bytes, size_t length) {
        m_reply = bytes;
        m_replyLength = static_cast<uint32_t>(length);
        m_replyOffset = 0;
    }

    void answer(const uint8_t* data, uint32_t length) {
        uint8_t command = length > 2 ? data[2] : 0;
        uint32_t wireSize = static_cast<uint32_t>(m_source.wire.size());
        switch (command) {
        case QorixSim::kInquiry:
            m_inquiry = QorixSim::QorixDeviceModel::inquiryResponse(0, m_source.secured ? 0x01 : 0x00);
            reply(m_inquiry);
            break;
        case QorixSim::kExchangePublicKey:
            // The session key follows the host's image; the block is encrypted under it once.
            if (length >= 245 && m_source.keyPair.sessionKeyFor(data + 5, 240, m_source.key))
                m_source.wire = QorixSim::encryptBlock(m_source.key, m_source.plain);
            m_keyReply = QorixSim::QorixDeviceModel::keyResponse(0, m_source.keyPair.publicImage(1));
            reply(m_keyReply);
            break;
        case QorixSim::kRead:
            if (length > 4 && data[4] == 1) {
                m_readReply = QorixSim::QorixDeviceModel::readResponse(QorixSim::EndOfScan, 0);
            } else if (!m_started) {
                m_started = true;
                m_readReply = QorixSim::QorixDeviceModel::readResponse(QorixSim::StartNewFile, wireSize);
            } else if (m_continue.empty()) {
                m_continue = QorixSim::QorixDeviceModel::readResponse(QorixSim::ContinueData, wireSize);
                m_readReply = m_continue;
            } else {
                reply(m_continue);
                break;
            }
            reply(m_readReply);
            break;
        case QorixSim::kReadImage:
            reply(m_source.wire);
            break;
        default:
            reply(nullptr, 0);
            break;
        }
    }

    const Common::ISDeviceInfo& m_info;
    BlockSource& m_source;
    bool m_open = false;
    bool m_started = false;
    Bytes m_inquiry;
    Bytes m_keyReply;
    Bytes m_readReply;
    Bytes m_continue;
    const uint8_t* m_reply = nullptr;
    uint32_t m_replyLength = 0;
    uint32_t m_replyOffset = 0;
};

class BenchDeviceInfo : public Common::ISDeviceInfo {
public:
    explicit BenchDeviceInfo(BlockSource& source)
        : m_source(&source) {}
    Common::ISDevicePort* createPort() const override { return new BenchPort(*this, *m_source); }
    void destroyPort(Common::ISDevicePort* port) const override { delete port; }

private:
    BlockSource* m_source;
};

Bytes pageBytes(size_t n) {
    Bytes bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
    return bytes;
}

// A page-aligned buffer of n bytes starting at offset bytes into its first page.
struct AlignedBytes {
    AlignedBytes(size_t n, size_t offset)
        : base(static_cast<uint8_t*>(std::aligned_alloc(4096, (n + offset + 4095) / 4096 * 4096)))
        , bytes(base + offset) {}
    ~AlignedBytes() { std::free(base); }
    uint8_t* base;
    uint8_t* bytes;
};

// The block copied once with glibc's memcpy; the second argument is the distance of the target
// from the source past whole pages (0: the best case; 16: two heap blocks often lie so, and
// then this CPU's copy is many times slower for 64 KiB).
void raw_memcpy(benchmark::State& state) {
    size_t n = static_cast<size_t>(state.range(0));
    size_t distance = static_cast<size_t>(state.range(1));
    Bytes page = pageBytes(n);
    AlignedBytes from(n, 64);
    AlignedBytes to(n, 64 + distance);
    memcpy(from.bytes, page.data(), n);
    for (auto _ : state) {
        memcpy(to.bytes, from.bytes, n);
        benchmark::DoNotOptimize(to.bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

// The same message the secured session decrypts: n plain bytes with PKCS padding under the
// layer's fixed initial value, decrypted whole into a buffer kept from block to block.
void openssl_aes256cbc_decrypt(benchmark::State& state) {
    size_t n = static_cast<size_t>(state.range(0));
    QorixSim::SessionKey key;
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(i * 7 + 1);
    Bytes plain = pageBytes(n);
    Bytes cipher = QorixSim::encryptBlock(key, plain);
    Bytes out(cipher.size());
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        int first = 0;
        int second = 0;
        EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), TRISK_FIXED_IV.data());
        EVP_DecryptUpdate(ctx, out.data(), &first, cipher.data(), static_cast<int>(cipher.size()));
        if (EVP_DecryptFinal_ex(ctx, out.data() + first, &second) != 1 || size_t(first + second) != n)
            state.SkipWithError("OpenSSL refused the block");
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

// getDataBlock over the device, into one SDataBlock kept from block to block as the data
// manager keeps its own for a page.
void sessionBlocks(benchmark::State& state, bool secured) {
    size_t n = static_cast<size_t>(state.range(0));
    TriskSDK::STriskModule module;
    std::unique_ptr<BlockSource> source(new BlockSource());
    source->secured = secured;
    source->plain = pageBytes(n);
    source->wire = source->plain;
    BenchDeviceInfo info(*source);
    Common::SDevice device;
    if (device.open(info) != Common::SDeviceResult::SUCCESS) {
        state.SkipWithError("device did not open");
        return;
    }
    QORIXSDK::SmCallback callback;
    QORIXSDK::SQORIXSessionSettings settings;
    std::unique_ptr<QORIXSDK::SQORIXSession> session(
        new QORIXSDK::SQORIXSession(device, &callback, settings));
    if (session->open() != QORIXSDK::SQORIXResult::SUCCESS) {
        state.SkipWithError("session did not open");
        return;
    }
    QORIXSDK::SDataBlock block;
    if (session->getDataBlock(block) != QORIXSDK::SQORIXResult::SUCCESS || block.data != source->plain) {
        state.SkipWithError("first block wrong");
        return;
    }
    for (auto _ : state) {
        if (session->getDataBlock(block) != QORIXSDK::SQORIXResult::SUCCESS) {
            state.SkipWithError("getDataBlock failed");
            break;
        }
        benchmark::DoNotOptimize(block.data.data());
    }
    if (block.data != source->plain)
        state.SkipWithError("last block wrong");
    session->close(false);
    session.reset();
    device.close();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

void session_plain(benchmark::State& state) {
    sessionBlocks(state, false);
}

void session_secured(benchmark::State& state) {
    sessionBlocks(state, true);
}

// A 4 KiB block shows what each block costs whatever its size.
const int64_t kBlock4K = 4 << 10;
const int64_t kBlock64K = 64 << 10;
const int64_t kBlock1M = 1 << 20;

} // namespace

BENCHMARK(raw_memcpy)->ArgsProduct({{kBlock64K, kBlock1M}, {0, 16}});
BENCHMARK(openssl_aes256cbc_decrypt)->Arg(kBlock64K)->Arg(kBlock1M);
BENCHMARK(session_plain)->Arg(kBlock4K)->Arg(kBlock64K)->Arg(kBlock1M);
BENCHMARK(session_secured)->Arg(kBlock4K)->Arg(kBlock64K)->Arg(kBlock1M);
