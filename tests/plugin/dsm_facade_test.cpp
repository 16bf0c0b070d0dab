#include "plugin/dsm/SDataSourceManager.h"
#include "tests/plugin/support/PluginTestSupport.h"
#include "transport/descriptions/SDMDeviceInfo.h"
#include "transport/descriptions/SNetDeviceInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using QorixPluginTesting::RegistryFile;
using QorixPluginTesting::settingsKeyText;
using VantrelFramework::Common::DM::SDMDeviceInfo;
using VantrelFramework::Common::Net::STCPDeviceInfo;

namespace {

std::string field(const char (&text)[34]) {
    return std::string(text, strnlen(text, sizeof text));
}

class DsmFacade : public ::testing::Test {
protected:
    void SetUp() override { std::strcpy(appKeyPath(), "Software\\ZEVada\\Vantrel Tessaline Driver"); }
    void TearDown() override {
        SDataSourceManager::destroy();
        std::strcpy(appKeyPath(), "Software\\ZEVada\\Vantrel Tessaline Driver");
    }
    RegistryFile file;
};

TEST_F(DsmFacade, DescriptionFollowsTheConnectionType) {
    struct Case {
        const char* id;
        const char* root;
        const char* values;
        bool tcp;
        const char* host;
        uint16_t vid, pid;
        const char* model;
        int32_t select;
    } cases[] = {
        {"network", "HKEY_CURRENT_USER", "\"ConnectionType\"=dword:00000001\r\n\"Address\"=\"127.0.3.4\"\r\n",
         true, "127.0.3.4", 0, 0, "", 0},
        {"network, any nonzero type", "HKEY_CURRENT_USER", "\"ConnectionType\"=dword:00000007\r\n", true, "",
         0, 0, "", 0},
        {"device manager", "HKEY_CURRENT_USER",
         "\"ConnectionType\"=dword:00000000\r\n\"VID\"=dword:0001abcd\r\n\"PID\"=dword:00001234\r\n"
         "\"DeviceSelect\"=dword:00000002\r\n\"MDL\"=\"TS-200\"\r\n\"Address\"=\"ignored\"\r\n",
         false, nullptr, 0xABCD, 0x1234, "TS-200", 2},
        {"only under HKLM", "HKEY_LOCAL_MACHINE",
         "\"ConnectionType\"=dword:00000001\r\n\"Address\"=\"scanner\"\r\n", true, "scanner", 0, 0, "", 0},
        {"no connection type", "HKEY_CURRENT_USER", "\"VID\"=dword:00000011\r\n\"MDL\"=\"x\"\r\n", false,
         nullptr, 0, 0, "", 0},
        {"type of the wrong size", "HKEY_CURRENT_USER", "\"ConnectionType\"=hex:01\r\n\"Address\"=\"a\"\r\n",
         false, nullptr, 0, 0, "", 0},
    };
    for (const Case& c : cases) {
        file.write(settingsKeyText(c.root, c.values));
        std::unique_ptr<VantrelFramework::Common::ISDeviceInfo> info =
            SDataSourceManager::readSourceDescription();
        ASSERT_TRUE(info) << c.id;
        if (c.tcp) {
            auto* tcp = dynamic_cast<STCPDeviceInfo*>(info.get());
            ASSERT_NE(tcp, nullptr) << c.id;
            EXPECT_STREQ(tcp->host().cString(), c.host) << c.id;
            EXPECT_EQ(tcp->port(), 9400) << c.id;
        } else {
            auto* dm = dynamic_cast<SDMDeviceInfo*>(info.get());
            ASSERT_NE(dm, nullptr) << c.id;
            EXPECT_EQ(dm->vid(), c.vid) << c.id;
            EXPECT_EQ(dm->pid(), c.pid) << c.id;
            EXPECT_STREQ(dm->id().cString(), c.model) << c.id;
            EXPECT_EQ(dm->deviceSelect(), c.select) << c.id;
            EXPECT_TRUE(dm->dmLibrary().isEmpty()) << c.id;
            EXPECT_EQ(dm->acquireFlags(), 0x20) << c.id;
        }
    }
}

TEST_F(DsmFacade, CurrentUserSettingsComeBeforeTheMachineOnes) {
    file.write("[HKEY_LOCAL_MACHINE\\Software\\ZEVada\\Vantrel Tessaline Driver]\r\n"
               "\"ConnectionType\"=dword:00000001\r\n\"Address\"=\"machine\"\r\n"
               "[HKEY_CURRENT_USER\\Software\\ZEVada\\Vantrel Tessaline Driver]\r\n"
               "\"ConnectionType\"=dword:00000001\r\n\"Address\"=\"user\"\r\n");
    auto info = SDataSourceManager::readSourceDescription();
    auto* tcp = dynamic_cast<STCPDeviceInfo*>(info.get());
    ASSERT_NE(tcp, nullptr);
    EXPECT_STREQ(tcp->host().cString(), "user");
}

TEST_F(DsmFacade, SourcesListTheProductAndMakerCutTo34Characters) {
    const std::string forty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd";
    struct Case {
        const char* id;
        std::string values;
        std::string product;
        std::string maker;
    } cases[] = {
        {"short", "\"ProductName\"=\"TS-200\"\r\n\"MFG\"=\"ZEVada\"\r\n", "TS-200", "ZEVada"},
        {"forty characters", "\"ProductName\"=\"" + forty + "\"\r\n", forty.substr(0, 34), ""},
        {"33 characters keep their terminator", "\"MFG\"=\"" + forty.substr(0, 33) + "\"\r\n", "",
         forty.substr(0, 33)},
        {"text with a zero inside", "\"MFG\"=hex:41,42,00,43\r\n", "", "AB"},
        {"no values", "", "", ""},
    };
    for (const Case& c : cases) {
        file.write(settingsKeyText("HKEY_CURRENT_USER", c.values));
        SDataSourceManager* dsm = SDataSourceManager::getInstance();
        ASSERT_NE(dsm, nullptr);
        std::vector<SSourceRecord> sources = dsm->getSources();
        ASSERT_EQ(sources.size(), 1u) << c.id;
        EXPECT_EQ(sources[0].id, 1u) << c.id;
        EXPECT_EQ(field(sources[0].productName), c.product) << c.id;
        EXPECT_EQ(field(sources[0].manufacturer), c.maker) << c.id;
    }
}

TEST_F(DsmFacade, AnotherAppKeyIsReadAndAMissingKeyListsNothing) {
    file.write(settingsKeyText("HKEY_CURRENT_USER", "\"MFG\"=\"other\"\r\n", "Software\\Other"));
    SDataSourceManager* dsm = SDataSourceManager::getInstance();
    EXPECT_TRUE(dsm->getSources().empty());
    EXPECT_EQ(SDataSourceManager::readSourceDescription(), nullptr);
    std::strcpy(appKeyPath(), "Software\\Other");
    std::vector<SSourceRecord> sources = dsm->getSources();
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(field(sources[0].manufacturer), "other");
}

TEST_F(DsmFacade, OpenWithoutSettingsKeyWritesTheRegistryError) {
    file.write("");
    SDataSourceManager* dsm = SDataSourceManager::getInstance();
    std::string err = QorixPluginTesting::captureStderr([&] { EXPECT_FALSE(dsm->openSource(1, 0, 0)); });
    EXPECT_EQ(err, "##err_vf_registry_error##\n");
    EXPECT_FALSE(dsm->isSourceOpen());
    EXPECT_FALSE(dsm->closeSource());
    EXPECT_FALSE(dsm->queryNextFile());
    EXPECT_EQ(dsm->getImageFile(nullptr, "/tmp/x"), -1);
}

} // namespace
