// The scan session with a device that asks for the key exchange, over the fake port and the
// device model, whose side of the exchange and encryption is OpenSSL's.
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qorix/session/SQORIXSession.h"
#include "tests/qorix/support/ModelPort.h"
#include "tools/qorix-sim/DeviceSecurity.h"
#include "trisk/TriskApi.h"
#include "trisk/dispatch/TriskCipherOps.h"
#include "trisk/keys/KeyEntries.h"
#include "trisk/mapping/TriskMapping.h"
#include "trisk/sdk/STriskModule.h"
#include "trisk/session/TriskSessions.h"

namespace VantrelFramework {
namespace QORIXSDK {
namespace Testing {
namespace {

using QorixSim::ModelFault;
using QorixSim::ModelRequest;
using Bytes = std::vector<uint8_t>;

const char kCantDecrypt[] = "[ERROR] SQORIXSession::getDataBlock: can't decrypt block";

uint32_t wordAt(const Bytes& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

class SecureSession : public QorixFixture {
protected:
    SQORIXSession& session() {
        if (!m_session)
            m_session.reset(new SQORIXSession(device, &callback, settings));
        return *m_session;
    }

    // One page of blocks of these sizes, each with its own bytes, served encrypted.
    void securePages(const std::vector<std::vector<size_t>>& pages,
                     const QorixSim::DeviceSecurityOptions& options = {}) {
        uint8_t seed = 1;
        pagesPlain.clear();
        for (const std::vector<size_t>& sizes : pages) {
            QorixSim::QorixDeviceModel::Page page;
            for (size_t n : sizes)
                page.push_back(blockOf(n, seed++));
            pagesPlain.push_back(page);
        }
        plain = pagesPlain[0];
        model.pages = pagesPlain;
        model.inquiryFlags = 0x01;
        QorixSim::installDeviceSecurity(model, options);
    }
    void securePage(const std::vector<size_t>& sizes, const QorixSim::DeviceSecurityOptions& options = {}) {
        securePages({sizes}, options);
    }

    // The key images the session sent, one per exchange.
    std::vector<Bytes> sentImages() const {
        std::vector<Bytes> images;
        for (const ModelRequest& r : model.requestsOf(QorixSim::kExchangePublicKey))
            images.emplace_back(r.bytes.begin() + 5, r.bytes.begin() + 245);
        return images;
    }

    // Whether the key manager holds the key, asked through a session of its own without
    // touching the key: an ECDH key exports its image, an AES-256 key starts an encryption.
    static bool keyHeld(uint32_t keyId) {
        uint32_t witness = 0;
        EXPECT_EQ(C_OpenSession(&witness), TRISK_OK);
        Bytes image(240);
        uint32_t length = 0;
        bool held = C_ChangeCryptoMapping(witness, 0, 0x90000, 0, 0, 208, 2) == TRISK_OK &&
                    C_WrapKey(witness, 0, keyId, image.data(), &length) == TRISK_OK;
        if (!held)
            held = C_ChangeCryptoMapping(witness, 1, 0x10000, 0x2000, 0x2000000, 240, 2) == TRISK_OK &&
                   C_ChangeEncryptType(witness, 0) == TRISK_OK && C_EncryptInit(witness, keyId) == TRISK_OK;
        C_CloseSession(witness);
        return held;
    }

    // The ids a fresh key manager hands out first: its generator starts at a fixed word.
    static std::vector<uint32_t> firstKeyIds(size_t n) {
        std::vector<uint32_t> ids;
        TriskSDK::STriskModule fresh;
        uint32_t s = 0;
        EXPECT_EQ(C_OpenSession(&s), TRISK_OK);
        EXPECT_EQ(C_ChangeCryptoMapping(s, 0, 0x90000, 0, 0, 208, 2), TRISK_OK);
        for (size_t i = 0; i < n; ++i) {
            uint32_t id = 0;
            EXPECT_EQ(C_GenerateKeyPair(s, &id), TRISK_OK);
            ids.push_back(id);
        }
        return ids;
    }

    std::string lastLine() const {
        std::vector<std::string> lines = sdkLines();
        return lines.empty() ? "" : lines.back();
    }

    void SetUp() override {
        QorixFixture::SetUp();
        module.reset(new TriskSDK::STriskModule()); // a fresh crypto layer for every test
    }
    void TearDown() override {
        m_session.reset();
        module.reset();
    }

    std::unique_ptr<TriskSDK::STriskModule> module;
    SmCallback callback;
    std::vector<QorixSim::QorixDeviceModel::Page> pagesPlain;
    QorixSim::QorixDeviceModel::Page plain; // the first page
    std::unique_ptr<SQORIXSession> m_session;
};

TEST_F(SecureSession, ExchangesImagesAndDecryptsEveryBlock) {
    // Whole units, a block of one unit, short ones that pad a whole unit less, one byte.
    securePage({1000, 16, 17, 1, 4096});
    ASSERT_EQ(session().open(), SQORIXResult::SUCCESS);

    std::vector<ModelRequest> exchanges = model.requestsOf(QorixSim::kExchangePublicKey);
    ASSERT_EQ(exchanges.size(), 1u);
    const Bytes& request = exchanges[0].bytes;
    ASSERT_EQ(request.size(), 255u);
    EXPECT_EQ(Bytes(request.begin(), request.begin() + 5), Bytes({0x1B, 0xAA, 0x64, 0xFB, 0xF0}));
    EXPECT_EQ(Bytes(request.begin() + 245, request.end()), Bytes(10, 0));
    Bytes image = sentImages()[0];
    QorixSim::Coordinate x, y;
    EXPECT_TRUE(QorixSim::readPublicKeyImage(image.data(), image.size(), x, y));
    EXPECT_EQ(Bytes(image.begin() + 4, image.begin() + 88), Bytes(84, 0)) << "no secret in the image";

    for (size_t i = 0; i < plain.size(); ++i) {
        SDataBlock block;
        ASSERT_EQ(session().getDataBlock(block), SQORIXResult::SUCCESS) << i;
        EXPECT_EQ(block.data, plain[i]) << i;
        EXPECT_EQ(block.endOfFile, i + 1 == plain.size()) << i;
    }
    bool hasPage = true;
    EXPECT_EQ(session().queryNextPage(hasPage), SQORIXResult::SUCCESS);
    EXPECT_FALSE(hasPage);
    EXPECT_TRUE(sdkLines("SQORIXSession:").empty());
    EXPECT_TRUE(log.texts("VF_TRISK_SDK").empty());
}

TEST_F(SecureSession, OnlyWholeUnitsOfABlockAreDecrypted) {
    securePage({1000});
    // 976 bytes of plain text encrypt to 992; the device sends 8 bytes more.
    QorixSim::DeviceKeyPair pair;
    ASSERT_TRUE(pair.valid());
    model.deviceKey = pair.publicImage(7);
    model.blockEncoder = [this, &pair](const QorixSim::QorixDeviceModel::Block&) {
        QorixSim::SessionKey key{};
        EXPECT_TRUE(pair.sessionKeyFor(sentImages().back().data(), 240, key));
        Bytes cipher = QorixSim::encryptBlock(key, Bytes(plain[0].begin(), plain[0].begin() + 976));
        cipher.resize(cipher.size() + 8, 0xEE);
        return cipher;
    };
    ASSERT_EQ(session().open(), SQORIXResult::SUCCESS);
    SDataBlock block;
    ASSERT_EQ(session().getDataBlock(block), SQORIXResult::SUCCESS);
    EXPECT_EQ(block.data, Bytes(plain[0].begin(), plain[0].begin() + 976));
}

// One block object through blocks of changing sizes, as the data manager uses it for a page:
// every other block comes with a trailing part of a unit, one block is empty after its padding,
// and each time the object holds exactly the new block's plain text.
TEST_F(SecureSession, OneBlockObjectThroughBlocksOfChangingSizes) {
    const std::vector<size_t> sizes = {1000, 0, 16, 17, 4096, 1, 70000, 15, 48};
    securePage(sizes);
    QorixSim::DeviceKeyPair pair;
    ASSERT_TRUE(pair.valid());
    model.deviceKey = pair.publicImage(7);
    size_t encoded = 0;
    model.blockEncoder = [this, &pair, &encoded](const QorixSim::QorixDeviceModel::Block& plainBlock) {
        QorixSim::SessionKey key{};
        EXPECT_TRUE(pair.sessionKeyFor(sentImages().back().data(), 240, key));
        Bytes cipher = QorixSim::encryptBlock(key, plainBlock);
        if (encoded++ % 2 == 1)
            cipher.resize(cipher.size() + encoded % 16, 0xEE);
        return cipher;
    };
    ASSERT_EQ(session().open(), SQORIXResult::SUCCESS);
    SDataBlock block;
    block.data = blockOf(2000, 0xAB);
    for (size_t i = 0; i < sizes.size(); ++i) {
        ASSERT_EQ(session().getDataBlock(block), SQORIXResult::SUCCESS) << i;
        EXPECT_EQ(block.data, plain[i]) << i;
        EXPECT_EQ(block.bytes() == nullptr, sizes[i] == 0) << i;
        EXPECT_EQ(block.endOfFile, i + 1 == sizes.size()) << i;
    }
    EXPECT_TRUE(sdkLines("SQORIXSession:").empty());
}

// A block that cannot be decrypted after good ones: the object that held the last good block
// is left empty, not with that block nor with part of the failed one.
TEST_F(SecureSession, FailedBlockLeavesTheReusedBlockEmpty) {
    QorixSim::DeviceSecurityOptions options;
    options.badPaddingFor = [](uint32_t readImage) { return readImage == 3; };
    securePage({4096, 4096, 4096}, options);
    ASSERT_EQ(session().open(), SQORIXResult::SUCCESS);
    SDataBlock block;
    ASSERT_EQ(session().getDataBlock(block), SQORIXResult::SUCCESS);
    ASSERT_EQ(session().getDataBlock(block), SQORIXResult::SUCCESS);
    EXPECT_EQ(block.data, plain[1]);
    EXPECT_EQ(session().getDataBlock(block), SQORIXResult::SECURITY_ERROR);
    EXPECT_TRUE(block.data.empty());
    EXPECT_EQ(sdkLines("SQORIXSession:"), std::vector<std::string>{kCantDecrypt});
}

struct UndecryptableRow {
    const char* id;
    std::vector<size_t> sizes;
    bool badPadding;
    size_t wireSize; // 0: as the device encodes it
};

void PrintTo(const UndecryptableRow& row, std::ostream* os) {
    *os << row.id;
}

class UndecryptableBlock : public SecureSession, public ::testing::WithParamInterface<UndecryptableRow> {};

TEST_P(UndecryptableBlock, FailsTheSession) {
    const UndecryptableRow& row = GetParam();
    QorixSim::DeviceSecurityOptions options;
    options.badPadding = row.badPadding;
    securePage(row.sizes, options);
    if (row.wireSize != 0) {
        // The device sends the block's first bytes as they are.
        model.blockEncoder = nullptr;
        model.pages[0][0].resize(row.wireSize);
    }
    ASSERT_EQ(session().open(), SQORIXResult::SUCCESS);
    SDataBlock block;
    EXPECT_EQ(session().getDataBlock(block), SQORIXResult::SECURITY_ERROR);
    EXPECT_TRUE(block.data.empty());
    EXPECT_EQ(sdkLines("SQORIXSession:"), std::vector<std::string>{kCantDecrypt});
    EXPECT_EQ(session().getDataBlock(block), SQORIXResult::MISUSE) << "the session has failed";
    EXPECT_EQ(session().close(false), SQORIXResult::SUCCESS);
    EXPECT_EQ(model.hostCancelCount(), 1u);
}

const UndecryptableRow kUndecryptableRows[] = {
    {"bad_padding", {100, 100}, true, 0},
    {"shorter_than_one_unit", {15}, false, 15},
};

INSTANTIATE_TEST_SUITE_P(Rows, UndecryptableBlock, ::testing::ValuesIn(kUndecryptableRows),
                         [](const ::testing::TestParamInfo<UndecryptableRow>& info) {
                             return info.param.id;
                         });

struct FailedExchangeRow {
    const char* id;
    bool badKeyImage;
    std::vector<ModelFault> faults;
    SQORIXResult result;
    const char* line; // the session's last line, when it writes one
};

void PrintTo(const FailedExchangeRow& row, std::ostream* os) {
    *os << row.id;
}

class FailedExchange : public SecureSession, public ::testing::WithParamInterface<FailedExchangeRow> {};

TEST_P(FailedExchange, LeavesNoKeyAndNoCryptoSession) {
    const FailedExchangeRow& row = GetParam();
    QorixSim::DeviceSecurityOptions options;
    options.badKeyImage = row.badKeyImage;
    securePage({32}, options);
    model.faults = row.faults;
    EXPECT_EQ(session().open(), row.result);
    EXPECT_FALSE(session().isOpen());
    if (row.line != nullptr) {
        EXPECT_EQ(lastLine(), row.line);
    }
    std::vector<Bytes> images = sentImages();
    ASSERT_FALSE(images.empty());
    EXPECT_FALSE(keyHeld(wordAt(images.back(), 0))) << "the session's own key pair is deleted";
    // The crypto session was the layer's first; the witness sessions came after it.
    EXPECT_EQ(C_CloseSession(1), TRISK_SESSION_HANDLE_INVALID);
    EXPECT_EQ(session().close(true), SQORIXResult::MISUSE);
}

const FailedExchangeRow kFailedExchangeRows[] = {
    {"device_image_refused",
     true,
     {},
     SQORIXResult::SECURITY_ERROR,
     "[ERROR] SQORIXSession::open: can't unwrap Trisk firmware key"},
    {"busy_past_the_window",
     false,
     {ModelFault::busy(QorixSim::kExchangePublicKey, 1, 100000)},
     SQORIXResult::BUSY,
     nullptr},
    {"device_cancel",
     false,
     {ModelFault::deviceCancel(QorixSim::kExchangePublicKey, 1)},
     SQORIXResult::DEVICE_CANCEL,
     nullptr},
};

INSTANTIATE_TEST_SUITE_P(Rows, FailedExchange, ::testing::ValuesIn(kFailedExchangeRows),
                         [](const ::testing::TestParamInfo<FailedExchangeRow>& info) {
                             return info.param.id;
                         });

TEST_F(SecureSession, CloseDeletesTheThreeKeysAndReopenExchangesAfresh) {
    // The driver key pair, the device's imported key and the derived key, in the order made.
    module.reset();
    std::vector<uint32_t> ids = firstKeyIds(3);
    module.reset(new TriskSDK::STriskModule());

    securePages({{64}, {48}});
    ASSERT_EQ(session().open(), SQORIXResult::SUCCESS);
    SDataBlock block;
    ASSERT_EQ(session().getDataBlock(block), SQORIXResult::SUCCESS);
    EXPECT_EQ(block.data, pagesPlain[0][0]);
    ASSERT_EQ(wordAt(sentImages()[0], 0), ids[0]);
    for (uint32_t id : ids)
        ASSERT_TRUE(keyHeld(id)) << id;

    ASSERT_EQ(session().close(true), SQORIXResult::SUCCESS);
    // Deleted while their crypto session was still open, or they would still be held.
    for (uint32_t id : ids)
        EXPECT_FALSE(keyHeld(id)) << id;
    EXPECT_EQ(C_CloseSession(1), TRISK_SESSION_HANDLE_INVALID);
    EXPECT_TRUE(log.texts("VF_TRISK_SDK").empty());

    // A new open: a new key pair, a new image, and the next page decrypts under the new key.
    ASSERT_EQ(session().open(), SQORIXResult::SUCCESS);
    ASSERT_EQ(session().getDataBlock(block), SQORIXResult::SUCCESS);
    EXPECT_EQ(block.data, pagesPlain[1][0]);
    ASSERT_EQ(sentImages().size(), 2u);
    EXPECT_NE(sentImages()[1], sentImages()[0]);
}

} // namespace
} // namespace Testing
} // namespace QORIXSDK
} // namespace VantrelFramework
