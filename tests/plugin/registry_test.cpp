#include "platform/registry/Registry.h"
#include "platform/handles/PlatformObject.h"
#include "tests/plugin/support/PluginTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using QorixPluginTesting::captureStderr;
using QorixPluginTesting::RegistryFile;

namespace {

const char kKey[] = "Software\\ZEVada\\Vantrel Tessaline Driver";

class Registry : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(qxLiveObjectCount(), liveAtStart); }

    HKEY open(HKEY root = HKEY_CURRENT_USER, const char* path = kKey) {
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExA(root, path, 0, KEY_QUERY_VALUE, &key), 0) << path;
        return key;
    }

    RegistryFile file;
    unsigned liveAtStart = qxLiveObjectCount();
};

TEST_F(Registry, ValuesGiveTheirTypesSizesAndBytes) {
    file.write("Windows Registry Editor Version 5.00\r\n\r\n"
               "; the scanner\r\n"
               "[HKEY_CURRENT_USER\\Software\\ZEVada\\Vantrel Tessaline Driver]\r\n"
               "\"ProductName\"=\"Scan \\\"Pro\\\" \\\\ 1\"\r\n"
               "\"ConnectionType\"=dword:00010203\r\n"
               "\"Blob\"=hex:01,02,\\\r\n  ff\r\n"
               "\"Multi\"=hex(7):41,00,00,00\r\n"
               "\"Empty\"=\"\"\r\n"
               "@=\"default\"\r\n");
    HKEY key = open(HKEY_CURRENT_USER, "software\\zevada\\VANTREL TESSALINE DRIVER");
    struct Case {
        const char* name;
        uint32_t type;
        std::string bytes;
    } cases[] = {
        {"ProductName", REG_SZ, std::string("Scan \"Pro\" \\ 1") + '\0'},
        {"productname", REG_SZ, std::string("Scan \"Pro\" \\ 1") + '\0'},
        {"ConnectionType", REG_DWORD, std::string("\x03\x02\x01\x00", 4)},
        {"Blob", REG_BINARY, std::string("\x01\x02\xff", 3)},
        {"Multi", REG_MULTI_SZ, std::string("A\0\0\0", 4)},
        {"Empty", REG_SZ, std::string(1, '\0')},
        {"", REG_SZ, std::string("default") + '\0'},
    };
    for (const Case& c : cases) {
        uint32_t type = 99, size = 0;
        ASSERT_EQ(RegQueryValueExA(key, c.name, nullptr, &type, nullptr, &size), 0) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(size, c.bytes.size()) << c.name;
        uint8_t buffer[64];
        std::memset(buffer, 0xAA, sizeof buffer);
        uint32_t room = sizeof buffer;
        ASSERT_EQ(RegQueryValueExA(key, c.name, nullptr, nullptr, buffer, &room), 0) << c.name;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), room), c.bytes) << c.name;
    }
    EXPECT_EQ(RegCloseKey(key), 0);
}

TEST_F(Registry, ShortBuffersMissingValuesAndBadHandles) {
    file.write(QorixPluginTesting::settingsKeyText("HKEY_CURRENT_USER", "\"MFG\"=\"ZEVada\"\r\n"));
    HKEY key = open();
    uint8_t buffer[4] = {1, 2, 3, 4};
    uint32_t room = sizeof buffer;
    EXPECT_EQ(RegQueryValueExA(key, "MFG", nullptr, nullptr, buffer, &room),
              static_cast<LSTATUS>(ERROR_MORE_DATA));
    EXPECT_EQ(room, 7u) << "the size needed, terminator included";
    EXPECT_EQ(buffer[0], 1) << "a short buffer is left alone";
    EXPECT_EQ(RegQueryValueExA(key, "MFG", nullptr, nullptr, buffer, nullptr),
              static_cast<LSTATUS>(ERROR_INVALID_PARAMETER));
    room = sizeof buffer;
    EXPECT_EQ(RegQueryValueExA(key, "VID", nullptr, nullptr, buffer, &room),
              static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(RegCloseKey(key), 0);
    room = sizeof buffer;
    EXPECT_EQ(RegQueryValueExA(key, "MFG", nullptr, nullptr, buffer, &room),
              static_cast<LSTATUS>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(RegCloseKey(key), static_cast<LSTATUS>(ERROR_INVALID_HANDLE));
    HKEY result = nullptr;
    int notAKey = 0;
    EXPECT_EQ(RegOpenKeyExA(reinterpret_cast<HKEY>(&notAKey), "x", 0, KEY_QUERY_VALUE, &result),
              static_cast<LSTATUS>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_QUERY_VALUE, nullptr),
              static_cast<LSTATUS>(ERROR_INVALID_PARAMETER));
}

TEST_F(Registry, KeysExistUnderTheirRootAndParentsAndAreReadAtEachOpen) {
    file.write(QorixPluginTesting::settingsKeyText("HKLM", "\"MFG\"=\"first\"\r\n"));
    HKEY result = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_QUERY_VALUE, &result),
              static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(result, nullptr);
    HKEY machine = open(HKEY_LOCAL_MACHINE);
    HKEY parent = open(HKEY_LOCAL_MACHINE, "Software\\ZEVada");
    HKEY child = open(parent, "Vantrel Tessaline Driver");
    EXPECT_EQ(RegOpenKeyExA(parent, "Other", 0, KEY_QUERY_VALUE, &result),
              static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));

    file.write(QorixPluginTesting::settingsKeyText("HKLM", "\"MFG\"=\"second\"\r\n"));
    HKEY later = open(HKEY_LOCAL_MACHINE);
    char text[16];
    uint32_t room = sizeof text;
    ASSERT_EQ(RegQueryValueExA(machine, "MFG", nullptr, nullptr, reinterpret_cast<uint8_t*>(text), &room), 0);
    EXPECT_STREQ(text, "first") << "an open key keeps what it was opened with";
    room = sizeof text;
    ASSERT_EQ(RegQueryValueExA(later, "MFG", nullptr, nullptr, reinterpret_cast<uint8_t*>(text), &room), 0);
    EXPECT_STREQ(text, "second");
    room = sizeof text;
    ASSERT_EQ(RegQueryValueExA(child, "MFG", nullptr, nullptr, reinterpret_cast<uint8_t*>(text), &room), 0);
    EXPECT_STREQ(text, "first");
    for (HKEY k : {machine, parent, child, later})
        EXPECT_EQ(RegCloseKey(k), 0);
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), 0) << "root keys close as a no-op";

    file.remove();
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_QUERY_VALUE, &result),
              static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
}

TEST_F(Registry, MalformedFileIsReportedOnceAndHoldsNoKeys) {
    struct Case {
        const char* id;
        const char* body;
    } cases[] = {
        {"value outside a key", "\"MFG\"=\"x\"\r\n"},
        {"unknown root", "[HKEY_NOWHERE\\Software]\r\n"},
        {"open key line", "[HKEY_CURRENT_USER\\Software\r\n"},
        {"bad dword",
         "[HKEY_CURRENT_USER\\Software\\ZEVada\\Vantrel Tessaline Driver]\r\n\"A\"=dword:123456789\r\n"},
        {"bad hex", "[HKEY_CURRENT_USER\\Software\\ZEVada\\Vantrel Tessaline Driver]\r\n\"A\"=hex:1,zz\r\n"},
        {"unterminated text",
         "[HKEY_CURRENT_USER\\Software\\ZEVada\\Vantrel Tessaline Driver]\r\n\"A\"=\"abc\r\n"},
        {"unknown form",
         "[HKEY_CURRENT_USER\\Software\\ZEVada\\Vantrel Tessaline Driver]\r\n\"A\"=qword:1\r\n"},
        {"garbage line", "[HKEY_CURRENT_USER\\Software\\ZEVada\\Vantrel Tessaline Driver]\r\nnonsense\r\n"},
    };
    for (const Case& c : cases) {
        file.write(c.body +
                   std::string("[HKEY_LOCAL_MACHINE\\Software\\ZEVada\\Vantrel Tessaline Driver]\r\n"));
        HKEY result = nullptr;
        std::string err = captureStderr([&] {
            EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_QUERY_VALUE, &result),
                      static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND))
                << c.id;
            RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_QUERY_VALUE, &result);
        });
        if (result)
            RegCloseKey(result);
        EXPECT_NE(err.find(file.path()), std::string::npos) << c.id << ": " << err;
        EXPECT_NE(err.find("line "), std::string::npos) << c.id;
        EXPECT_EQ(err.find('\n'), err.size() - 1) << c.id << ": one line for the same content: " << err;
    }
}

TEST_F(Registry, TheDefaultFileLiesBesideTheHostExecutable) {
    unsetenv(kRegistryFileVariable);
    setenv("QX_HOST_EXE", (file.folder() + "/host").c_str(), 1);
    file.write(QorixPluginTesting::settingsKeyText("HKEY_CURRENT_USER", "\"MFG\"=\"beside\"\r\n"));
    HKEY key = open();
    uint32_t size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "MFG", nullptr, nullptr, nullptr, &size), 0);
    EXPECT_EQ(size, 7u);
    RegCloseKey(key);
    unsetenv("QX_HOST_EXE");
}

} // namespace
