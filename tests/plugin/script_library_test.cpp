#include "plugin/datamngr/CVFDataMngr.h"
#include "plugin/dsm/SDataSourceManager.h"
#include "plugin/script/ScriptLibrary.h"
#include "tests/plugin/support/ModelServer.h"
#include "tests/plugin/support/PluginTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using QorixPluginTesting::ModelServer;
using QorixPluginTesting::RegistryFile;
using QorixPluginTesting::ScriptState;

namespace {

const char kDefaultKey[] = "Software\\ZEVada\\Vantrel Tessaline Driver";

class ScriptLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        std::strcpy(appKeyPath(), kDefaultKey);
        testing::internal::CaptureStdout();
        registerResult = register_in_engine(lua.state());
        registrationOutput = testing::internal::GetCapturedStdout();
        lua.clearTexts();
    }
    void TearDown() override {
        lua.run("if dsm then qorix.CloseDSM(dsm) end");
        SDataSourceManager::destroy();
        std::strcpy(appKeyPath(), kDefaultKey);
    }

    RegistryFile registry;
    ScriptState lua;
    int registerResult = -1;
    std::string registrationOutput;
};

TEST_F(ScriptLibrary, RegistrationInstallsTheLibraryItsMetatableAndOpenDSM2) {
    EXPECT_EQ(registerResult, 0);
    EXPECT_EQ(registrationOutput, "registered - QORIX plug-in\n");
    EXPECT_EQ(lua.evaluate(
                  "local n = 0 for k, v in pairs(qorix) do if type(v) == 'function' then n = n + 1 end end "
                  "return n"),
              "8");
    EXPECT_EQ(lua.evaluate("return OpenDSM2 == qorix.OpenDSM"), "true");
    ASSERT_EQ(lua.run("dsm = OpenDSM2()"), "");
    EXPECT_EQ(lua.texts(), std::vector<std::string>{"OpenDSM:OK"});
    EXPECT_EQ(lua.evaluate("return getmetatable(dsm) == qorix and dsm.GetSources == qorix.GetSources"),
              "true");
    lua_getglobal(lua.state(), "dsm");
    std::string address = lua_pushfstring(lua.state(), "TWAIN DSM: %p", lua_touserdata(lua.state(), -1));
    lua_pop(lua.state(), 2);
    EXPECT_EQ(lua.evaluate("return tostring(dsm)"), address);
    EXPECT_EQ(lua.evaluate("local other = qorix.OpenDSM() return tostring(other) ~= tostring(dsm)"), "true");
}

TEST_F(ScriptLibrary, SetAppKeyTakesTheTopTextCutTo259Characters) {
    struct Case {
        const char* id;
        std::string call;
        const char* result;
        const char* text;
        std::string key;
    } cases[] = {
        {"text", "qorix.SetAppKey('Software\\\\Other')", "true", "SetAppKey:OK", "Software\\Other"},
        {"number", "qorix.SetAppKey(42)", "true", "SetAppKey:OK", "42"},
        {"last argument wins", "qorix.SetAppKey('a', 'b')", "true", "SetAppKey:OK", "b"},
        {"long", "qorix.SetAppKey(string.rep('k', 300))", "true", "SetAppKey:OK", std::string(259, 'k')},
        {"table", "qorix.SetAppKey({})", "false", "SetAppKey:FAIL", kDefaultKey},
        {"nothing", "qorix.SetAppKey()", "false", "SetAppKey:FAIL", kDefaultKey},
    };
    for (const Case& c : cases) {
        std::strcpy(appKeyPath(), kDefaultKey);
        lua.clearTexts();
        EXPECT_EQ(lua.evaluate("return " + c.call), c.result) << c.id;
        EXPECT_EQ(lua.texts(), std::vector<std::string>{c.text}) << c.id;
        EXPECT_EQ(std::string(appKeyPath()), c.key) << c.id;
    }
}

TEST_F(ScriptLibrary, OpenSourceReadsIdTimeLimitAndBusyWindowFromTheTop) {
    const std::string address = ModelServer::loopbackAddress(1);
    ModelServer server(address, [](QorixSim::QorixDeviceModel& model) { model.pages = {{{1, 2, 3}}}; });
    ASSERT_TRUE(server.listening()) << address;
    registry.write(QorixPluginTesting::settingsKeyText(
        "HKEY_CURRENT_USER", "\"ConnectionType\"=dword:00000001\r\n\"Address\"=\"" + address + "\"\r\n"));
    ASSERT_EQ(lua.run("dsm = qorix.OpenDSM()"), "");
    struct Case {
        const char* arguments;
        uint32_t readTimeout;
    } cases[] = {
        {"1", 0},
        {"1, 3000", 3000},
        {"1, 3000, 20000", 3000},
        // A 0 below the top ends the reading; what was read moves down into the id.
        {"0, 3000, 20000", 20000},
        {"1, 0, 20000", 0},
        {"'x', 3000, 20000", 20000},
    };
    for (const Case& c : cases) {
        lua.clearTexts();
        EXPECT_EQ(lua.evaluate(std::string("return qorix.OpenSource(dsm, ") + c.arguments + ")"), "true")
            << c.arguments;
        EXPECT_EQ(lua.texts(), std::vector<std::string>{"OpenSource:OK"}) << c.arguments;
        uint32_t limit = 12345;
        ASSERT_NE(Qorix::CVFDataMngr::getInstance(), nullptr);
        EXPECT_TRUE(Qorix::CVFDataMngr::getInstance()->deviceFacade().readTimeout(limit));
        EXPECT_EQ(limit, c.readTimeout) << c.arguments;
        lua.clearTexts();
        EXPECT_EQ(lua.evaluate("return qorix.OpenSource(dsm, 7)"), "true") << c.arguments;
        EXPECT_EQ(lua.texts(), std::vector<std::string>{"OpenSource:FALSE - Source already opened."});
        lua.clearTexts();
        EXPECT_EQ(lua.evaluate("return qorix.CloseSource(dsm)"), "true") << c.arguments;
        EXPECT_EQ(lua.texts(), std::vector<std::string>{"CloseSource:OK"}) << c.arguments;
    }
    EXPECT_EQ(server.connections(), 6);
}

TEST_F(ScriptLibrary, ASourceReadsItsPageThroughTheScript) {
    const std::string address = ModelServer::loopbackAddress(2);
    ModelServer server(address, [](QorixSim::QorixDeviceModel& model) {
        model.pages = {{{'a', 'b'}, {'c'}}};
    });
    ASSERT_TRUE(server.listening()) << address;
    registry.write(QorixPluginTesting::settingsKeyText(
        "HKEY_LOCAL_MACHINE", "\"ConnectionType\"=dword:00000001\r\n\"Address\"=\"" + address +
                                  "\"\r\n"
                                  "\"ProductName\"=\"TS-200\"\r\n\"MFG\"=\"ZEVada\"\r\n"));
    std::string folder = QorixPluginTesting::makeTemporaryFolder();
    std::string path = folder + "/page.bin";
    ASSERT_EQ(lua.run("dsm = qorix.OpenDSM()\n"
                      "local s = qorix.GetSources(dsm)\n"
                      "listed = #s .. ' ' .. s[1][1] .. ' ' .. s[1][2] .. ' ' .. s[1][3]\n"
                      "opened = qorix.OpenSource(dsm, s[1][1])\n"
                      "written = qorix.GetImageFile(dsm, '" +
                      path +
                      "')\n"
                      "more = qorix.QueryNextFile(dsm)\n"
                      "closed = qorix.CloseSource(dsm)\n"),
              "");
    EXPECT_EQ(lua.evaluate("return listed"), "1 1 TS-200 ZEVada");
    EXPECT_EQ(
        lua.evaluate("return tostring(opened) .. tostring(written) .. tostring(more) .. tostring(closed)"),
        "truetruefalsetrue");
    const std::vector<std::string> texts = {
        "OpenDSM:OK",       "GetSources:OK",     "OpenSource:OK",   "GetImageFile:%0",     "GetImageFile:%50",
        "GetImageFile:%66", "GetImageFile:%100", "GetImageFile:OK", "QueryNextFile:FALSE", "CloseSource:OK",
    };
    EXPECT_EQ(lua.texts(), texts);
    EXPECT_EQ(QorixPluginTesting::readFile(path), "abc");
    std::remove(path.c_str());
    rmdir(folder.c_str());
}

} // namespace
